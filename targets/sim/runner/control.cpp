/*
 * Runs JSON command lines from a Unix socket as board actions on the simulated CPU. control_listen
 * binds the socket and starts an accept thread, and each connection gets a detached thread running
 * serve. serve splits the received bytes into lines and hands each line to reply_from_cpu, which
 * posts control_reply to the machine and waits up to five seconds for its answer. control_reply
 * parses the line and calls run. run handles the board's own commands and otherwise asks the
 * registered model handlers in order. Successful replies gain the machine's time in "time_ns".
 */
#include "control.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "sim/board.h"
#include "sim/machine.h"

namespace sim {

namespace {

using nlohmann::json;

// How long a connection waits for the CPU to run a command (it does not while the device is
// halted, or between runs of a controller).
constexpr auto kReplyTimeout = std::chrono::seconds(5);

// Error replies are built, not thrown: run and control_reply return this object with "ok" false.
json failure(const std::string& what) { return json{{"ok", false}, {"error", what}}; }

// A missing key and a non-string value both come back as an empty string, so callers treat them
// like an empty name.
std::string text_field(const json& command, const char* key) {
  const auto it = command.find(key);
  return it != command.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// names is only used to list the known commands in the unknown-command error.
struct Handler {
  std::string names;
  ControlHandler handler;
};

// The list is constructed on first use, so add_control_handler works however early it is called.
std::vector<Handler>& handlers() {
  static std::vector<Handler> list;
  return list;
}

json run(const json& command) {
  if (!command.is_object()) return failure("a command is a JSON object");
  const std::string cmd = text_field(command, "cmd");
  json reply{{"ok", true}};

  if (cmd == "press" || cmd == "release") {
    const auto button = board::button_named(text_field(command, "button"));
    if (!button) return failure("button: one of ok, back, start");
    // An absent "bounces" means 0, but a present non-number makes value() throw json::exception.
    // control_reply catches it, giving the "[json" error the tests expect.
    const int bounces = command.value("bounces", 0);
    if (bounces < 0 || bounces > 100) return failure("bounces: 0..100");
    if (cmd == "press") {
      board::press(*button, bounces);
    } else {
      board::release(*button, bounces);
    }
  } else if (cmd == "switch") {
    const auto position = board::switch_position_named(text_field(command, "position"));
    if (!position) return failure("position: one of zemo, status, off, apps, settings");
    board::set_switch(*position);
  } else if (cmd == "encoder") {
    const auto it = command.find("steps");
    // The explicit type check gives a missing or fractional value, such as 2.5, the "steps:" error
    // rather than a library exception.
    if (it == command.end() || !it->is_number_integer()) return failure("steps: a whole number");
    const int64_t steps = it->get<int64_t>();
    // The range is checked on the 64-bit value before narrowing, so 5000000000 is rejected instead
    // of wrapping as an int.
    if (steps < -1000 || steps > 1000) return failure("steps: -1000..1000");
    board::turn_encoder(static_cast<int>(steps));
  } else if (cmd == "led") {
    const board::LedLevels levels = board::led_levels();
    reply["red"] = levels.red;
    reply["green"] = levels.green;
    reply["blue"] = levels.blue;
    reply["color"] = board::color_text(board::color_of(levels));
  } else if (cmd == "intercom") {
    const std::string fault = text_field(command, "fault");
    if (fault == "corrupt_byte") {
      board::intercom_corrupt_next_byte();
    } else if (fault == "hold_cts" || fault == "release_cts") {
      board::intercom_hold_cts(fault == "hold_cts");
    } else if (fault == "stop_reading" || fault == "resume_reading") {
      board::intercom_stop_reading(fault == "stop_reading");
    } else {
      return failure("fault: one of corrupt_byte, hold_cts, release_cts, stop_reading, resume_reading");
    }
  } else {
    std::string names = "press, release, switch, encoder, led, intercom";
    for (const Handler& h : handlers()) {
      // The first handler that answers owns the command, and later handlers are not asked. An
      // answer whose "ok" is false or absent is returned as it stands, without "time_ns".
      if (auto answer = h.handler(cmd, command)) {
        reply = std::move(*answer);
        if (!reply.value("ok", false)) return reply;
        reply["time_ns"] = Machine::instance().now_ns();
        return reply;
      }
      // Names collect only from handlers that declined, so by the final error the list holds every
      // handler's commands.
      names += ", " + h.names;
    }
    return failure("cmd: one of " + names);
  }
  // The time is read after the command has acted, so it is the moment the board changed.
  reply["time_ns"] = Machine::instance().now_ns();
  return reply;
}

// Loops because send may take only part of the text. MSG_NOSIGNAL turns a closed peer into a
// failed send instead of SIGPIPE. Returns false on any error or a zero-byte send.
bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The promise is shared with the posted task so that it stays valid if this call times out first.
// The command may still run later, but its reply is then discarded.
std::string reply_from_cpu(const std::string& line) {
  auto promise = std::make_shared<std::promise<std::string>>();
  std::future<std::string> reply = promise->get_future();
  Machine::instance().post_external([promise, line] { promise->set_value(control_reply(line)); });
  if (reply.wait_for(kReplyTimeout) != std::future_status::ready) {
    return failure("the device is not running").dump();
  }
  return reply.get();
}

// pending keeps bytes across recv calls, because a line can arrive in pieces or several lines in
// one read. Each line is answered before the next is taken, so replies come back in order. A final
// line without '\n' is dropped when the peer closes.
void serve(int fd) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      // Strips the '\r' sent by clients that end lines with "\r\n".
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Lines of only spaces or tabs get no reply.
      if (line.find_first_not_of(" \t") == std::string::npos) continue;
      if (!write_all(fd, reply_from_cpu(line) + "\n")) {
        ::close(fd);
        return;
      }
    }
  }
  ::close(fd);
}

}  // namespace

// Handlers are asked in the order they were added.
void add_control_handler(const std::string& names, ControlHandler handler) {
  handlers().push_back(Handler{names, std::move(handler)});
}

std::string control_reply(const std::string& line) {
  // Passing false for allow_exceptions makes bad JSON come back as a discarded value instead of
  // throwing.
  const json command = json::parse(line, nullptr, false);
  if (command.is_discarded()) return failure("not JSON").dump();
  try {
    return run(command).dump();
  } catch (const json::exception& e) {
    // A field of the wrong type.
    return failure(e.what()).dump();
  }
}

// The path must fit in sun_path together with its terminating zero.
bool control_listen(const std::string& path, std::string& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    error = "socket path empty or too long";
    return false;
  }
  // Copies the terminating zero as well.
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) {
    error = std::strerror(errno);
    return false;
  }
  ::unlink(path.c_str());
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 4) != 0) {
    error = std::strerror(errno);
    ::close(listener);
    return false;
  }
  // Set before any connection can post a command.
  Machine::instance().set_external_source(true);
  std::thread([listener] {
    for (;;) {
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        // Interrupted or aborted accepts are retried. Any other error ends the accept thread, and
        // no new connections are served.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      std::thread(serve, fd).detach();
    }
  }).detach();
  return true;
}

}  // namespace sim

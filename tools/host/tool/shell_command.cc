// talovar-host shell: the device's shell in this terminal.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <span>

#include "commands.h"
#include "terminal.h"

namespace talovar::host_tool {

namespace {

// Ctrl-]: leaves the shell, as in telnet.
constexpr std::uint8_t kQuitKey = 0x1D;
// How often the loop looks at the link while nothing else happens.
constexpr int kLinkCheckMs = 100;
// When the keys come from a pipe or a file and it ends, the device is still answering the last
// of them: its output is awaited until it has been quiet this long (and the device has said
// something after the last key), or for at most kInputEndedLimit.
constexpr auto kOutputQuiet = std::chrono::milliseconds(500);
constexpr auto kInputEndedLimit = std::chrono::seconds(10);

void write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // the terminal is gone; nothing else can show the output
    bytes = bytes.subspan(static_cast<size_t>(written));
  }
}

// The device's side of the connection ending, seen from the delivery thread.
class DeviceEnd {
 public:
  void mark() {
    const std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }
  bool wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return ended_; });
  }
  bool ended() {
    const std::lock_guard lock(mutex_);
    return ended_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ended_ = false;
};

// When the device last printed something, seen from the delivery thread.
class OutputActivity {
 public:
  using Clock = std::chrono::steady_clock;
  void mark() {
    const std::lock_guard lock(mutex_);
    last_ = Clock::now();
  }
  Clock::time_point last() {
    const std::lock_guard lock(mutex_);
    return last_;
  }

 private:
  std::mutex mutex_;
  Clock::time_point last_{};
};

enum class Leave { UserQuit, InputEnded, DeviceEnded, LinkFailed, Signal };

// After the input ended: waits until the device's answer to the last keys is in (see
// kOutputQuiet), the device ends the shell, the link fails or a signal comes.
void await_last_output(host::HostConnection& session, DeviceEnd& device_end, OutputActivity& output,
                       OutputActivity::Clock::time_point last_key, const SignalWatch& signals) {
  const auto limit = OutputActivity::Clock::now() + kInputEndedLimit;
  while (OutputActivity::Clock::now() < limit) {
    if (device_end.ended() || session.status().failed() || signals.signal() != 0) return;
    const auto last_output = output.last();
    if (last_output > last_key && OutputActivity::Clock::now() - last_output >= kOutputQuiet) {
      return;
    }
    pollfd fds[1] = {{signals.fd(), POLLIN, 0}};
    ::poll(fds, 1, kLinkCheckMs);
  }
}

// Moves keys to the device until something ends the session.
Leave pump_keys(host::HostConnection& session, host::CliClient& client, DeviceEnd& device_end,
                const SignalWatch& signals, OutputActivity::Clock::time_point& last_key) {
  std::uint8_t keys[4096];
  for (;;) {
    if (device_end.ended()) return Leave::DeviceEnded;
    if (session.status().failed()) return Leave::LinkFailed;
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signals.fd(), POLLIN, 0}};
    const int ready = ::poll(fds, 2, kLinkCheckMs);
    if (ready < 0 && errno != EINTR) return Leave::LinkFailed;
    if (signals.signal() != 0) return Leave::Signal;
    if (ready <= 0 || (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    const ssize_t count = ::read(STDIN_FILENO, keys, sizeof keys);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (count <= 0) return Leave::InputEnded;
    std::span<const std::uint8_t> typed(keys, static_cast<size_t>(count));
    size_t quit_at = 0;
    while (quit_at < typed.size() && typed[quit_at] != kQuitKey) ++quit_at;
    if (!client.type(typed.first(quit_at))) {
      return session.status().failed() ? Leave::LinkFailed : Leave::DeviceEnded;
    }
    if (quit_at > 0) last_key = OutputActivity::Clock::now();
    if (quit_at < typed.size()) return Leave::UserQuit;
  }
}

}  // namespace

int run_shell(const ConnectOptions& options) {
  DeviceEnd device_end;
  OutputActivity output;
  ShellConnection connection = connect_shell(
      options,
      [&output](std::span<const std::uint8_t> bytes) {
        write_all(STDOUT_FILENO, bytes);
        output.mark();
      },
      [&device_end] { device_end.mark(); });
  if (!connection) return kExitFailed;
  host::HostConnection& session = *connection.session;
  host::CliClient& client = *connection.client;

  std::fprintf(stderr, "talovar-host: connected; Ctrl-] leaves the shell\n");
  Leave leave;
  int signal_number = 0;
  {
    SignalWatch signals;
    RawTerminal terminal(STDIN_FILENO);
    // The Spawn counts as the first key: the message of the day answers it.
    auto last_key = OutputActivity::Clock::now();
    if (!client.spawn()) {
      leave = Leave::LinkFailed;
    } else {
      leave = pump_keys(session, client, device_end, signals, last_key);
    }
    if (leave == Leave::InputEnded) {
      await_last_output(session, device_end, output, last_key, signals);
      if (signals.signal() != 0) leave = Leave::Signal;
    }
    if (client.state() == host::CliClient::State::Open && client.disconnect()) {
      device_end.wait(kDisconnectWait);
    }
    terminal.restore();
    signal_number = signals.signal();
  }
  const host::LinkStatus status = session.status();
  session.close();

  switch (leave) {
    case Leave::UserQuit:
    case Leave::InputEnded:
      std::fprintf(stderr, "\ntalovar-host: disconnected\n");
      return kExitOk;
    case Leave::DeviceEnded:
      std::fprintf(stderr, "\ntalovar-host: the device closed the shell\n");
      return kExitOk;
    case Leave::LinkFailed:
      std::fprintf(stderr, "\ntalovar-host: link failed: %s\n", status.describe().c_str());
      return kExitFailed;
    case Leave::Signal:
      break;
  }
  std::fprintf(stderr, "\ntalovar-host: stopped by signal %d\n", signal_number);
  return 128 + signal_number;
}

}  // namespace talovar::host_tool

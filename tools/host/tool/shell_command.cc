// talovar-host shell: the device's shell in this terminal.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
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

enum class Leave { UserQuit, InputEnded, DeviceEnded, LinkFailed, Signal };

// Moves keys to the device until something ends the session.
Leave pump_keys(host::Session& session, host::CliClient& client, DeviceEnd& device_end,
                const SignalWatch& signals) {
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
    if (quit_at < typed.size()) return Leave::UserQuit;
  }
}

}  // namespace

int run_shell(const ConnectOptions& options) {
  DeviceEnd device_end;
  ShellConnection connection = connect_shell(
      options, [](std::span<const std::uint8_t> bytes) { write_all(STDOUT_FILENO, bytes); },
      [&device_end] { device_end.mark(); });
  if (!connection) return kExitFailed;
  host::Session& session = *connection.session;
  host::CliClient& client = *connection.client;

  std::fprintf(stderr, "talovar-host: connected; Ctrl-] leaves the shell\n");
  Leave leave;
  int signal_number = 0;
  {
    SignalWatch signals;
    RawTerminal terminal(STDIN_FILENO);
    if (!client.spawn()) {
      leave = Leave::LinkFailed;
    } else {
      leave = pump_keys(session, client, device_end, signals);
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

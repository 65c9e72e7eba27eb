// talovar-host board: the board panel in this terminal, against a simulator's control socket.
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "board_panel.h"
#include "commands.h"
#include "control_client.h"
#include "terminal.h"

namespace talovar::host_tool {

namespace {

using nlohmann::json;

// The LED is asked for this often, and the screen redrawn.
constexpr int kRefreshMs = 100;

// Alternate screen, no cursor, no line wrap; all undone on the way out.
constexpr const char kEnterScreen[] = "\033[?1049h\033[?25l\033[?7l\033[H\033[2J";
constexpr const char kLeaveScreen[] = "\033[?7h\033[?25h\033[?1049l";

void write_all(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

int terminal_rows() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0) return size.ws_row;
  return 24;
}

// The full screen for as long as it lives. The terminal's mode comes back through RawTerminal
// (also on signals), which writes the leaving sequence as well.
class FullScreen {
 public:
  FullScreen() : raw_(STDIN_FILENO) {
    set_terminal_exit_sequence(kLeaveScreen);
    write_all(kEnterScreen);
  }
  ~FullScreen() { leave(); }
  void leave() {
    raw_.restore();
    set_terminal_exit_sequence(nullptr);
  }

 private:
  RawTerminal raw_;
};

}  // namespace

int run_board(const std::string& control) {
  auto client = ControlClient::connect(control);
  if (!client) {
    std::fprintf(stderr,
                 "talovar-host: %s\n(start the simulator with --control unix:PATH; ./run serves "
                 "one at the default path)\n",
                 client.error().c_str());
    return kExitFailed;
  }
  BoardPanel panel;
  auto first = client->request(json{{"cmd", "led"}});
  if (!first) {
    std::fprintf(stderr, "talovar-host: %s\n", first.error().c_str());
    return kExitFailed;
  }
  panel.led(*first);

  std::string failure;
  // Runs one action on the board; false when the simulator is gone.
  auto perform = [&](const BoardPanel::Action& action) {
    auto reply = client->request(action.command);
    if (!reply) {
      failure = reply.error();
      return false;
    }
    if (!reply->value("ok", false)) {
      panel.problem(action.text + ": " + reply->value("error", std::string("refused")));
    } else {
      panel.problem("");
      panel.done(action, reply->value("time_ns", uint64_t{0}));
    }
    return true;
  };

  const SignalWatch signals;
  int status = kExitOk;
  {
    FullScreen screen;
    auto next_refresh = BoardPanel::Clock::now();
    bool running = true;
    while (running) {
      const auto now = BoardPanel::Clock::now();
      for (const auto& action : panel.due(now)) running = running && perform(action);
      if (now >= next_refresh) {
        auto led = client->request(json{{"cmd", "led"}});
        if (!led) {
          failure = led.error();
          break;
        }
        if (led->value("ok", false)) {
          panel.led(*led);
        } else {
          panel.problem(led->value("error", std::string("no LED")));
        }
        next_refresh = now + std::chrono::milliseconds(kRefreshMs);
      }
      write_all(panel.render(terminal_rows()));
      if (!running) break;

      pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {signals.fd(), POLLIN, 0}};
      const int ready = ::poll(fds, 2, kRefreshMs / 2);
      if (ready < 0 && errno != EINTR) break;
      if (signals.signal() != 0) break;
      if (ready <= 0 || (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char typed[256];
      const ssize_t count = ::read(STDIN_FILENO, typed, sizeof typed);
      if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (count <= 0) break;  // no more input: nothing could ever steer the panel again
      for (const auto& action : panel.keys(std::string_view(typed, static_cast<size_t>(count)),
                                           BoardPanel::Clock::now())) {
        running = running && perform(action);
      }
      if (panel.quit()) break;
    }
    // A tapped button is let go, so nothing stays pressed by accident.
    if (failure.empty()) {
      for (const auto& action : panel.due(BoardPanel::Clock::time_point::max())) perform(action);
    }
    screen.leave();
  }
  if (!failure.empty()) {
    std::fprintf(stderr, "talovar-host: %s\n", failure.c_str());
    status = kExitFailed;
  }
  return status;
}

}  // namespace talovar::host_tool

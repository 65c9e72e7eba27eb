#include "terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <iterator>

namespace talovar::host_tool {

namespace {

// Shared with the signal handlers, hence plain globals of async-signal-safe types.
struct termios saved_mode;
volatile sig_atomic_t saved_fd = -1;
volatile sig_atomic_t first_signal = 0;
const char* volatile exit_sequence = nullptr;
int signal_pipe[2] = {-1, -1};

constexpr int kTerminating[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kFatal[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

void restore_saved_mode() {
  const int fd = saved_fd;
  if (fd < 0) return;
  tcsetattr(fd, TCSAFLUSH, &saved_mode);
  const char* sequence = exit_sequence;
  if (sequence != nullptr) {
    // write() is async-signal-safe; a short write leaves a little of the screen behind.
    [[maybe_unused]] const ssize_t written = write(STDOUT_FILENO, sequence, strlen(sequence));
  }
}

void on_terminating(int number) {
  if (first_signal == 0) first_signal = number;
  const char byte = static_cast<char>(number);
  // Nothing to do if the pipe is full: one byte already wakes the loop.
  [[maybe_unused]] const ssize_t written = write(signal_pipe[1], &byte, 1);
}

void on_fatal(int number) {
  restore_saved_mode();
  signal(number, SIG_DFL);
  raise(number);
}

void set_handler(int number, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(number, &action, nullptr);
}

}  // namespace

RawTerminal::RawTerminal(int fd) {
  if (!isatty(fd) || tcgetattr(fd, &saved_mode) != 0) return;
  struct termios raw = saved_mode;
  cfmakeraw(&raw);
  saved_fd = fd;
  if (tcsetattr(fd, TCSAFLUSH, &raw) != 0) {
    saved_fd = -1;
    return;
  }
  active_ = true;
}

RawTerminal::~RawTerminal() { restore(); }

void RawTerminal::restore() {
  if (!active_) return;
  active_ = false;
  restore_saved_mode();
  saved_fd = -1;
}

SignalWatch::SignalWatch() {
  first_signal = 0;
  if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) signal_pipe[0] = signal_pipe[1] = -1;
  for (int number : kTerminating) set_handler(number, on_terminating);
  for (int number : kFatal) set_handler(number, on_fatal);
}

SignalWatch::~SignalWatch() {
  for (int number : kTerminating) set_handler(number, SIG_DFL);
  for (int number : kFatal) set_handler(number, SIG_DFL);
  for (int& fd : signal_pipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

void set_terminal_exit_sequence(const char* sequence) { exit_sequence = sequence; }

int SignalWatch::fd() const { return signal_pipe[0]; }

int SignalWatch::signal() const { return first_signal; }

}  // namespace talovar::host_tool

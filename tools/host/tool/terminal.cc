#include "terminal.h"

#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <iterator>

namespace talovar::host_tool {

namespace {

// Shared with the fatal-signal handlers, hence plain globals of async-signal-safe types.
struct termios saved_mode;
volatile sig_atomic_t saved_fd = -1;
const char* volatile exit_sequence = nullptr;

// The watch's state (one watch at a time); signal() may be asked from any thread.
std::atomic<int> first_signal{0};
int signal_fd = -1;
sigset_t mask_before_watch;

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

sigset_t terminating_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int number : kTerminating) sigaddset(&set, number);
  return set;
}

// Takes what has arrived on the signalfd; remembers the first.
void take_arrived_signals() {
  signalfd_siginfo info;
  while (signal_fd >= 0 && read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    int none = 0;
    first_signal.compare_exchange_strong(none, static_cast<int>(info.ssi_signo));
  }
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

// The terminating signals are blocked and read from a signalfd rather than caught: no handler
// runs in the middle of whatever a thread was doing. (A handler's return is also where qemu's
// 32-bit user-mode emulator swaps the interrupted thread's TLS for another thread's.) The host
// library's threads keep them blocked too, so they come here whichever thread the kernel picks.
SignalWatch::SignalWatch() {
  first_signal = 0;
  const sigset_t terminating = terminating_set();
  pthread_sigmask(SIG_BLOCK, &terminating, &mask_before_watch);
  signal_fd = signalfd(-1, &terminating, SFD_NONBLOCK | SFD_CLOEXEC);
  for (int number : kFatal) set_handler(number, on_fatal);
}

SignalWatch::~SignalWatch() {
  for (int number : kFatal) set_handler(number, SIG_DFL);
  // A signal that came while watched was answered by the program's own way out.
  take_arrived_signals();
  if (signal_fd >= 0) close(signal_fd);
  signal_fd = -1;
  pthread_sigmask(SIG_SETMASK, &mask_before_watch, nullptr);
}

void set_terminal_exit_sequence(const char* sequence) { exit_sequence = sequence; }

int SignalWatch::fd() const { return signal_fd; }

int SignalWatch::signal() const {
  take_arrived_signals();
  return first_signal;
}

}  // namespace talovar::host_tool

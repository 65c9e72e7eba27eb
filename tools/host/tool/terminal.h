// The user's terminal while a remote shell owns it: raw mode, and every way out restoring it.
#pragma once

namespace talovar::host_tool {

// Puts a terminal in raw mode: keys go through as typed (Ctrl-C, Ctrl-D and the arrows' escape
// sequences included), nothing is echoed or translated locally. The previous mode comes back
// when the object goes, on restore(), and on a fatal signal (see SignalWatch). Does nothing when
// `fd` is not a terminal. One at a time.
class RawTerminal {
 public:
  explicit RawTerminal(int fd);
  ~RawTerminal();
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

  void restore();

 private:
  bool active_ = false;
};

// Bytes written to standard output whenever a RawTerminal restores the mode, from a fatal
// signal too (e.g. leaving the alternate screen). `sequence` must live for ever; null for none.
void set_terminal_exit_sequence(const char* sequence);

// Turns the terminating signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT) into a readable file
// descriptor, so that the main loop leaves through its normal path and the terminal is
// restored. Fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) restore the terminal and
// then act as by default. Make it on the main thread, before starting threads of the program's
// own (the host library's threads need not care); while it lives the terminating signals are
// blocked on that thread, and when it goes they act as by default again. One at a time.
class SignalWatch {
 public:
  SignalWatch();
  ~SignalWatch();
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  // Readable once a terminating signal has arrived.
  int fd() const;
  // The first terminating signal that arrived, or 0.
  int signal() const;
};

}  // namespace talovar::host_tool

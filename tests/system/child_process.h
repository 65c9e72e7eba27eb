// A program started as a child process of a test, with one of its output streams on a pipe.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace system_test {

struct ChildProcess {
  pid_t pid = -1;
  FILE* out = nullptr;  // the captured stream
  int in = -1;          // the standard input, when the test types into it

  // Writes `keys` to the standard input (start_child_with_input only).
  void type(const std::string& keys);
  // Closes the standard input: the program sees its end.
  void end_input();

  // The exit status, or -1 when it did not end within a generous limit (it is then killed) or
  // died by a signal. The limit only matters for a broken build: nothing waits for time to pass.
  int wait_for_exit();
  // Ends a process a failed test left behind.
  void stop();
  std::string read_all();
  // The first line that starts with `prefix`, or empty when the output ended first.
  std::string line_starting(const std::string& prefix);
};

// Runs `program` with `args`; `capture` (STDOUT_FILENO or STDERR_FILENO) comes back on a pipe.
// With `input`, the standard input is a pipe holding that text and then its end.
ChildProcess start_child(const char* program, const std::vector<std::string>& args, int capture,
                         const std::string* input = nullptr);
// The same with the standard input on a pipe that stays open for type() until end_input().
ChildProcess start_child_with_input(const char* program, const std::vector<std::string>& args,
                                    int capture);

}  // namespace system_test

#include "cli/cli_command.h"

#include <stdio.h>

#include "quor/core/quor_check.h"
#include "quor/core/quor_thread.h"

extern "C" {

void cli_print_usage(const char* cmd, const char* usage, const char* arg) {
  quor_check(cmd);
  quor_check(usage);
  if (arg == nullptr) {
    printf("usage: %s %s", cmd, usage);
  } else {
    printf("%s: illegal option -- %s\r\nusage: %s %s", cmd, arg, cmd, usage);
  }
}

bool cli_is_pipe_broken_or_is_etx_next_char(PipeSide* side) {
  if (pipe_state(side) == PipeStateBroken) return true;
  if (pipe_bytes_available(side) == 0) return false;
  char c = 0;
  quor_thread_stdin_read(&c, 1, QuorWaitForever);
  return c == 3;  // ETX, Ctrl+C
}

}  // extern "C"

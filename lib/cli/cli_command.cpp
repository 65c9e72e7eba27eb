#include "cli/cli_command.h"

#include <stdio.h>

#include "quor/core/quor_check.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_thread.h"

namespace {

constexpr size_t kMostBytesPerCheck = 4096;
constexpr uint32_t kCheckIntervalMs = 100;

}  // namespace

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
  // Everything waiting is read, not one byte per call: a command checks every 100 ms, and a
  // paste ahead of the Ctrl+C would otherwise hold it up for as many checks as it has bytes.
  // Bounded, so that input streaming in without pause cannot keep the caller here.
  for (size_t read = 0; read < kMostBytesPerCheck && pipe_bytes_available(side) > 0; ++read) {
    char c = 0;
    if (quor_thread_stdin_read(&c, 1, 0) == 0) return false;
    if (c == 3) return true;  // ETX, Ctrl+C
  }
  return false;
}

bool cli_wait_for_etx_or_broken(PipeSide* side, uint32_t ms) {
  for (;;) {
    if (cli_is_pipe_broken_or_is_etx_next_char(side)) return true;
    if (ms == 0) return false;
    const uint32_t slice = ms < kCheckIntervalMs ? ms : kCheckIntervalMs;
    quor_delay_tick(quor_ms_to_ticks(slice));
    ms -= slice;
  }
}

}  // extern "C"

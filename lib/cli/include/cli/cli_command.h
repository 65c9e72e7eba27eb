// Shell commands as their authors see them: the callback signature, the flags that say how a
// command is run, and the helpers commands use to talk to the terminal.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "containers/pipe.h"
#include "quor/core/quor_string.h"

#ifdef __cplusplus
extern "C" {
#endif

// How the shell runs a command (bit set).
typedef enum {
  // On a thread of its own, with the shell's pipe as its standard input and output.
  CliCommandFlagDefault = 0,
  CliCommandFlagParallelSafe = 1,  // recorded only
  CliCommandFlagInsomniaSafe = 2,  // recorded only
  // The command's thread keeps its own standard streams; the command uses the pipe it is given.
  CliCommandFlagDontAttachStdio = 4,
  // Called directly in the shell's thread (inside its event loop): it must not block for long.
  CliCommandFlagUseShellThread = 8,
  CliCommandFlagExternal = 16,  // recorded only
  // At most one instance runs at a time in the whole system, across all shells.
  CliCommandFlagExclusive = 32,
} CliCommandFlag;

// A command. `pipe` is the shell's end of its terminal, `args` everything after the first space
// of the entered line (never null; empty without arguments; the command may change it),
// `context` the pointer given at registration. Errors are reported by printing.
typedef void (*CliCommandExecuteCallback)(PipeSide* pipe, QuorString* args, void* context);

// Prints "usage: <cmd> <usage>", or with a non-null `arg`
// "<cmd>: illegal option -- <arg>\r\nusage: <cmd> <usage>", without a final line break.
// `cmd` and `usage` must not be null.
void cli_print_usage(const char* cmd, const char* usage, const char* arg);

// For long-running commands, in their loop: true when the pipe is broken or when a Ctrl+C (ETX)
// is among the characters waiting on the standard input. Waiting characters are consumed up to
// and including the Ctrl+C (at most 4096 per call), whatever they are; with nothing waiting,
// false at once. The pipe must be the calling thread's standard input.
bool cli_is_pipe_broken_or_is_etx_next_char(PipeSide* side);

// For commands that wait: waits `ms` milliseconds, checking for Ctrl+C and a broken pipe
// (cli_is_pipe_broken_or_is_etx_next_char) before the wait and every 100 ms; true as soon as
// one is seen, false when the time is up. Every command that waits must notice Ctrl+C and a
// lost connection within 100 ms. Threads only.
bool cli_wait_for_etx_or_broken(PipeSide* side, uint32_t ms);

#ifdef __cplusplus
}
#endif

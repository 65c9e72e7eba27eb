// The general shell commands. Each has the command signature (see cli/cli_command.h), runs on a
// thread of its own with the shell's pipe as standard input and output, and ignores its context.
#pragma once

#include "cli/cli_command.h"

#ifdef __cplusplus
extern "C" {
#endif

// Prints the arguments as received, then "\r\n".
void cli_command_echo(PipeSide* pipe, QuorString* args, void* context);

// Streams the system log to the terminal until Ctrl+C or a broken pipe. An argument names the
// log level to use meanwhile ("error", "warn", "info", "default", "debug", "trace", "none"); the
// previous level comes back afterwards. An unknown name (e.g. "?") lists the levels instead.
void cli_command_log(PipeSide* pipe, QuorString* args, void* context);

// Prints "Uptime: DDd HHh MMm SSs" (no line break).
void cli_command_uptime(PipeSide* pipe, QuorString* args, void* context);

// The thread table with CPU shares and heap figures, refreshed every interval (milliseconds,
// default 1000) until Ctrl+C or a broken pipe. An interval of 0 or less prints one snapshot.
void cli_command_top(PipeSide* pipe, QuorString* args, void* context);

// Heap and pool figures.
void cli_command_free(PipeSide* pipe, QuorString* args, void* context);

// Every free heap block, one "A <address> S <size>" line each.
void cli_command_free_blocks(PipeSide* pipe, QuorString* args, void* context);

#ifdef __cplusplus
}
#endif

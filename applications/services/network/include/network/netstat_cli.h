// The `netstat` shell command: the local stack's connection table, or its buffer pools (-s),
// once or every second until Ctrl-C (-c).
#pragma once

#include "cli/cli_registry.h"

#ifdef __cplusplus
extern "C" {
#endif

// Command entry (the command table's row). Reads its options from `args`; prints to the
// thread's standard output, which is `pipe`. Needs the stack started (record "network").
void netstat_cli_command(PipeSide* pipe, QuorString* args, void* context);

#ifdef __cplusplus
}
#endif

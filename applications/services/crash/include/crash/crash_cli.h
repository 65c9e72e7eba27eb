// The `crash` shell command.
#pragma once

#include "cli/cli_command.h"

#ifdef __cplusplus
extern "C" {
#endif

// Prints "No regrets." and stops the device with the crash report "Crash CLI command invoked".
// Never returns.
__attribute__((noreturn)) void crash_cli_command(PipeSide* pipe, QuorString* args, void* context);

#ifdef __cplusplus
}
#endif

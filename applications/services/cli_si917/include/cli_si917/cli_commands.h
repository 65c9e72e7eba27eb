// The global command registry, filled at start-up from the built-in command table and published
// as the record RECORD_CLI (see cli/cli_registry.h), which the shell over the intercom opens.
#pragma once

#include "cli/cli_registry.h"

#ifdef __cplusplus
extern "C" {
#endif

// Start-up hook (512-byte stack): allocates the registry, fills it with cli_commands_init and
// creates the record. Once per boot; the registry is never freed.
void cli_on_system_start(void);

// Registers `device_info` (ParallelSafe, 4096-byte stack), then every row of
// VANTOR_CLI_COMMANDS in table order, with the row's name, flags, stack and a null context.
void cli_commands_init(CliRegistry* registry);

// `device_info`: prints the device information report (keys joined with '_'), one
// "%-30s: %s\r\n" line per property. Waits for the network processor (see quor_hal_info_get).
void cli_command_device_info(PipeSide* pipe, QuorString* args, void* context);

#ifdef __cplusplus
}
#endif

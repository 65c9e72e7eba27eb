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

// Registers every row of VANTOR_CLI_COMMANDS in table order, with the row's name, flags, stack
// and a null context.
void cli_commands_init(CliRegistry* registry);

#ifdef __cplusplus
}
#endif

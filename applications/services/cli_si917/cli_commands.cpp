/*
 * Builds the global command registry at start-up and publishes it. cli_on_system_start allocates
 * the registry and fills it through cli_commands_init: device_info first, then each row of
 * VANTOR_CLI_COMMANDS in table order. Only after that does it create RECORD_CLI, so whoever opens
 * the record finds every command already there.
 */
#include "cli_si917/cli_commands.h"

#include <stdio.h>

#include "quor/core/quor_check.h"
#include "quor_hal/quor_hal_info.h"
#include "quor/core/quor_record.h"
#include "vantor/vantor_applications.h"

extern "C" {

// Pads each key to a left-aligned 30-column field. The last-property flag and the context go
// unused.
static void print_property(const char* key, const char* value, bool /*last*/, void* /*context*/) {
  printf("%-30s: %s\r\n", key, value);
}

void cli_command_device_info(PipeSide* /*pipe*/, QuorString* /*args*/, void* /*context*/) {
  quor_hal_info_get(print_property, '_', nullptr);
}

void cli_on_system_start(void) {
  CliRegistry* registry = cli_registry_alloc();
  cli_commands_init(registry);
  // Done last. A thread blocked in quor_record_open(RECORD_CLI) wakes only once the registry is
  // full.
  quor_record_create(RECORD_CLI, registry);
}

void cli_commands_init(CliRegistry* registry) {
  quor_check(registry);
  cli_registry_add_command(registry, "device_info", CliCommandFlagParallelSafe, cli_command_device_info,
                           nullptr);
  for (size_t i = 0; i < VANTOR_CLI_COMMANDS_COUNT; ++i) {
    const VantorInternalCommandApplication& row = VANTOR_CLI_COMMANDS[i];
    cli_registry_add_command_ex(registry, row.name, row.flags, row.callback, nullptr,
                                row.stack_size);
  }
}

}  // extern "C"

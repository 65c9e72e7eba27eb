#include "cli_si917/cli_commands.h"

#include "quor/core/quor_check.h"
#include "quor/core/quor_record.h"
#include "vantor/vantor_applications.h"

extern "C" {

void cli_on_system_start(void) {
  CliRegistry* registry = cli_registry_alloc();
  cli_commands_init(registry);
  quor_record_create(RECORD_CLI, registry);
}

void cli_commands_init(CliRegistry* registry) {
  quor_check(registry);
  for (size_t i = 0; i < VANTOR_CLI_COMMANDS_COUNT; ++i) {
    const VantorInternalCommandApplication& row = VANTOR_CLI_COMMANDS[i];
    cli_registry_add_command_ex(registry, row.name, row.flags, row.callback, nullptr,
                                row.stack_size);
  }
}

}  // extern "C"

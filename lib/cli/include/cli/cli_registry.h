// The command registry: named commands, looked up by the shells.
//
// One global registry holds every command of the system; it is filled at start-up and published
// as the record RECORD_CLI. Each shell also has a small registry of its own built-ins. Names are
// exact and case-sensitive; adding a name that exists replaces its command. Every function may be
// called from any thread (a recursive mutex guards the registry); none from an interrupt.
// Misuse (null arguments, a space in a name, UseShellThread together with DontAttachStdio)
// crashes.
#pragma once

#include <stdbool.h>
#include <stddef.h>

#include "cli/cli_command.h"
#include "quor/core/quor_semaphore.h"
#include "quor/core/quor_string.h"

#ifdef __cplusplus
extern "C" {
#endif

// Name of the record holding the global registry (a CliRegistry*).
#define RECORD_CLI "cli"

// Stack of a command registered without one, in bytes.
#define CLI_COMMAND_DEFAULT_STACK_SIZE 4096u

// One command as stored; lookups copy it out, so a command runs on its copy.
typedef struct {
  void* context;
  CliCommandExecuteCallback execute_callback;
  CliCommandFlag flags;
  size_t stack_depth;  // bytes of the command's thread
  // For Exclusive commands: the one token of the running instance (shared by every shell that
  // looks the command up). Null otherwise. Owned by the registry.
  QuorSemaphore* run_semaphore;
} CliRegistryCommand;

typedef struct CliRegistry CliRegistry;

// The registry's dictionary of commands, for iteration between lock and unlock.
typedef struct CliRegistryCommandDict CliRegistryCommandDict;

CliRegistry* cli_registry_alloc(void);
// Frees the registry, its names and the run semaphores. No command of it may still be running.
void cli_registry_free(CliRegistry* registry);

// `cli_registry_add_command_ex` with CLI_COMMAND_DEFAULT_STACK_SIZE.
void cli_registry_add_command(CliRegistry* registry, const char* name, CliCommandFlag flags,
                              CliCommandExecuteCallback callback, void* context);
// Stores the command under a copy of `name` (no space allowed), replacing any previous one.
// Exclusive commands get their run semaphore here.
void cli_registry_add_command_ex(CliRegistry* registry, const char* name, CliCommandFlag flags,
                                 CliCommandExecuteCallback callback, void* context,
                                 size_t stack_size);

// Copies the command named `command` into `result` and returns true; false, with `result`
// untouched, when there is none.
bool cli_registry_get_command(CliRegistry* registry, const QuorString* command,
                              CliRegistryCommand* result);

// For callers that iterate over the commands (listings, completions): lock, get the dictionary,
// iterate, unlock. The lock is recursive.
void cli_registry_lock(CliRegistry* registry);
void cli_registry_unlock(CliRegistry* registry);
CliRegistryCommandDict* cli_registry_get_commands(CliRegistry* registry);

size_t cli_registry_command_dict_size(const CliRegistryCommandDict* commands);
// Iteration in the dictionary's own order (not sorted). Start with `*cursor` = 0; each call
// yields the next command's name and stored value (both valid until the registry changes) and
// returns true, or returns false after the last one. `name` and `command` may be null.
bool cli_registry_command_dict_next(const CliRegistryCommandDict* commands, size_t* cursor,
                                    const QuorString** name, const CliRegistryCommand** command);

#ifdef __cplusplus
}
#endif

// The shell's records and the glue between its components (line editor, completions), for the
// shell's own files. Everything here runs in the shell's thread.
#pragma once

#include <stddef.h>

#include "cli/cli_ansi.h"
#include "cli_shell/cli_shell.h"
#include "quor/core/quor_event_flag.h"
#include "quor/core/quor_event_loop.h"
#include "quor/core/quor_message_queue.h"
#include "quor/core/quor_thread.h"

// Reacts to one key combo; true when the key was consumed.
typedef bool (*CliShellKeyComboAction)(CliKeyCombo combo, void* context);

typedef struct {
  CliKeyCombo combo;
  CliShellKeyComboAction action;
} CliShellKeyComboRecord;

// The keys one component handles; the fallback (may be null) sees every key no record consumed.
typedef struct {
  CliShellKeyComboAction fallback;
  size_t count;
  const CliShellKeyComboRecord* records;
} CliShellKeyComboSet;

typedef enum {
  CliShellComponentCompletions = 0,
  CliShellComponentLine = 1,
  CliShellComponentCount = 2,
} CliShellComponent;

typedef enum {
  CliShellApiRequestTypeNotification = 0,
} CliShellApiRequestType;

typedef struct {
  CliShellApiRequestType type;
  QuorEventFlag* api_lock;  // bit 1 is set once the request was served
  QuorString* notification;
} CliShellApiRequest;

struct CliShell {
  CliShellMotd motd;
  void* callback_context;
  bool free_pipe_on_exit;
  CliRegistry* registries[CliShellRegistryIdCount];
  const CliCommandExternalConfig* ext_config;
  QuorThread* thread;
  const char* prompt;
  QuorMessageQueue* api_queue;
  QuorEventLoop* event_loop;
  CliAnsiParser* ansi_parser;
  QuorEventLoopTimer* ansi_parsing_timer;
  void* components[CliShellComponentCount];
  PipeSide* pipe;
};

// The pipe as the shell's terminal: standard input and output of the shell's thread, attached
// to its event loop with the input and broken callbacks. Detached while a command runs.
void cli_shell_install_pipe(CliShell* shell);
void cli_shell_uninstall_pipe(CliShell* shell);

// Adds `help`, `?` and `exit` to the shell's built-in registry.
void cli_shell_builtins_register(CliShell* shell, CliRegistry* registry);

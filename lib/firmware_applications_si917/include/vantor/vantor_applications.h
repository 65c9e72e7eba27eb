// The build's fixed tables: services started as threads at start-up, hooks run once at start-up,
// and the built-in shell commands. The tables are constant; nothing is added at run time. Each
// is an array of its `_COUNT` rows, in the order they are used.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "cli/cli_command.h"
#include "quor/core/quor_thread.h"

#ifdef __cplusplus
extern "C" {
#endif

// A service: a thread that runs for the life of the system.
typedef struct {
  QuorThreadCallback app;  // called with a null context; must never return
  const char* name;        // thread name, also logged
  const char* appid;       // application id of the thread
  size_t stack_size;       // bytes
} VantorInternalApplication;

// A start-up hook: run once, in a thread of its own that is released when the hook returns.
typedef struct {
  void (*callback)(void);
  size_t stack_size;  // bytes of the thread that runs it
} VantorInternalOnStartHook;

// A built-in shell command, registered in the global command registry at start-up.
typedef struct {
  CliCommandExecuteCallback callback;  // called with a null context
  const char* name;
  size_t stack_size;  // bytes of the command's thread
  CliCommandFlag flags;
} VantorInternalCommandApplication;

extern const VantorInternalApplication* const VANTOR_SERVICES;
extern const size_t VANTOR_SERVICES_COUNT;

extern const VantorInternalOnStartHook* const VANTOR_ON_SYSTEM_START;
extern const size_t VANTOR_ON_SYSTEM_START_COUNT;

extern const VantorInternalCommandApplication* const VANTOR_CLI_COMMANDS;
extern const size_t VANTOR_CLI_COMMANDS_COUNT;

#ifdef __cplusplus
}
#endif

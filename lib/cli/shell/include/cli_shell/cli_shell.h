// The interactive shell: a line-oriented command interpreter on one end of a pipe.
//
// A shell runs on a thread of its own ("CliShell", 4096-byte stack) over the pipe end it is
// given: it prints a message of the day and a prompt, decodes the terminal's keys, edits the
// line in place on a VT100-compatible terminal, keeps a short history, completes command names,
// and runs each entered line with the commands of the registry it was created with, then those
// of its own built-ins (`help`, `?`, `exit`).
//
// Lifecycle: alloc (Created; prompt and free-on-exit may be set) -> start (Running) -> the shell
// ends by itself on `exit`, Ctrl+D, or when the pipe is broken and no input is left waiting ->
// join -> free. Everything except the notification runs in the owner's thread; misuse (null
// arguments, setters after the start) crashes.
#pragma once

#include <stddef.h>

#include "cli/cli_registry.h"
#include "containers/pipe.h"
#include "quor/core/quor_string.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CliShell CliShell;

// Prints the message of the day, in the shell's thread (its standard output is the pipe).
typedef void (*CliShellMotd)(void* context);

// Configuration of external commands; this system has none, pass null.
typedef struct CliCommandExternalConfig CliCommandExternalConfig;

typedef enum {
  CliShellRegistryIdGlobal = 0,           // the registry given at creation
  CliShellRegistryIdBuiltinCommands = 1,  // the shell's own `help`, `?` and `exit`
  CliShellRegistryIdCount = 2,
} CliShellRegistryId;

// A Created shell over `pipe` running the commands of `registry` (both must outlive the shell,
// unless the shell is told to free the pipe end). `motd` is called with `context` when the shell
// starts. Creates the shell's thread and request queue; nothing runs yet. A Broken pipe at the
// start ends the shell at once.
CliShell* cli_shell_alloc(CliShellMotd motd, void* context, PipeSide* pipe, CliRegistry* registry,
                          const CliCommandExternalConfig* ext_config);

// The prompt text shown before ">: " (the text is not copied: it must outlive the shell). Only
// before the start.
void cli_shell_set_prompt(CliShell* shell, const char* prompt);
const char* cli_shell_get_prompt(CliShell* shell);  // null when none was set

// Makes the shell free its pipe end when it ends. Only before the start.
void cli_shell_free_pipe_on_exit(CliShell* shell);

void cli_shell_start(CliShell* shell);
// Waits until the shell's thread ended.
void cli_shell_join(CliShell* shell);
// Frees a shell that was never started or has been joined.
void cli_shell_free(CliShell* shell);

// From any thread but the shell's own, while the shell runs: prints `text` above the line being
// edited, one tagged line per "\r\n"-separated part, and redraws the line. Returns once printed
// (after any running command ended). `text` stays the caller's.
void cli_shell_notification_print(CliShell* shell, QuorString* text);

// Runs one entered line (already trimmed) in the shell's thread: the name is the text before the
// first space, the arguments everything after it. Prints an error for an unknown name, or for an
// Exclusive command that already runs elsewhere. `command` stays the caller's.
void cli_shell_execute_command(CliShell* shell, QuorString* command);

#ifdef __cplusplus
}
#endif

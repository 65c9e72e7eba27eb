// Running an entered line, and the shell's built-in commands.
#include <stdio.h>

#include "cli_shell_internal.h"
#include "cli_shell_line.h"
#include "quor/core/quor_check.h"

namespace {

// Where `help` sends people for more.
constexpr const char kDocumentationAddress[] = "https://docs.talovar.dev/917/cli";

// Lives on the shell thread's stack while the command's thread runs.
struct CliCommandThreadData {
  // Points at the caller's copy of the command record, which outlives the thread because the shell
  // joins it.
  CliRegistryCommand* command;
  PipeSide* pipe;
  QuorString* args;
};

// Runs on the command's own thread. It makes the pipe that thread's stdio unless the command opts
// out, runs the callback, and flushes so its output is written before the join returns.
int32_t command_thread(void* context) {
  auto* data = static_cast<CliCommandThreadData*>(context);
  if (!(data->command->flags & CliCommandFlagDontAttachStdio)) pipe_install_as_stdio(data->pipe);
  data->command->execute_callback(data->pipe, data->args, data->command->context);
  quor_thread_stdout_flush();
  return 0;
}

// The shell lets go of the pipe while the command runs, so that exactly one thread uses it (and
// a nested shell can take it over).
void run_on_own_thread(CliShell* shell, const QuorString* name, CliRegistryCommand* command,
                       QuorString* args) {
  // Order matters: the shell detaches the pipe before the thread starts and reattaches it only
  // after the join.
  cli_shell_uninstall_pipe(shell);
  // Stack data is enough because quor_thread_join blocks until the command returns.
  CliCommandThreadData data = {command, shell->pipe, args};
  QuorThread* thread = quor_thread_alloc_ex(quor_string_get_cstr(name), command->stack_depth,
                                            command_thread, &data);
  quor_thread_start(thread);
  quor_thread_join(thread);
  quor_thread_free(thread);
  cli_shell_install_pipe(shell);
}

// The first registry holding the name wins, so a name in the first registry hides the same name in
// the second.
bool find_command(CliShell* shell, const QuorString* name, CliRegistryCommand* command) {
  for (CliRegistry* registry : shell->registries) {
    if (cli_registry_get_command(registry, name, command)) return true;
  }
  return false;
}

CliShell* shell_of(void* context) {
  quor_check(context);
  return static_cast<CliShell*>(context);
}

// Prints every registered name in green, three 30-wide cells per row, followed by a pointer to the
// documentation.
void help(PipeSide* /*pipe*/, QuorString* /*args*/, void* context) {
  CliShell* shell = shell_of(context);
  printf("Available commands:\r\n\033[32m");
  size_t listed = 0;
  for (CliRegistry* registry : shell->registries) {
    cli_registry_lock(registry);
    const CliRegistryCommandDict* commands = cli_registry_get_commands(registry);
    size_t iterator = 0;
    const QuorString* name = nullptr;
    while (cli_registry_command_dict_next(commands, &iterator, &name, nullptr)) {
      printf("%-30s", quor_string_get_cstr(name));
      // listed counts across both registries, so rows continue from one registry into the next.
      if (listed % 3 == 2) printf("\r\n");
      listed++;
    }
    cli_registry_unlock(registry);
  }
  printf("\033[0m\r\nFind out more: %s", kDocumentationAddress);
}

// Marks the line as exiting, so enter prints no new prompt, and stops the shell's event loop.
void exit_shell(PipeSide* /*pipe*/, QuorString* /*args*/, void* context) {
  CliShell* shell = shell_of(context);
  cli_shell_line_set_about_to_exit(
      static_cast<CliShellLine*>(shell->components[CliShellComponentLine]));
  quor_event_loop_stop(shell->event_loop);
}

}  // namespace

void cli_shell_builtins_register(CliShell* shell, CliRegistry* registry) {
  // Built-ins run on the shell thread itself and need the shell as their context.
  const auto flags =
      static_cast<CliCommandFlag>(CliCommandFlagParallelSafe | CliCommandFlagUseShellThread);
  cli_registry_add_command(registry, "help", flags, help, shell);
  cli_registry_add_command(registry, "?", flags, help, shell);
  cli_registry_add_command(registry, "exit", flags, exit_shell, shell);
}

extern "C" void cli_shell_execute_command(CliShell* shell, QuorString* command) {
  quor_check(shell);
  quor_check(command);
  QuorString* name = quor_string_alloc();
  QuorString* args = quor_string_alloc();
  const size_t length = quor_string_size(command);
  // Splits at the first space only: "run a b" gives the name "run" and the args "a b". A line with
  // no space gets empty args.
  const size_t space = quor_string_search_char(command, ' ', 0);
  if (space == QUOR_STRING_NOT_FOUND) {
    quor_string_set(name, command);
  } else {
    quor_string_set_n(name, command, 0, space);
    quor_string_set_n(args, command, space + 1, length - space - 1);
  }

  CliRegistryCommand found = {};
  if (!find_command(shell, name, &found)) {
    printf("\033[31mcould not find command `%s`, try `help`\033[0m", quor_string_get_cstr(name));
  } else if (found.run_semaphore && quor_semaphore_acquire(found.run_semaphore, 0) != QuorStatusOk) {
    printf("\033[31mcommand `%s` can only be run once, try closing other instances of the CLI "
           "shell\033[0m",
           quor_string_get_cstr(name));
  } else {
    if (found.flags & CliCommandFlagUseShellThread) {
      // Shell-thread commands run inline with the pipe still installed.
      found.execute_callback(shell->pipe, args, found.context);
    } else {
      run_on_own_thread(shell, name, &found, args);
    }
    // Released only after the command has finished, on either path.
    if (found.run_semaphore) quor_semaphore_release(found.run_semaphore);
  }
  quor_string_free(name);
  quor_string_free(args);
}

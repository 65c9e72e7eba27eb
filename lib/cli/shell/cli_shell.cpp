/*
 * Runs an interactive shell on its own thread. The thread builds a registry of built-ins, the line
 * editor, the completions, an ANSI key parser and an event loop. It then prints the message of the
 * day and a prompt, and runs the loop until it is stopped. on_pipe_broken stops it once no input
 * is waiting. Each byte from the pipe restarts a 10 ms one-shot timer and is fed to the parser,
 * and each finished key is offered to the completions first and then to the line editor. Other
 * threads print notifications by queuing a request and blocking on an event flag, which the shell
 * thread sets after printing.
 */
#include "cli_shell/cli_shell.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cli_shell_completions.h"
#include "cli_shell_internal.h"
#include "cli_shell_line.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_log.h"

namespace {

constexpr const char kTag[] = "CliShell";
constexpr size_t kThreadStackSize = 4096;
constexpr uint32_t kApiQueueLength = 4;
// A lone ESC is the Esc key only when nothing follows it within this time.
constexpr uint32_t kAnsiTimeoutMs = 10;
// The bit set on a request's event flag once the notification is printed;
// cli_shell_notification_print waits for it.
constexpr uint32_t kApiDoneFlag = 1u << 1;

// Crashes on a null context rather than dereferencing it.
CliShell* shell_of(void* context) {
  quor_check(context);
  return static_cast<CliShell*>(context);
}

CliShellLine* line_of(CliShell* shell) {
  return static_cast<CliShellLine*>(shell->components[CliShellComponentLine]);
}

CliShellCompletions* completions_of(CliShell* shell) {
  return static_cast<CliShellCompletions*>(shell->components[CliShellComponentCompletions]);
}

bool combo_equal(CliKeyCombo a, CliKeyCombo b) {
  return a.modifiers == b.modifiers && a.key == b.key;
}

// Offers the key to the completions, then to the line editor, until one consumes it.
void process_parser_result(CliShell* shell, CliAnsiParserResult result) {
  // Keys still mid-sequence and unrecognized sequences reach no component.
  if (!result.is_done || result.result.key == CliKeyUnrecognized) return;
  // kSets[i] is paired with shell->components[i], so this order must match the CliShellComponent
  // indices.
  static const CliShellKeyComboSet* const kSets[CliShellComponentCount] = {
      &cli_shell_completions_key_combo_set, &cli_shell_line_key_combo_set};
  for (size_t component = 0; component < CliShellComponentCount; ++component) {
    const CliShellKeyComboSet* set = kSets[component];
    void* context = shell->components[component];
    for (size_t i = 0; i < set->count; ++i) {
      // An action returning false passes the key on to the next record and then to the fallback.
      if (combo_equal(set->records[i].combo, result.result) &&
          set->records[i].action(result.result, context)) {
        return;
      }
    }
    // Each component's fallback runs only after none of its specific combos consumed the key.
    if (set->fallback && set->fallback(result.result, context)) return;
  }
}

void on_data_arrived(PipeSide* /*pipe*/, void* context) {
  CliShell* shell = shell_of(context);
  // Restarted before every byte: on_ansi_timeout runs only after 10 ms with no further byte, which
  // is when a lone ESC counts as the Esc key.
  quor_event_loop_timer_start(shell->ansi_parsing_timer, quor_ms_to_ticks(kAnsiTimeoutMs));
  char c = 0;
  // One byte per callback; if the read returns no byte, nothing is fed to the parser.
  if (quor_thread_stdin_read(&c, 1, QuorWaitForever) != 1) return;
  process_parser_result(shell, cli_ansi_parser_feed(shell->ansi_parser, c));
}

void on_ansi_timeout(void* context) {
  CliShell* shell = shell_of(context);
  process_parser_result(shell, cli_ansi_parser_feed_timeout(shell->ansi_parser));
}

// Input still waiting is read first: the shell ends only once it has consumed everything.
void on_pipe_broken(PipeSide* pipe, void* context) {
  CliShell* shell = shell_of(context);
  // Returns without stopping while bytes remain, so typed input is still handled before the shell
  // ends.
  if (pipe_bytes_available(pipe) > 0) return;
  quor_event_loop_stop(shell->event_loop);
}

void print_notification(CliShell* shell, const QuorString* text) {
  // The prompt doubles as the tag; with no prompt the tag is "notification".
  const char* tag = shell->prompt ? shell->prompt : "notification";
  // ESC [1G moves to column 1, so the notification overwrites the line being edited; the line and
  // completions are redrawn after it.
  printf("\033[1G");
  const char* part = quor_string_get_cstr(text);
  while (*part) {
    // Splits on CRLF: "a\r\nb" prints the lines "a" and "b". A trailing "\r\n" adds no empty line,
    // because the loop stops at the terminating NUL.
    const char* end = strstr(part, "\r\n");
    const size_t length = end ? static_cast<size_t>(end - part) : strlen(part);
    // Bright-cyan tag, then the text; ESC [0m resets colours the text may have left set, and ESC
    // [0K clears the rest of the old line.
    printf("\033[96m[%s]\033[0m %.*s\033[0m\033[0K\r\n", tag, static_cast<int>(length), part);
    part += length + (end ? 2 : 0);
  }
  cli_shell_line_full_rerender(line_of(shell));
  cli_shell_completions_full_rerender(completions_of(shell));
  quor_thread_stdout_flush();
}

void on_api_request(QuorEventLoopObject* object, void* context) {
  CliShell* shell = shell_of(context);
  CliShellApiRequest request;
  // Timeout 0: the event loop must not block here, so an empty queue just returns.
  if (quor_message_queue_get(static_cast<QuorMessageQueue*>(object), &request, 0) !=
      QuorStatusOk) {
    return;
  }
  // Notification is the only request type handled.
  quor_check(request.type == CliShellApiRequestTypeNotification);
  print_notification(shell, request.notification);
  // Wakes the caller blocked in cli_shell_notification_print, which then frees the flag.
  quor_event_flag_set(request.api_lock, kApiDoneFlag);
}

// The line is made before the completions because they take it. The loop is made before the timer
// and the queue subscription that belong to it. The pipe is installed last, so its callbacks find
// everything ready.
void set_up(CliShell* shell) {
  shell->registries[CliShellRegistryIdBuiltinCommands] = cli_registry_alloc();
  cli_shell_builtins_register(shell, shell->registries[CliShellRegistryIdBuiltinCommands]);
  CliShellLine* line = cli_shell_line_alloc(shell);
  shell->components[CliShellComponentLine] = line;
  shell->components[CliShellComponentCompletions] =
      cli_shell_completions_alloc(shell->registries, shell, line);
  shell->ansi_parser = cli_ansi_parser_alloc();
  shell->event_loop = quor_event_loop_alloc();
  shell->ansi_parsing_timer = quor_event_loop_timer_alloc(shell->event_loop, on_ansi_timeout,
                                                          QuorEventLoopTimerTypeOnce, shell);
  quor_event_loop_subscribe_message_queue(shell->event_loop, shell->api_queue,
                                          QuorEventLoopEventIn, on_api_request, shell);
  cli_shell_install_pipe(shell);
}

// The queue is unsubscribed first, and the timer is freed before the loop that owns it. Pointers
// are nulled so a later start finds no stale objects.
void take_down(CliShell* shell) {
  quor_event_loop_unsubscribe(shell->event_loop, shell->api_queue);
  cli_shell_completions_free(completions_of(shell));
  cli_shell_line_free(line_of(shell));
  shell->components[CliShellComponentCompletions] = nullptr;
  shell->components[CliShellComponentLine] = nullptr;
  cli_shell_uninstall_pipe(shell);
  quor_event_loop_timer_free(shell->ansi_parsing_timer);
  quor_event_loop_free(shell->event_loop);
  cli_ansi_parser_free(shell->ansi_parser);
  cli_registry_free(shell->registries[CliShellRegistryIdBuiltinCommands]);
  shell->ansi_parsing_timer = nullptr;
  shell->event_loop = nullptr;
  shell->ansi_parser = nullptr;
  shell->registries[CliShellRegistryIdBuiltinCommands] = nullptr;
}

int32_t shell_thread(void* context) {
  CliShell* shell = shell_of(context);
  // A pipe already broken skips setup and the loop, but the pipe is still freed below if that was
  // asked for.
  if (pipe_state(shell->pipe) != PipeStateBroken) {
    set_up(shell);
    QUOR_LOG_D(kTag, "Started");
    shell->motd(shell->callback_context);
    cli_shell_line_prompt(line_of(shell));
    quor_thread_stdout_flush();
    quor_event_loop_run(shell->event_loop);
    QUOR_LOG_D(kTag, "Stopped");
    take_down(shell);
  }
  // Only when cli_shell_free_pipe_on_exit was called; otherwise the caller keeps the pipe.
  if (shell->free_pipe_on_exit) {
    pipe_free(shell->pipe);
    shell->pipe = nullptr;
  }
  return 0;
}

// Configuration may change only while the shell thread is stopped.
void check_not_started(CliShell* shell) {
  quor_check(shell);
  quor_check(quor_thread_get_state(shell->thread) == QuorThreadStateStopped);
}

}  // namespace

void cli_shell_install_pipe(CliShell* shell) {
  pipe_install_as_stdio(shell->pipe);
  pipe_attach_to_event_loop(shell->pipe, shell->event_loop);
  pipe_set_callback_context(shell->pipe, shell);
  pipe_set_data_arrived_callback(shell->pipe, on_data_arrived, QuorEventLoopEvent(0));
  pipe_set_broken_callback(shell->pipe, on_pipe_broken, QuorEventLoopEvent(0));
}

void cli_shell_uninstall_pipe(CliShell* shell) {
  pipe_detach_from_event_loop(shell->pipe);
  // Clears the shell thread's stdio callbacks, which pipe_install_as_stdio had pointed at the
  // pipe.
  quor_thread_set_stdout_callback(nullptr, nullptr);
  quor_thread_set_stdin_callback(nullptr, nullptr);
}

extern "C" {

CliShell* cli_shell_alloc(CliShellMotd motd, void* context, PipeSide* pipe, CliRegistry* registry,
                          const CliCommandExternalConfig* ext_config) {
  quor_check(motd);
  quor_check(pipe);
  quor_check(registry);
  auto* shell = static_cast<CliShell*>(malloc(sizeof(CliShell)));
  shell->motd = motd;
  shell->callback_context = context;
  shell->pipe = pipe;
  shell->registries[CliShellRegistryIdGlobal] = registry;
  shell->ext_config = ext_config;
  // Holds up to 4 pending notification requests.
  shell->api_queue = quor_message_queue_alloc(kApiQueueLength, sizeof(CliShellApiRequest));
  // Allocated but not started; cli_shell_start runs shell_thread.
  shell->thread = quor_thread_alloc_ex("CliShell", kThreadStackSize, shell_thread, shell);
  return shell;
}

void cli_shell_set_prompt(CliShell* shell, const char* prompt) {
  check_not_started(shell);
  shell->prompt = prompt;
}

const char* cli_shell_get_prompt(CliShell* shell) {
  quor_check(shell);
  return shell->prompt;
}

void cli_shell_free_pipe_on_exit(CliShell* shell) {
  check_not_started(shell);
  shell->free_pipe_on_exit = true;
}

void cli_shell_start(CliShell* shell) {
  quor_check(shell);
  quor_thread_start(shell->thread);
}

void cli_shell_join(CliShell* shell) {
  quor_check(shell);
  quor_thread_join(shell->thread);
}

void cli_shell_free(CliShell* shell) {
  quor_check(shell);
  // The global registry passed in is not freed here, and neither is the pipe unless it was freed
  // on exit.
  quor_message_queue_free(shell->api_queue);
  quor_thread_free(shell->thread);
  free(shell);
}

void cli_shell_notification_print(CliShell* shell, QuorString* text) {
  quor_check(shell);
  quor_check(text);
  // From the shell thread this would wait forever on a flag only that thread sets.
  quor_check(quor_thread_get_current() != shell->thread);
  // A fresh event flag per request. `text` is not copied, so it must stay valid until the wait
  // below returns, and the caller keeps ownership.
  CliShellApiRequest request = {CliShellApiRequestTypeNotification, quor_event_flag_alloc(), text};
  quor_check(quor_message_queue_put(shell->api_queue, &request, 0) == QuorStatusOk);
  // Blocks until the shell thread has printed the text.
  quor_event_flag_wait(request.api_lock, kApiDoneFlag, QuorFlagWaitAny, QuorWaitForever);
  quor_event_flag_free(request.api_lock);
}

}  // extern "C"

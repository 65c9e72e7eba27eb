// The `log` command: the system log, live on the terminal.
#include <stdio.h>

#include "cli_commands_common/cli_commands.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_log.h"
#include "quor/core/quor_mutex.h"

namespace {

constexpr const char* const kLevelHelp[] = {
    "<log> — start logging using the current level from the system settings\r",
    "<log error> — only critical errors and other important messages\r",
    "<log warn> — non-critical errors and warnings including <log error>\r",
    "<log info> — non-critical information including <log warn>\r",
    "<log default> — the default system log level (equivalent to <log info>)\r",
    "<log debug> — debug information including <log info> (may impact system performance)\r",
    "<log trace> — system traces including <log debug> (may impact system performance)\r",
};

// The handler writes from whichever thread logs, while the command itself also prints into the
// same pipe end: the pipe allows one writer at a time, hence the lock.
struct LogSink {
  PipeSide* pipe;
  QuorMutex* writer;
};

void write_log_to_pipe(const uint8_t* data, size_t size, void* context) {
  // A crash report, an interrupt or a suspended scheduler must not block on a terminal; the log
  // port has those lines anyway.
  if (quor_kernel_is_irq_or_masked() || !quor_kernel_is_running()) return;
  auto* sink = static_cast<LogSink*>(context);
  if (quor_mutex_acquire(sink->writer, QuorWaitForever) != QuorStatusOk) return;
  pipe_send(sink->pipe, data, size);
  quor_mutex_release(sink->writer);
}

const char* level_name(QuorLogLevel level) {
  const char* name = "?";
  quor_log_level_to_string(level, &name);
  return name;
}

}  // namespace

extern "C" void cli_command_log(PipeSide* pipe, QuorString* args, void* /*context*/) {
  const QuorLogLevel previous = quor_log_get_level();
  bool level_changed = false;
  if (!quor_string_empty(args)) {
    QuorLogLevel level;
    if (!quor_log_level_from_string(quor_string_get_cstr(args), &level)) {
      for (const char* line : kLevelHelp) printf("%s\n", line);
      return;
    }
    quor_log_set_level(level);
    level_changed = true;
  }
  printf("Current log level: %s\r\n", level_name(quor_log_get_level()));

  LogSink sink = {pipe, quor_mutex_alloc(QuorMutexTypeNormal)};
  const QuorLogHandler handler = {write_log_to_pipe, &sink};
  quor_log_add_handler(handler);
  quor_check(quor_mutex_acquire(sink.writer, QuorWaitForever) == QuorStatusOk);
  printf("Use <log ?> to list available log levels\r\n");
  printf("Press CTRL+C to stop...\r\n");
  quor_thread_stdout_flush();
  quor_mutex_release(sink.writer);

  while (!cli_wait_for_etx_or_broken(pipe, UINT32_MAX)) {
  }

  quor_log_remove_handler(handler);
  quor_mutex_free(sink.writer);
  if (level_changed) quor_log_set_level(previous);
}

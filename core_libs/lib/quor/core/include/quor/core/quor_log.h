// Leveled, tagged log lines and raw log output.
//
// Every line goes to all registered handlers (the serial log port, the shell's `log` command),
// newest handler first. Lines are whole: a line's header, message and end-of-line reach each
// handler without another thread's bytes in between. Output produced before the first handler is
// registered is lost.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  QuorLogLevelDefault = 0,  // stored as Info
  QuorLogLevelNone = 1,
  QuorLogLevelError = 2,
  QuorLogLevelWarn = 3,
  QuorLogLevelInfo = 4,
  QuorLogLevelDebug = 5,
  QuorLogLevelTrace = 6,
} QuorLogLevel;

typedef struct {
  const char* str;
  QuorLogLevel level;
} QuorLogLevelDescription;

#define QUOR_LOG_LEVEL_COUNT 7
// Level names in level order: "default", "none", "error", "warn", "info", "debug", "trace".
extern const QuorLogLevelDescription QUOR_LOG_LEVEL_DESCRIPTIONS[QUOR_LOG_LEVEL_COUNT];

// Receives raw log bytes. Runs in the logging thread with the log mutex held, or in interrupt
// context without it (crash report, output from interrupts). Must not block for long and must
// not log.
typedef void (*QuorLogHandlerCallback)(const uint8_t* data, size_t size, void* context);

// Two handlers are the same when both members are equal.
typedef struct {
  QuorLogHandlerCallback callback;
  void* context;
} QuorLogHandler;

// Level Info and the log mutex. Start-up only (before the scheduler), called once. Before it,
// handlers can already be added and raw output reaches them, without locking (nothing else
// runs yet), and so do log lines (level Info).
void quor_log_init(void);

// Crashes for a level above QuorLogLevelTrace. QuorLogLevelDefault is stored as Info.
// Any context.
void quor_log_set_level(QuorLogLevel level);
QuorLogLevel quor_log_get_level(void);

// Name of a level. False, with `str` untouched, for an unknown level.
bool quor_log_level_to_string(QuorLogLevel level, const char** str);
// Level of an exact, case-sensitive name. False, with `level` untouched, for an unknown name.
bool quor_log_level_from_string(const char* str, QuorLogLevel* level);

// Registers a handler; it is called before every handler registered earlier. Crashes on a null
// callback. False when an equal handler is already registered (nothing is added). Thread context
// or start-up only.
bool quor_log_add_handler(QuorLogHandler handler);
// Removes every equal handler; true if one was removed. Thread context or start-up only.
bool quor_log_remove_handler(QuorLogHandler handler);

// Writes one line: "<tick> <colour>[<letter>][<tag>] \033[0m<message>\r\n". Nothing happens when
// `level` is above the current level (the log mutex is not touched then). The line is dropped
// when the log mutex cannot be taken, which is always the case in interrupt context.
void quor_log_print_format(QuorLogLevel level, const char* tag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Hands raw bytes to every handler. In a thread it waits for the log mutex; in interrupt
// context or with interrupts masked it calls the handlers without locking, or drops the bytes
// when a thread holds the log mutex at that moment (except after quor_log_crash_takeover).
void quor_log_tx(const uint8_t* data, size_t size);

// Called by the crash path with interrupts disabled: from now on quor_log_tx calls every handler
// at once, whoever holds the log mutex. The report must reach the log port even when the crash
// hit a thread in the middle of a line (out of memory while formatting it, a check failing in an
// interrupt meanwhile): the device halts right after, so the interrupted line cannot suffer.
void quor_log_crash_takeover(void);

// Raw output through quor_log_tx, without a header; they use no heap, so they work in the crash
// path. quor_log_puts crashes on null; putu32 prints unsigned decimal; puthex32 prints lowercase
// hexadecimal digits without prefix or leading zeros.
void quor_log_puts(const char* text);
void quor_log_putu32(uint32_t value);
void quor_log_puthex32(uint32_t value);

#ifdef __cplusplus
}
#endif

#define QUOR_LOG_E(tag, ...) quor_log_print_format(QuorLogLevelError, tag, __VA_ARGS__)
#define QUOR_LOG_W(tag, ...) quor_log_print_format(QuorLogLevelWarn, tag, __VA_ARGS__)
#define QUOR_LOG_I(tag, ...) quor_log_print_format(QuorLogLevelInfo, tag, __VA_ARGS__)
#define QUOR_LOG_D(tag, ...) quor_log_print_format(QuorLogLevelDebug, tag, __VA_ARGS__)
#define QUOR_LOG_T(tag, ...) quor_log_print_format(QuorLogLevelTrace, tag, __VA_ARGS__)

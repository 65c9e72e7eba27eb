#include "quor/core/quor_log.h"

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "cmsis/cortex_m4.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_mutex.h"
#include "quor/core/quor_string.h"

extern "C" const QuorLogLevelDescription QUOR_LOG_LEVEL_DESCRIPTIONS[QUOR_LOG_LEVEL_COUNT] = {
    {"default", QuorLogLevelDefault}, {"none", QuorLogLevelNone}, {"error", QuorLogLevelError},
    {"warn", QuorLogLevelWarn},       {"info", QuorLogLevelInfo}, {"debug", QuorLogLevelDebug},
    {"trace", QuorLogLevelTrace},
};

namespace {

struct QuorLogHandlerNode {
  QuorLogHandler handler;
  QuorLogHandlerNode* next;
};

struct QuorLogParams {
  QuorLogLevel log_level;
  QuorMutex* mutex;  // recursive: quor_log_tx runs under quor_log_print_format's lock
  QuorLogHandlerNode* tx_handlers;  // newest first
};

// Logging works in a reduced form before quor_log_init: with no mutex yet, nothing else can be
// running, so handlers are added and called without locking. A host test harness relies on this
// to attach its output before the firmware starts.
QuorLogParams quor_log = {QuorLogLevelInfo, nullptr, nullptr};

// Set once by the crash path; never cleared (the device halts).
volatile bool crash_owns_the_port = false;

struct LevelDecoration {
  const char* letter;
  const char* colour;
};

LevelDecoration decoration_of(QuorLogLevel level) {
  switch (level) {
    case QuorLogLevelError:
      return {"E", "\033[0;31m"};
    case QuorLogLevelWarn:
      return {"W", "\033[0;33m"};
    case QuorLogLevelInfo:
      return {"I", "\033[0;32m"};
    case QuorLogLevelDebug:
      return {"D", "\033[0;34m"};
    case QuorLogLevelTrace:
      return {"T", "\033[0;35m"};
    default:
      return {" ", "\033[0m"};
  }
}

bool handlers_equal(const QuorLogHandler& a, const QuorLogHandler& b) {
  return a.callback == b.callback && a.context == b.context;
}

// Interrupts masked also counts before the scheduler starts, so that the crash report (which
// runs with interrupts disabled) never waits on the log mutex.
bool in_interrupt_path() { return quor_kernel_is_irq_or_masked() || __get_PRIMASK() != 0; }

void lock_or_crash() {
  if (quor_log.mutex == nullptr) return;
  quor_check(quor_mutex_acquire(quor_log.mutex, QuorWaitForever) == QuorStatusOk);
}

void unlock_or_crash() {
  if (quor_log.mutex == nullptr) return;
  quor_check(quor_mutex_release(quor_log.mutex) == QuorStatusOk);
}

void call_handlers(const uint8_t* data, size_t size) {
  for (QuorLogHandlerNode* node = quor_log.tx_handlers; node != nullptr; node = node->next) {
    node->handler.callback(data, size, node->handler.context);
  }
}

}  // namespace

extern "C" {

void quor_log_init(void) {
  quor_log.log_level = QuorLogLevelInfo;
  quor_log.mutex = quor_mutex_alloc(QuorMutexTypeRecursive);
}

void quor_log_set_level(QuorLogLevel level) {
  quor_check(level <= QuorLogLevelTrace);
  quor_log.log_level = level == QuorLogLevelDefault ? QuorLogLevelInfo : level;
}

QuorLogLevel quor_log_get_level(void) { return quor_log.log_level; }

bool quor_log_level_to_string(QuorLogLevel level, const char** str) {
  for (const auto& row : QUOR_LOG_LEVEL_DESCRIPTIONS) {
    if (row.level == level) {
      *str = row.str;
      return true;
    }
  }
  return false;
}

bool quor_log_level_from_string(const char* str, QuorLogLevel* level) {
  for (const auto& row : QUOR_LOG_LEVEL_DESCRIPTIONS) {
    if (strcmp(row.str, str) == 0) {
      *level = row.level;
      return true;
    }
  }
  return false;
}

bool quor_log_add_handler(QuorLogHandler handler) {
  quor_check(handler.callback != nullptr);
  lock_or_crash();
  bool present = false;
  for (QuorLogHandlerNode* node = quor_log.tx_handlers; node != nullptr; node = node->next) {
    present = present || handlers_equal(node->handler, handler);
  }
  if (!present) {
    auto* node = static_cast<QuorLogHandlerNode*>(malloc(sizeof(QuorLogHandlerNode)));
    node->handler = handler;
    node->next = quor_log.tx_handlers;
    quor_log.tx_handlers = node;
  }
  unlock_or_crash();
  return !present;
}

bool quor_log_remove_handler(QuorLogHandler handler) {
  lock_or_crash();
  bool removed = false;
  QuorLogHandlerNode** link = &quor_log.tx_handlers;
  while (*link != nullptr) {
    QuorLogHandlerNode* node = *link;
    if (handlers_equal(node->handler, handler)) {
      *link = node->next;
      free(node);
      removed = true;
    } else {
      link = &node->next;
    }
  }
  unlock_or_crash();
  return removed;
}

void quor_log_tx(const uint8_t* data, size_t size) {
  if (data == nullptr || size == 0) return;
  if (crash_owns_the_port) {
    call_handlers(data, size);
    return;
  }
  if (quor_log.mutex != nullptr && in_interrupt_path()) {
    // A thread is in the middle of a line: dropping beats interleaving.
    if (quor_mutex_get_owner(quor_log.mutex) == nullptr) call_handlers(data, size);
    return;
  }
  lock_or_crash();
  call_handlers(data, size);
  unlock_or_crash();
}

void quor_log_crash_takeover(void) { crash_owns_the_port = true; }

void quor_log_puts(const char* text) {
  quor_check(text != nullptr);
  quor_log_tx(reinterpret_cast<const uint8_t*>(text), strlen(text));
}

void quor_log_putu32(uint32_t value) {
  char digits[11];  // 4294967295 and the terminator
  char* cursor = digits + sizeof(digits) - 1;
  *cursor = '\0';
  do {
    *--cursor = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  quor_log_puts(cursor);
}

void quor_log_puthex32(uint32_t value) {
  char digits[9];  // ffffffff and the terminator
  char* cursor = digits + sizeof(digits) - 1;
  *cursor = '\0';
  do {
    *--cursor = "0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  quor_log_puts(cursor);
}

void quor_log_print_format(QuorLogLevel level, const char* tag, const char* format, ...) {
  // Filtered lines must stay cheap and must not contend for the mutex.
  if (level > quor_log.log_level) return;
  QuorMutex* const mutex = quor_log.mutex;
  if (mutex != nullptr) {
    const QuorWait wait = quor_kernel_is_running() ? QuorWaitForever : 0;
    if (quor_mutex_acquire(mutex, wait) != QuorStatusOk) return;
  }

  // One string per line, for the header and then the message: tags of any length fit.
  QuorString* text = quor_string_alloc();
  const LevelDecoration decoration = decoration_of(level);
  quor_string_printf(text, "%lu %s[%s][%s] \033[0m", static_cast<unsigned long>(quor_get_tick()),
                     decoration.colour, decoration.letter, tag);
  quor_log_puts(quor_string_get_cstr(text));

  va_list args;
  va_start(args, format);
  quor_string_vprintf(text, format, args);
  va_end(args);
  quor_log_tx(reinterpret_cast<const uint8_t*>(quor_string_get_cstr(text)), quor_string_size(text));
  quor_string_free(text);

  quor_log_puts("\r\n");
  if (mutex != nullptr) quor_mutex_release(mutex);
}

}  // extern "C"

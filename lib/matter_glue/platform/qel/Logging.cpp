#include <lib/support/logging/CHIPLogging.h>

#include <cstdio>

#include "quor/core/quor_log.h"

namespace chip {
namespace Logging {
namespace Platform {

void LogV(const char* module, uint8_t category, const char* msg, va_list args) {
  QuorLogLevel level = QuorLogLevelInfo;
  if (category == kLogCategory_Error) level = QuorLogLevelError;
  if (category == kLogCategory_Detail) level = QuorLogLevelDebug;
  // The backspace takes back the space the log line puts after the tag, so the module name
  // reads as part of it.
  char text[256];
  int n = std::snprintf(text, sizeof text, "\b[%s] ", module);
  if (n < 0) n = 0;
  if (static_cast<size_t>(n) < sizeof text) std::vsnprintf(text + n, sizeof text - static_cast<size_t>(n), msg, args);
  quor_log_print_format(level, "Matter", "%s", text);
}

}  // namespace Platform
}  // namespace Logging
}  // namespace chip

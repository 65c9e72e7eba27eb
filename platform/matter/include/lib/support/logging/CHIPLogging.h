#pragma once
// The stack's log calls. The platform writes the lines (chip::Logging::Platform::LogV); modules
// name themselves with a short text ("DL", "SYS", "SPL").
#include <cstdarg>
#include <cstdint>

namespace chip {
namespace Logging {

enum LogCategory : uint8_t {
  kLogCategory_None = 0,
  kLogCategory_Error = 1,
  kLogCategory_Progress = 2,
  kLogCategory_Detail = 3,
  kLogCategory_Automation = 4,
};

namespace Platform {
// Writes one line; supplied by the platform.
void LogV(const char* module, uint8_t category, const char* msg, va_list args);
}  // namespace Platform

inline void Log(const char* module, uint8_t category, const char* msg, ...) __attribute__((format(printf, 3, 4)));
inline void Log(const char* module, uint8_t category, const char* msg, ...) {
  va_list args;
  va_start(args, msg);
  Platform::LogV(module, category, msg, args);
  va_end(args);
}

}  // namespace Logging
}  // namespace chip

#define ChipLogError(MOD, MSG, ...) ::chip::Logging::Log(#MOD, ::chip::Logging::kLogCategory_Error, MSG, ##__VA_ARGS__)
#define ChipLogProgress(MOD, MSG, ...) \
  ::chip::Logging::Log(#MOD, ::chip::Logging::kLogCategory_Progress, MSG, ##__VA_ARGS__)
#define ChipLogDetail(MOD, MSG, ...) ::chip::Logging::Log(#MOD, ::chip::Logging::kLogCategory_Detail, MSG, ##__VA_ARGS__)
// The code as the stack prints it: "%" CHIP_ERROR_FORMAT with err.Format().
#define CHIP_ERROR_FORMAT "lx"

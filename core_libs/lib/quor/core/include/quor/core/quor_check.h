// Checks and the crash path. A failed check is a programming error: it never returns, it
// prints the crash report through the raw log output and halts the device.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// The crash routine. `message` is a text, or one of the small codes below for the two fixed
// messages (so the call site loads no address), or null for "Fatal Error".
#define QUOR_CRASH_CODE_ASSERT ((const char*)1)
#define QUOR_CRASH_CODE_CHECK ((const char*)2)
__attribute__((noreturn)) void __quor_crash_implementation(const char* message);

// Replaceable hook called during the crash report.
void quor_crash_handler(void);

#ifdef __cplusplus
}
#endif

#define quor_crash(message) __quor_crash_implementation(message)

#define quor_check(condition)                                   \
  do {                                                          \
    if (__builtin_expect(!(condition), 0)) {                    \
      __quor_crash_implementation(QUOR_CRASH_CODE_CHECK);       \
    }                                                           \
  } while (0)

#define quor_assert(condition)                                  \
  do {                                                          \
    if (__builtin_expect(!(condition), 0)) {                    \
      __quor_crash_implementation(QUOR_CRASH_CODE_ASSERT);      \
    }                                                           \
  } while (0)

// A check whose crash message is the failed condition's own text.
#define quor_check_text(condition)                              \
  do {                                                          \
    if (__builtin_expect(!(condition), 0)) {                    \
      __quor_crash_implementation(#condition);                  \
    }                                                           \
  } while (0)

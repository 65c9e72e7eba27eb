#pragma once
// Early-return helpers in the stack's usual style. Each evaluates its expression once.
#include <lib/core/CHIPError.h>

// Returns the error of `expr` from the calling function when it is not CHIP_NO_ERROR.
#define ReturnErrorOnFailure(expr)                                \
  do {                                                            \
    const ::chip::ChipError talovar_chip_err_ = (expr);           \
    if (!talovar_chip_err_.IsSuccess()) return talovar_chip_err_; \
  } while (false)

// Returns (void) from the calling function when `expr` is not CHIP_NO_ERROR.
#define ReturnOnFailure(expr)                         \
  do {                                                \
    if (!::chip::ChipError(expr).IsSuccess()) return; \
  } while (false)

// Returns `code` when `cond` is false.
#define VerifyOrReturnError(cond, code) \
  do {                                  \
    if (!(cond)) return (code);         \
  } while (false)

// Returns `value` (anything, not only an error) when `cond` is false.
#define VerifyOrReturnValue(cond, value) \
  do {                                   \
    if (!(cond)) return (value);         \
  } while (false)

// Returns (void) when `cond` is false.
#define VerifyOrReturn(cond) \
  do {                       \
    if (!(cond)) return;     \
  } while (false)

// Jumps to the function's `exit:` label when `cond` is false, after running `action`.
#define VerifyOrExit(cond, action) \
  do {                             \
    if (!(cond)) {                 \
      action;                      \
      goto exit;                   \
    }                              \
  } while (false)

// Jumps to `exit:` when `err` (an lvalue, kept for the exit path) is not CHIP_NO_ERROR.
#define SuccessOrExit(err)             \
  do {                                 \
    if (!(err).IsSuccess()) goto exit; \
  } while (false)

#define ExitNow(action) \
  do {                  \
    action;             \
    goto exit;          \
  } while (false)

#define ArraySize(a) (sizeof(a) / sizeof((a)[0]))

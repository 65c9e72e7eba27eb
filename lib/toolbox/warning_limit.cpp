/*
 * Lets a warning through when none was allowed before or WARNING_LIMIT_INTERVAL_MS has passed
 * since the last allowed one; refused warnings are counted and handed to the next allowed one,
 * then reset.
 */
#include "toolbox/warning_limit.h"

#include "quor/core/quor_check.h"
#include "quor/core/quor_kernel.h"

extern "C" bool warning_limit_allow(WarningLimit* limit, uint32_t* left_out) {
  quor_check(limit != nullptr && left_out != nullptr);
  const uint32_t now = quor_get_tick();
  if (limit->warned && now - limit->last_tick < quor_ms_to_ticks(WARNING_LIMIT_INTERVAL_MS)) {
    ++limit->left_out;
    return false;
  }
  limit->warned = true;
  limit->last_tick = now;
  *left_out = limit->left_out;
  limit->left_out = 0;
  return true;
}

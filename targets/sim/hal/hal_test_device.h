// The hardware layer's tests boot the one firmware fixture at the hardware-layer stage
// (firmware_fixture.h: the core runtime, the layer's early start-up and the thread "Test", with
// everything logged captured). What they add: a hand on the board at a virtual time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <utility>

#include "firmware_fixture.h"
#include "firmware_test.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_log.h"
#include "quor/core/quor_thread.h"
#include "quor_hal/quor_hal.h"
#include "sim/machine.h"

namespace hal_test {

// Runs `fn` on the simulated CPU at `at` (virtual ns): a hand on the board.
inline void At(uint64_t at, std::function<void()> fn) { sim::Machine::instance().schedule(at, std::move(fn)); }

}  // namespace hal_test

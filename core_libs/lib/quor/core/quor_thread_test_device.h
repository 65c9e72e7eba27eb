// The core runtime's tests on the one firmware fixture (firmware_fixture.h, stage CoreRuntime),
// with what these tests expect of the device: a reaper thread started before "Test" (as the
// "Init" thread reaps on the device) and "Test" with application id "test". Also: interrupts at
// a virtual time, and misuse that must stop the system.
#pragma once

#include <gtest/gtest.h>
#include <sim/machine.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>

#include "firmware_fixture.h"
#include "firmware_test.h"
#include "quor/core/quor_thread.h"

namespace quor_test {

struct BootOptions : talovar_test::BootOptions {
  BootOptions() { appid = "test"; }
};

inline int32_t Reap(void*) {
  quor_thread_scrub();
  return 0;
}

// Boots the device; `body` runs in the thread "Test" once the machine runs.
inline sim::Machine& Boot(std::function<void()> body, BootOptions options = {}) {
  options.setup = [] { quor_thread_start(quor_thread_alloc_ex("Reaper", 2048, Reap, nullptr)); };
  return talovar_test::Boot<talovar_test::BootStage::CoreRuntime>(std::move(body),
                                                                 std::move(options));
}

// Runs `fn` in interrupt context at `at_ms` milliseconds of virtual time.
inline void IsrAt(sim::Machine& machine, uint64_t at_ms, std::function<void()> fn) {
  machine.run_in_isr(std::move(fn), at_ms * sim::kMs);
}

// A misuse of the runtime that must stop the system: its name and the call that misuses.
struct MisuseCase {
  const char* name;
  void (*action)();
};

inline void PrintTo(const MisuseCase& misuse, std::ostream* out) { *out << misuse.name; }

// Boots the device, runs the misuse on the test thread and expects "quor_check failed".
inline void ExpectMisuseStopsTheSystem(void (*misuse)()) {
  static void (*action)() = nullptr;
  action = misuse;
  Boot([] { action(); });
  talovar_test::RunExpectingCrash("quor_check failed");
}

}  // namespace quor_test

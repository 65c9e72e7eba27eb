/*
 * Checks that the start-up calls crash once the scheduler runs, by calling them from a thread
 * booted at the CoreRuntime stage, and that the kernel's idle and timer threads get the stack size
 * the memory hooks hand out. Each run is bounded by one second of virtual time.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "firmware_fixture.h"
#include "firmware_test.h"
#include "quor/core/quor_thread_list.h"
#include "quor/quor.h"
#include "sim/machine.h"

namespace {

using talovar_test::Boot;
using talovar_test::BootStage;

using sim::StopReason;

// Runs until the device halts, has nothing left that could ever run (Deadlock), or the span
// has passed.
StopReason run() { return sim::Machine::instance().run_for(sim::kSec); }

// The boot has already started the scheduler, so the call fails its check; the crash log names the
// calling thread.
TEST(QuorStartupTest, RunFromARunningThreadCrashes) {
  Boot<BootStage::CoreRuntime>([] { quor_run(); }, {.thread_name = "Runner"});
  ASSERT_EQ(run(), StopReason::Halted);
  EXPECT_NE(talovar_test_log_captured().find("[CRASH][Runner] quor_check failed"),
            std::string::npos);
}

TEST(QuorStartupTest, InitAfterTheSchedulerStartedCrashes) {
  Boot<BootStage::CoreRuntime>([] { quor_init(); }, {.thread_name = "Initer"});
  ASSERT_EQ(run(), StopReason::Halted);
  EXPECT_NE(talovar_test_log_captured().find("[CRASH][Initer] quor_check failed"),
            std::string::npos);
}

TEST(QuorStartupTest, IdleAndTimerThreadsHave2048ByteStacks) {
  std::map<std::string, uint32_t> stacks;
  // Captures `stacks` by reference; the body runs inside run() below, while `stacks` is still in
  // scope.
  Boot<BootStage::CoreRuntime>([&stacks] {
    QuorThreadList* list = quor_thread_list_alloc();
    quor_thread_enumerate(list);
    for (size_t i = 0; i < quor_thread_list_size(list); ++i) {
      const QuorThreadListItem* item = quor_thread_list_get_at(list, i);
      stacks[item->name] = item->stack_size;
    }
    quor_thread_list_free(list);
  }, {.thread_name = "Lister"});
  // Any stop other than Halted means the listing finished without a crash; the captured log is
  // printed on failure.
  ASSERT_NE(run(), StopReason::Halted) << talovar_test_log_captured();
  EXPECT_EQ(stacks["(-_-)"], 2048u);
  // The stack size is compared in bytes, the same 2048 that the memory hook hands to each kernel
  // thread.
  EXPECT_EQ(stacks["TimersSrv"], 2048u);
}

}  // namespace

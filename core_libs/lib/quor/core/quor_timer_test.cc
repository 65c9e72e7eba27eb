/*
 * Tests the timer wrapper on the booted device. Every callback here that records appends to
 * `firings` the name passed as its context and the tick at which it ran, and each test subtracts
 * its own start tick so the expected ticks are relative. The tests cover due order, restarting,
 * which thread runs callbacks, what flush guarantees, and that a freed timer stays silent. The
 * misuse cases and the interrupt case must each end in a "quor_check failed" crash.
 */
#include "quor/core/quor_timer.h"

#include <cmsis/cortex_m4.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "quor/core/quor_kernel.h"
#include "quor/core/quor_thread.h"
#include "quor_thread_test_device.h"
#include "rtos/freertos.h"

namespace {

using quor_test::Boot;
using quor_test::ExpectMisuseStopsTheSystem;
using quor_test::MisuseCase;
using quor_test::BootOptions;
using quor_test::IsrAt;
using talovar_test::RunExpectingCrash;
using talovar_test::RunToEnd;

// One callback run: which timer fired and at what tick; the defaulted `==` lets EXPECT_EQ compare
// whole vectors.
struct Firing {
  std::string timer;
  uint32_t tick;
  bool operator==(const Firing&) const = default;
};

// Written by RecordFiring on the timer service thread and read by the test after RunToEnd, when no
// timer is left to fire.
std::vector<Firing> firings;

// The context is the C string given through Name; the tick is read when the callback runs, not
// when the timer was started.
void RecordFiring(void* context) {
  firings.push_back({static_cast<const char*>(context), quor_get_tick()});
}

// The callback context is a non-const `void*`; the name is only ever read back as `const char*`.
void* Name(const char* name) {
  return const_cast<char*>(name);
}

// Started in the order 25, 10, 5 but due at 5, 10, 20, 25, 30; stopping the periodic timer at 35
// rules out a firing at 40, and the further 50 ticks show nothing else arrives.
TEST(QuorTimerTest, TimersFireInDueOrderAndPeriodicOnesRepeatUntilStopped) {
  Boot([] {
    QuorTimer* once = quor_timer_alloc(RecordFiring, QuorTimerTypeOnce, Name("once"));
    QuorTimer* periodic = quor_timer_alloc(RecordFiring, QuorTimerTypePeriodic, Name("periodic"));
    QuorTimer* early = quor_timer_alloc(RecordFiring, QuorTimerTypeOnce, Name("early"));
    const uint32_t start = quor_get_tick();
    EXPECT_EQ(quor_timer_start(once, 25), QuorStatusOk);
    EXPECT_EQ(quor_timer_start(periodic, 10), QuorStatusOk);
    EXPECT_EQ(quor_timer_start(early, 5), QuorStatusOk);
    quor_delay_tick(35);
    EXPECT_EQ(quor_timer_stop(periodic), QuorStatusOk);
    quor_delay_tick(50);
    quor_timer_free(once);
    quor_timer_free(periodic);
    quor_timer_free(early);
    // Runs after every timer is freed, so no callback can append while the ticks are being
    // rebased.
    for (Firing& firing : firings) firing.tick -= start;
  });
  RunToEnd();
  EXPECT_EQ(firings, (std::vector<Firing>{{"early", 5},
                                          {"periodic", 10},
                                          {"periodic", 20},
                                          {"once", 25},
                                          {"periodic", 30}}));
}

// Started at 0 for 10 ticks, then restarted at 5 for 20: due at 5 + 20 = 25, and the firing at 10
// never happens.
TEST(QuorTimerTest, RestartingARunningTimerReplacesItsPeriod) {
  Boot([] {
    QuorTimer* timer = quor_timer_alloc(RecordFiring, QuorTimerTypeOnce, Name("t"));
    const uint32_t start = quor_get_tick();
    quor_timer_start(timer, 10);
    quor_delay_tick(5);
    quor_timer_start(timer, 20);  // now due at 25, not 10
    quor_delay_tick(40);
    quor_timer_free(timer);
    for (Firing& firing : firings) firing.tick -= start;
  });
  RunToEnd();
  EXPECT_EQ(firings, (std::vector<Firing>{{"t", 25}}));
}

TEST(QuorTimerTest, CallbacksRunOnTheTimerServiceThread) {
  // Statics, because the callback passed to quor_timer_alloc is a captureless lambda; `current`
  // starts as a non-null value so a null result shows the callback really assigned it.
  static std::string task_name;
  static QuorThread* current = reinterpret_cast<QuorThread*>(1);
  Boot([] {
    QuorTimer* timer = quor_timer_alloc(
        [](void*) {
          task_name = pcTaskGetName(nullptr);
          current = quor_thread_get_current();
        },
        QuorTimerTypeOnce, nullptr);
    quor_timer_start(timer, 1);
    quor_delay_tick(5);
    quor_timer_free(timer);
  });
  RunToEnd();
  EXPECT_EQ(task_name, "TimersSrv");
  EXPECT_EQ(current, nullptr);
}

// Above the timer service thread, commands queue up until the caller blocks; flush is the point
// where all of them have been handled.
TEST(QuorTimerTest, FlushReturnsOnceEveryEarlierCommandWasHandled) {
  // Each flag starts at the opposite of what the test expects, so a flag that is never written
  // fails the test.
  static bool active_before_flush = true, active_after_flush = false, active_after_stop = true;
  BootOptions options;
  // At this priority the test thread is not preempted by the service thread, so the start command
  // stays queued and the timer reads inactive until flush blocks the caller.
  options.priority = QuorThreadPriorityIsr;
  Boot(
      [] {
        QuorTimer* timer = quor_timer_alloc(RecordFiring, QuorTimerTypePeriodic, Name("t"));
        const TimerHandle_t handle = reinterpret_cast<TimerHandle_t>(timer);
        quor_timer_start(timer, 3);
        active_before_flush = xTimerIsTimerActive(handle) == pdTRUE;
        quor_timer_flush();
        active_after_flush = xTimerIsTimerActive(handle) == pdTRUE;
        // The stop is queued right after the first flush, well before the 3-tick period ends,
        // which is why `firings` stays empty even after the 20-tick wait.
        quor_timer_stop(timer);
        quor_timer_flush();
        active_after_stop = xTimerIsTimerActive(handle) == pdTRUE;
        quor_delay_tick(20);
        quor_timer_free(timer);
      },
      options);
  RunToEnd();
  EXPECT_FALSE(active_before_flush);
  EXPECT_TRUE(active_after_flush);
  EXPECT_FALSE(active_after_stop);
  EXPECT_TRUE(firings.empty());
}

// A period of 2 over 7 ticks fires at 2, 4 and 6, which is 3 firings; the 20 ticks after free add
// none.
TEST(QuorTimerTest, AFreedTimerNeverFiresAgain) {
  static uint32_t fired_before_free = 0;
  Boot([] {
    QuorTimer* timer = quor_timer_alloc(RecordFiring, QuorTimerTypePeriodic, Name("t"));
    quor_timer_start(timer, 2);
    quor_delay_tick(7);
    fired_before_free = static_cast<uint32_t>(firings.size());
    quor_timer_free(timer);
    quor_delay_tick(20);
  });
  RunToEnd();
  EXPECT_EQ(fired_before_free, 3u);
  EXPECT_EQ(firings.size(), 3u);
}


// Callback for cases where the crash must come before the timer could ever fire.
void Nothing(void*) {}

// Each action runs on the test thread and must convert to a plain function pointer, so none of
// them captures.
const MisuseCase kMisuseCases[] = {
    {"NullCallback", [] { quor_timer_alloc(nullptr, QuorTimerTypeOnce, nullptr); }},
    {"StartForever",
     [] { quor_timer_start(quor_timer_alloc(Nothing, QuorTimerTypeOnce, nullptr), QuorWaitForever); }},
    {"NullTimer", [] { quor_timer_stop(nullptr); }},
    {"WithInterruptsMasked",
     [] {
       // Allocated before masking, because alloc makes the same context check and would crash
       // first.
       QuorTimer* timer = quor_timer_alloc(Nothing, QuorTimerTypeOnce, nullptr);
       __disable_irq();
       quor_timer_start(timer, 1);
     }},
    {"FlushFromATimerCallback",
     [] {
       // The callback runs on the timer service thread, where flush is refused; the delay lets the
       // timer fire.
       quor_timer_start(quor_timer_alloc([](void*) { quor_timer_flush(); }, QuorTimerTypeOnce,
                                         nullptr),
                        1);
       quor_delay_tick(10);
     }},
};

class QuorTimerMisuseTest : public ::testing::TestWithParam<MisuseCase> {};

TEST_P(QuorTimerMisuseTest, StopsTheSystemWithACheckFailure) {
  ExpectMisuseStopsTheSystem(GetParam().action);
}

// Names each instance after its case, so a failure reports which misuse did not stop the system.
INSTANTIATE_TEST_SUITE_P(Cases, QuorTimerMisuseTest, ::testing::ValuesIn(kMisuseCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(QuorTimerTest, AllocInAnInterruptStopsTheSystem) {
  // The test thread only waits, so the alloc in the interrupt is what must crash.
  auto& machine = Boot([] { quor_delay_tick(20); });
  IsrAt(machine, 5, [] { quor_timer_alloc(Nothing, QuorTimerTypeOnce, nullptr); });
  RunExpectingCrash("quor_check failed");
}

}  // namespace

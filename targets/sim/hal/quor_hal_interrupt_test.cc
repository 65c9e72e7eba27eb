/*
 * Tests of the interrupt registry on the simulated device: the priority-to-level table,
 * registering, dispatching and removing a routine on the QEI line, the cycle total, misuse that
 * must end in a failed check, and the crash text that names the interrupt. Each test boots to the
 * hardware-layer stage with a lambda that runs on the device, advances simulated time, and then
 * checks what the lambda left behind. The lambdas capture nothing, so their results pass through
 * statics or globals.
 */
#include "quor_hal/quor_hal_interrupt.h"

#include <gtest/gtest.h>

#include <string>

#include "cmsis/cortex_m4.h"
#include "hal_test_device.h"
#include "quor/core/quor_check.h"
#include "quor_hal/quor_hal_cortex.h"

namespace {

using talovar_test::Boot;
using talovar_test::BootStage;

struct PriorityCase {
  QuorHalInterruptPriority priority;
  uint32_t nvic_level;
};

void PrintTo(const PriorityCase& c, std::ostream* os) { *os << c.priority << " -> " << c.nvic_level; }

class InterruptPriorityTest : public testing::TestWithParam<PriorityCase> {};

TEST_P(InterruptPriorityTest, NvicLevelIsTenMinusThePriority) {
  EXPECT_EQ(quor_hal_interrupt_nvic_priority(GetParam().priority), GetParam().nvic_level);
}

// Each level is 10 minus the priority. Lowest gives 13, so Lowest is -3; Highest gives 7, so it is
// 3; KamiSama gives 4, so it is 6.
INSTANTIATE_TEST_SUITE_P(Table, InterruptPriorityTest,
                         testing::Values(PriorityCase{QuorHalInterruptPriorityLowest, 13},
                                         PriorityCase{QuorHalInterruptPriorityLower, 12},
                                         PriorityCase{QuorHalInterruptPriorityLow, 11},
                                         PriorityCase{QuorHalInterruptPriorityNormal, 10},
                                         PriorityCase{QuorHalInterruptPriorityHigh, 9},
                                         PriorityCase{QuorHalInterruptPriorityHigher, 8},
                                         PriorityCase{QuorHalInterruptPriorityHighest, 7},
                                         PriorityCase{QuorHalInterruptPriorityKamiSama, 4}));

int calls = 0;
void count_call(void* context) { calls += *static_cast<int*>(context); }

TEST(InterruptTest, RegisteredRoutineRunsOnItsIrqAtItsPriority) {
  static int weight = 1;
  static uint32_t level = 0;
  static bool enabled_after_removal = true;
  Boot<BootStage::HardwareLayer>([] {
    quor_hal_interrupt_set_isr_ex(QuorHalInterruptIdQEI, QuorHalInterruptPriorityKamiSama, count_call, &weight);
    // KamiSama must land on NVIC level 4.
    level = NVIC_GetPriority(49);
    NVIC_SetPendingIRQ(49);
    NVIC_SetPendingIRQ(49);
    quor_hal_interrupt_set_isr(QuorHalInterruptIdQEI, nullptr, nullptr);
    enabled_after_removal = NVIC_GetEnableIRQ(49) != 0;
    NVIC_SetPendingIRQ(49);  // disabled now: stays pending, nothing runs
  });
  talovar_test::RunWithoutCrash(10 * sim::kMs);
  EXPECT_EQ(level, 4u);
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(enabled_after_removal);
}

void busy_100us(void*) { quor_hal_cortex_delay_us(100); }

// Timer0 is IRQ 2. Each pend runs its routine to completion before the loop continues, so the
// second read sees all three runs.
TEST(InterruptTest, TimeInRoutinesCountsTheirCycles) {
  static uint32_t before = 0;
  static uint32_t after = 0;
  Boot<BootStage::HardwareLayer>([] {
    quor_hal_interrupt_set_isr(QuorHalInterruptIdTimer0, busy_100us, nullptr);
    before = quor_hal_interrupt_get_time_in_isr_total();
    for (int i = 0; i < 3; ++i) NVIC_SetPendingIRQ(2);
    after = quor_hal_interrupt_get_time_in_isr_total();
  });
  talovar_test::RunWithoutCrash(10 * sim::kMs);
  // Three times 100 µs at 180 MHz, and the routines' own code, a few cycles each.
  EXPECT_GE(after - before, 3u * 100u * 180u);
  // The margin is 1800 cycles per run, which is 10 µs at 180 MHz, for the dispatch and delay code
  // around the 18000-cycle wait.
  EXPECT_LT(after - before, 3u * 100u * 180u + 3u * 1800u);
}

struct CrashCase {
  const char* name;
  void (*misuse)();
};

void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.name; }

void nothing(void*) {}

class InterruptMisuseTest : public testing::TestWithParam<CrashCase> {};

// Every misuse below must end in a crash whose text contains "quor_check failed".
TEST_P(InterruptMisuseTest, IsAFailedCheck) {
  Boot<BootStage::HardwareLayer>([] { GetParam().misuse(); });
  talovar_test::RunExpectingCrash("quor_check failed");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InterruptMisuseTest,
    testing::Values(
        CrashCase{"SlotTaken",
                  [] {
                    quor_hal_interrupt_set_isr(QuorHalInterruptIdTimer1, nothing, nullptr);
                    quor_hal_interrupt_set_isr(QuorHalInterruptIdTimer1, nothing, nullptr);
                  }},
        CrashCase{"PriorityBetweenHighestAndKamiSama",
                  [] {
                    // A value of 4 lies between Highest (3) and KamiSama (6), so set_isr_ex
                    // rejects it.
                    quor_hal_interrupt_set_isr_ex(QuorHalInterruptIdTimer2, static_cast<QuorHalInterruptPriority>(4),
                                                  nothing, nullptr);
                  }},
        CrashCase{"PriorityBelowLowest",
                  [] {
                    // A value of -4 lies one below Lowest (-3).
                    quor_hal_interrupt_set_isr_ex(QuorHalInterruptIdTimer2, static_cast<QuorHalInterruptPriority>(-4),
                                                  nothing, nullptr);
                  }},
        CrashCase{"IdAboveQei",
                  [] { quor_hal_interrupt_set_isr(QuorHalInterruptIdMax, nothing, nullptr); }},
        CrashCase{"IrqWithoutRoutine", [] { NVIC_EnableIRQ(5); NVIC_SetPendingIRQ(5); }}),
    [](const testing::TestParamInfo<CrashCase>& info) { return info.param.name; });

// The crash text carries the name that quor_hal_interrupt_get_name finds for exception 21, which
// is IRQ 5 (TIMER3).
TEST(InterruptTest, CrashInARoutineNamesItsInterrupt) {
  Boot<BootStage::HardwareLayer>([] {
    quor_hal_interrupt_set_isr(QuorHalInterruptIdTimer3, [](void*) { quor_crash("boom"); }, nullptr);
    NVIC_SetPendingIRQ(5);
  });
  talovar_test::RunExpectingCrash("[CRASH][ISR TIMER3] boom");
}

}  // namespace

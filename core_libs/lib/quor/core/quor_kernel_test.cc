/*
 * Drives the kernel wrapper on a simulated device in its three contexts: before the scheduler
 * starts through BootOptions::before_scheduler, in the booted thread, and in an interrupt placed
 * with IsrAt. Each test records what it sees into static variables, which the capture-less lambdas
 * can reach, runs the machine with RunToEnd and checks the records afterwards. Start values are
 * set opposite to the expected result, so a body that never ran fails its check.
 */
#include "quor/core/quor_kernel.h"

#include <cmsis/cortex_m4.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quor/core/quor_thread.h"
#include "quor_thread_test_device.h"
#include "rtos/freertos.h"

namespace {

using quor_test::Boot;
using quor_test::BootOptions;
using quor_test::IsrAt;
using talovar_test::RunToEnd;

// Trace: before the scheduler the lock returns -1; in the thread the first lock suspends and
// returns 0, the second finds it already suspended and returns 1 without nesting, restore(1) keeps
// it suspended, the first restore(0) resumes, the second finds it running and changes nothing, and
// 7 is no lock value, so -1 with the state left running.
TEST(QuorKernelTest, LockAndRestoreFollowTheSchedulerState) {
  static int32_t before_scheduler = 0;
  static std::vector<int32_t> results;
  static std::vector<BaseType_t> states;
  BootOptions options;
  options.before_scheduler = [] { before_scheduler = quor_kernel_lock(); };
  Boot(
      [] {
        auto note = [](int32_t result) {
          results.push_back(result);
          states.push_back(xTaskGetSchedulerState());
        };
        note(quor_kernel_lock());            // suspends
        note(quor_kernel_lock());            // already suspended
        note(quor_kernel_restore_lock(1));   // stays suspended
        note(quor_kernel_restore_lock(0));   // runs again
        note(quor_kernel_restore_lock(0));   // already running
        note(quor_kernel_restore_lock(7));
      },
      options);
  RunToEnd();

  EXPECT_EQ(before_scheduler, -1);
  EXPECT_EQ(results, (std::vector<int32_t>{0, 1, 1, 0, 0, -1}));
  EXPECT_EQ(states, (std::vector<BaseType_t>{taskSCHEDULER_SUSPENDED, taskSCHEDULER_SUSPENDED,
                                             taskSCHEDULER_SUSPENDED, taskSCHEDULER_RUNNING,
                                             taskSCHEDULER_RUNNING, taskSCHEDULER_RUNNING}));
}

TEST(QuorKernelTest, IrqOrMaskedIsTrueInInterruptsAndForMaskedThreadsOnly) {
  static bool before_scheduler_masked = true, thread = true, thread_masked = false, isr = false;
  BootOptions options;
  // Interrupts are masked here, yet the result must be false because the scheduler has not
  // started; the saved PRIMASK puts back the earlier state instead of unmasking regardless.
  options.before_scheduler = [] {
    const uint32_t primask = __get_PRIMASK();
    __disable_irq();
    before_scheduler_masked = quor_kernel_is_irq_or_masked();
    if (!primask) __enable_irq();
  };
  auto& machine = Boot(
      [] {
        thread = quor_kernel_is_irq_or_masked();
        __disable_irq();
        thread_masked = quor_kernel_is_irq_or_masked();
        __enable_irq();
        // Blocking instead of returning keeps the scheduler running after the checks, leaving room
        // for the interrupt set up with IsrAt.
        quor_delay_tick(10);
      },
      options);
  // IPSR is nonzero inside the handler, so this is true without PRIMASK being read.
  IsrAt(machine, 5, [] { isr = quor_kernel_is_irq_or_masked(); });
  RunToEnd();

  EXPECT_FALSE(before_scheduler_masked);
  EXPECT_FALSE(thread);
  EXPECT_TRUE(thread_masked);
  EXPECT_TRUE(isr);
}

TEST(QuorKernelTest, CriticalSectionTakesTheStepThatFitsTheContext) {
  struct Observation {
    __QuorCriticalInfo info;
    uint32_t primask_inside, basepri_inside, primask_after, basepri_after;
  };
  static Observation before_scheduler, in_thread, in_isr;
  // Records PRIMASK and BASEPRI inside and after one enter and exit pair; a static closure so the
  // capture-less context lambdas can call it.
  static auto observe = [](Observation& o) {
    o.info = __quor_critical_enter();
    o.primask_inside = __get_PRIMASK();
    o.basepri_inside = __get_BASEPRI();
    __quor_critical_exit(o.info);
    o.primask_after = __get_PRIMASK();
    o.basepri_after = __get_BASEPRI();
  };
  BootOptions options;
  options.before_scheduler = [] { observe(before_scheduler); };
  auto& machine = Boot(
      [] {
        observe(in_thread);
        quor_delay_tick(10);
      },
      options);
  IsrAt(machine, 5, [] { observe(in_isr); });
  RunToEnd();

  EXPECT_FALSE(before_scheduler.info.from_isr);
  EXPECT_FALSE(before_scheduler.info.kernel_running);
  // Before the scheduler the section sets PRIMASK; it was 0 on entry, so isrm holds 0 and the exit
  // enables interrupts again.
  EXPECT_EQ(before_scheduler.primask_inside, 1u);
  EXPECT_EQ(before_scheduler.primask_after, 0u);

  EXPECT_FALSE(in_thread.info.from_isr);
  EXPECT_TRUE(in_thread.info.kernel_running);
  // In a thread the kernel's own critical section is used, and leaving it must clear both masks.
  EXPECT_EQ(in_thread.primask_after, 0u);
  EXPECT_EQ(in_thread.basepri_after, 0u);

  EXPECT_TRUE(in_isr.info.from_isr);
  // The interrupt began with nothing masked, so the saved mask is 0 and the exit lowers BASEPRI
  // back to 0.
  EXPECT_EQ(in_isr.info.isrm, 0u);
  // From an interrupt the section masks by priority: BASEPRI rises to the kernel's syscall ceiling
  // instead of PRIMASK being set.
  EXPECT_EQ(in_isr.basepri_inside, static_cast<uint32_t>(configMAX_SYSCALL_INTERRUPT_PRIORITY));
  EXPECT_EQ(in_isr.basepri_after, 0u);
}

TEST(QuorKernelTest, CriticalSectionsNestBeforeTheScheduler) {
  static uint32_t after_inner_exit = 0, after_outer_exit = 1;
  BootOptions options;
  options.before_scheduler = [] {
    // Outer saves isrm 0 and disables interrupts; inner finds PRIMASK 1 and saves that, so its
    // exit leaves interrupts off and only the outer exit turns them back on.
    const __QuorCriticalInfo outer = __quor_critical_enter();
    const __QuorCriticalInfo inner = __quor_critical_enter();
    __quor_critical_exit(inner);
    after_inner_exit = __get_PRIMASK();
    __quor_critical_exit(outer);
    after_outer_exit = __get_PRIMASK();
  };
  Boot([] {}, options);
  RunToEnd();

  EXPECT_EQ(after_inner_exit, 1u) << "the inner exit re-enabled interrupts";
  EXPECT_EQ(after_outer_exit, 0u);
}

TEST(QuorKernelTest, DelayOfOneMillisecondBlocksTwoTicksAndZeroOnlyYields) {
  static uint32_t one_ms = 0, zero_ms = 0, ten_ticks = 0;
  static std::vector<std::string> order;
  Boot([] {
    // Same priority as this thread: it runs only when this one gives up the CPU.
    QuorThread* other = quor_thread_alloc_ex(
        "Other", 1024,
        [](void*) -> int32_t {
          order.push_back("other");
          return 0;
        },
        nullptr);
    quor_thread_start(other);
    uint32_t start = quor_get_tick();
    // With the scheduler running, zero milliseconds gets no extra tick and becomes
    // quor_delay_tick(0), a yield: the same-priority Other thread runs first, so the order is
    // other then test and no tick passes.
    quor_delay_ms(0);
    order.push_back("test");
    zero_ms = quor_get_tick() - start;

    start = quor_get_tick();
    // One millisecond gets one more tick for the partly spent current one, so two ticks pass;
    // quor_delay_tick adds nothing, so ten stay ten.
    quor_delay_ms(1);
    one_ms = quor_get_tick() - start;

    start = quor_get_tick();
    quor_delay_tick(10);
    ten_ticks = quor_get_tick() - start;
    quor_thread_join(other);
    quor_thread_free(other);
  });
  RunToEnd();

  EXPECT_EQ(order, (std::vector<std::string>{"other", "test"}));
  EXPECT_EQ(zero_ms, 0u);
  EXPECT_EQ(one_ms, 2u);
  EXPECT_EQ(ten_ticks, 10u);
}

TEST(QuorKernelTest, DelayInAnInterruptOrBeforeTheSchedulerBusyWaits) {
  static uint64_t isr_waited = 0, main_waited = 0;
  BootOptions options;
  options.before_scheduler = [] {
    const uint64_t start = sim::Machine::instance().now_ns();
    // Before the scheduler quor_delay_ms calls quor_delay_us(1000) once per millisecond, so three
    // calls busy-wait at least 3 ms of simulated time; the upper bound of 4 ms catches overshoot.
    quor_delay_ms(3);
    main_waited = sim::Machine::instance().now_ns() - start;
  };
  auto& machine = Boot([] { quor_delay_tick(20); }, options);
  // In an interrupt quor_kernel_is_irq_or_masked is true, so the same busy-wait runs, here for 2
  // ms.
  IsrAt(machine, 5, [] {
    const uint64_t start = sim::Machine::instance().now_ns();
    quor_delay_ms(2);
    isr_waited = sim::Machine::instance().now_ns() - start;
  });
  RunToEnd();

  EXPECT_GE(main_waited, 3 * sim::kMs);
  EXPECT_LT(main_waited, 4 * sim::kMs);
  EXPECT_GE(isr_waited, 2 * sim::kMs);
  EXPECT_LT(isr_waited, 3 * sim::kMs);
}

}  // namespace

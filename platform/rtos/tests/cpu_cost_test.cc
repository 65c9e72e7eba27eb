// Firmware code takes virtual time: the blocks it runs are charged where interrupts can be
// taken, an interrupt that falls due meanwhile is taken then, the kernel's run-time statistics
// see the work, and handler blocks count as handler time.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cmsis/cortex_m4.h"
#include "kernel_fixture.h"
#include "sim/nvic.h"

uint32_t cpu_cost_work(uint32_t iterations);

namespace {

using talovar_test::Boot;
using talovar_test::BootStage;
using talovar_test::SpawnTask;

constexpr int kIrq = 5;

// The virtual time `blocks` blocks cost in this build, in ns.
uint64_t cost_ns(const sim::Machine& m, uint64_t blocks) {
  return blocks * m.cpu_millicycles_per_block() * 50 / 9000;
}

struct Sample {
  uint64_t time;
  uint64_t blocks;
};
Sample sample(const sim::Machine& m) { return {m.now_ns(), m.cpu_blocks()}; }

TEST(CpuCostTest, WorkTakesItsCalibratedTimeAndNoneWithTheCostOff) {
  if (sim::build_millicycles_per_block() == 0) GTEST_SKIP() << "this build does not count blocks";
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "cost on" : "cost off");
    const pid_t pid = fork();
    if (pid == 0) {
      static Sample before, after;
      auto& m = Boot<BootStage::Kernel>([] {
        SpawnTask("worker", 5, [] {
          auto& machine = sim::Machine::instance();
          taskENTER_CRITICAL();
          taskEXIT_CRITICAL();  // charges what came before
          before = sample(machine);
          cpu_cost_work(100000);
          taskENTER_CRITICAL();
          taskEXIT_CRITICAL();
          after = sample(machine);
        });
      }, {.machine = sim::MachineOptions{.cpu_cost = on}});
      m.run_for(sim::kSec);
      const uint64_t blocks = after.blocks - before.blocks;
      const uint64_t elapsed = after.time - before.time;
      bool ok;
      if (on) {
        // 100,000 iterations are at least 100,000 blocks; the time is theirs to the ns.
        const uint64_t expected = cost_ns(m, blocks);
        ok = blocks >= 100000 && elapsed + 1 >= expected && elapsed <= expected + 1;
        if (!ok) std::fprintf(stderr, "blocks %llu elapsed %llu expected %llu\n",
                              (unsigned long long)blocks, (unsigned long long)elapsed,
                              (unsigned long long)expected);
      } else {
        ok = blocks == 0 && elapsed == 0;
      }
      _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

// An interrupt that falls due in the middle of long work is taken at the next point where the
// CPU could take it, with the clock at or past its due time, and time keeps its order.
TEST(CpuCostTest, AnInterruptDueDuringWorkIsTakenAtTheNextChargePoint) {
  if (sim::build_millicycles_per_block() == 0) GTEST_SKIP() << "this build does not count blocks";
  static uint64_t due = 0, taken_at = 0, work_end = 0;
  auto& m = Boot<BootStage::Kernel>([] {
    NVIC_SetVector(kIrq, [] { taken_at = sim::Machine::instance().now_ns(); });
    NVIC_SetPriority(kIrq, 10);
    NVIC_EnableIRQ(kIrq);
    SpawnTask("worker", 5, [] {
      auto& machine = sim::Machine::instance();
      due = machine.now_ns() + 50 * sim::kUs;
      machine.schedule(due, [] { NVIC_SetPendingIRQ(kIrq); });
      cpu_cost_work(200000);  // far longer than 50 us of Cortex-M4 time
      EXPECT_EQ(taken_at, 0u) << "nothing may interrupt code between two charge points";
      taskENTER_CRITICAL();
      taskEXIT_CRITICAL();
      work_end = machine.now_ns();
    });
  });
  m.run_for(sim::kSec);
  ASSERT_NE(taken_at, 0u);
  EXPECT_GE(taken_at, due);
  EXPECT_LE(taken_at, work_end);
}

// The kernel's run-time statistics (what top shows) see a busy task's share of the CPU, and
// work inside a handler is handler time, not the interrupted task's.
TEST(CpuCostTest, RunTimeStatisticsSeeTheWorkAndHandlersTheirs) {
  if (sim::build_millicycles_per_block() == 0) GTEST_SKIP() << "this build does not count blocks";
  static uint32_t busy_share_pct = 0;
  static uint64_t isr_time_after = 0, isr_time_before = 0;
  auto& m = Boot<BootStage::Kernel>([] {
    NVIC_SetVector(kIrq, [] { cpu_cost_work(20000); });
    NVIC_SetPriority(kIrq, 10);
    NVIC_EnableIRQ(kIrq);
    SpawnTask("busy", 5, [] {
      for (int round = 0; round < 100; ++round) {
        cpu_cost_work(2000);
        vTaskDelay(1);
      }
      TaskStatus_t tasks[8];
      uint32_t total = 0;
      const UBaseType_t n = uxTaskGetSystemState(tasks, 8, &total);
      for (UBaseType_t i = 0; i < n; ++i) {
        if (std::string(tasks[i].pcTaskName) == "busy" && total != 0) {
          busy_share_pct = static_cast<uint32_t>(100ull * tasks[i].ulRunTimeCounter / total);
        }
      }
      isr_time_before = sim::Machine::instance().nvic().time_in_handlers();
      NVIC_SetPendingIRQ(kIrq);
      isr_time_after = sim::Machine::instance().nvic().time_in_handlers();
    });
  });
  m.run_for(sim::kSec);
  EXPECT_GE(busy_share_pct, 1u) << "a task that works has a share of the CPU";
  EXPECT_LT(busy_share_pct, 100u) << "it sleeps a tick each round";
  EXPECT_GE(isr_time_after - isr_time_before, cost_ns(m, 20000) * 9 / 10);
}

}  // namespace

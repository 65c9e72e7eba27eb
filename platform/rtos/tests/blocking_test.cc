// Time-outs, event groups, stream buffers, mutexes and timers.
#include <gtest/gtest.h>

#include "cmsis/cortex_m4.h"
#include "kernel_fixture.h"

namespace {

using talovar_test::Boot;
using talovar_test::BootStage;
using kernel_test::events;
using kernel_test::note;
using kernel_test::note_at;
using talovar_test::SpawnTask;

using Strings = std::vector<std::string>;

// Each time-out counts from the tick its call was made: the delay ends at 3, the take at 3+10=13,
// the notify wait at 13+7=20, and delay-until from 20 by 5 ends at 25.
TEST(Kernel, TimeOutsAreExactInTicks) {
  static StaticSemaphore_t buffer;
  static SemaphoreHandle_t s;
  auto& m = Boot<BootStage::Kernel>([] {
    s = xSemaphoreCreateBinaryStatic(&buffer);
    SpawnTask("waiter", 5, [] {
      vTaskDelay(3);
      note_at("delay 3");
      EXPECT_EQ(xSemaphoreTake(s, 10), pdFALSE);
      note_at("take timed out");
      // Nothing notifies index 0, so the take times out and returns the count, zero.
      EXPECT_EQ(ulTaskNotifyTakeIndexed(0, pdTRUE, 7), 0u);
      note_at("notify timed out");
      TickType_t wake = xTaskGetTickCount();
      xTaskDelayUntil(&wake, 5);
      note_at("delay until");
    });
  });
  m.run_for(sim::kSec);
  EXPECT_EQ(events(), (Strings{"delay 3@3", "take timed out@13", "notify timed out@20", "delay until@25"}));
}

// Both waiters outrank the setter, so they report at tick 2 before it resumes. Each reports the
// bits as they were when it was satisfied, 3, even though "all" then clears them.
TEST(Kernel, EventGroupWaitsForAnyOrAllWithAndWithoutClearing) {
  static StaticEventGroup_t buffer;
  static EventGroupHandle_t g;
  auto& m = Boot<BootStage::Kernel>([] {
    g = xEventGroupCreateStatic(&buffer);
    SpawnTask("all", 6, [] {
      const EventBits_t seen = xEventGroupWaitBits(g, 0x3, pdTRUE, pdTRUE, portMAX_DELAY);
      note_at("all " + std::to_string(seen));
    });
    SpawnTask("any", 5, [] {
      // Waits for 0x2 or 0x4 without clearing, so only "all"'s clear of 0x3 leaves the group at 0.
      const EventBits_t seen = xEventGroupWaitBits(g, 0x6, pdFALSE, pdFALSE, portMAX_DELAY);
      note_at("any " + std::to_string(seen));
    });
    SpawnTask("setter", 4, [] {
      vTaskDelay(1);
      xEventGroupSetBits(g, 0x1);  // satisfies nobody yet
      note_at("bits " + std::to_string(xEventGroupGetBits(g)));
      vTaskDelay(1);
      xEventGroupSetBits(g, 0x2);  // both wake; "all" clears 0x3, "any" clears nothing
      note_at("bits " + std::to_string(xEventGroupGetBits(g)));
      // 0x4 is never set, so this waits 5 ticks and returns the bits then, 0.
      EXPECT_EQ(xEventGroupWaitBits(g, 0x4, pdTRUE, pdFALSE, 5), 0u) << "timed out, nothing set";
      // The clear returns the bits as they were before clearing, 0 here.
      EXPECT_EQ(xEventGroupClearBits(g, 0x1), 0u);
    });
  });
  m.run_for(sim::kSec);
  EXPECT_EQ(events(), (Strings{"bits 1@1", "all 3@2", "any 3@2", "bits 0@2"}));
}

TEST(Kernel, StreamBufferWakesTheReaderAtTheTriggerLevel) {
  static StaticStreamBuffer_t buffer;
  static uint8_t storage[17];
  static StreamBufferHandle_t sb;
  auto& m = Boot<BootStage::Kernel>([] {
    // Trigger level 4: the reader, blocked first, wakes only on the fourth byte at tick 3. Being
    // more urgent, it reads "abcd" before the writer notes "d".
    sb = xStreamBufferCreateStatic(sizeof storage, 4, storage, &buffer);
    SpawnTask("reader", 6, [] {
      char data[16] = {};
      const size_t n = xStreamBufferReceive(sb, data, sizeof data, portMAX_DELAY);
      note_at("read " + std::string(data, n));
    });
    SpawnTask("writer", 5, [] {
      for (const char* chunk : {"a", "b", "c", "d", "e"}) {
        xStreamBufferSend(sb, chunk, 1, 0);
        note_at(chunk);
        vTaskDelay(1);
      }
      // The reader took four bytes, so only "e" is left.
      EXPECT_EQ(xStreamBufferBytesAvailable(sb), 1u);
      EXPECT_EQ(xStreamBufferSpacesAvailable(sb), 15u) << "a buffer of length 17 holds 16 bytes";
    });
  });
  m.run_for(sim::kSec);
  EXPECT_EQ(events(), (Strings{"a@0", "b@1", "c@2", "read abcd@3", "d@3", "e@4"}));
}

TEST(Kernel, RecursiveMutexIsReleasedByItsLastGive) {
  static StaticSemaphore_t buffer;
  static SemaphoreHandle_t m_;
  auto& m = Boot<BootStage::Kernel>([] {
    m_ = xSemaphoreCreateRecursiveMutexStatic(&buffer);
    SpawnTask("owner", 5, [] {
      EXPECT_EQ(xSemaphoreTakeRecursive(m_, 0), pdTRUE);
      EXPECT_EQ(xSemaphoreTakeRecursive(m_, 0), pdTRUE);
      // The mutex was taken twice, so the first give at tick 2 only drops the count and "other"
      // keeps waiting.
      vTaskDelay(2);
      xSemaphoreGiveRecursive(m_);
      note_at("first give");
      vTaskDelay(2);
      xSemaphoreGiveRecursive(m_);
      note_at("second give");
      EXPECT_EQ(xSemaphoreGiveRecursive(m_), pdFALSE) << "no longer the holder";
    });
    SpawnTask("other", 5, [] {
      vTaskDelay(1);
      // At tick 1 the owner holds the mutex, so a plain give from another task fails.
      EXPECT_EQ(xSemaphoreGive(m_), pdFALSE) << "only the holder may give";
      xSemaphoreTakeRecursive(m_, portMAX_DELAY);
      note_at("other took");
    });
  });
  m.run_for(sim::kSec);
  // Equal priorities: the waiter gets the mutex but runs only when the owner blocks or yields.
  EXPECT_EQ(events(), (Strings{"first give@2", "second give@4", "other took@4"}));
}

TEST(Kernel, MutexHolderInheritsThePriorityOfItsWaiter) {
  static StaticSemaphore_t buffer;
  static SemaphoreHandle_t mutex;
  auto& m = Boot<BootStage::Kernel>([] {
    mutex = xSemaphoreCreateMutexStatic(&buffer);
    SpawnTask("low", 3, [] {
      xSemaphoreTake(mutex, portMAX_DELAY);
      // At tick 1, "high" blocks on the mutex and lifts "low" to 7. At tick 2, "medium" becomes
      // ready but "low" still outranks it.
      vTaskDelay(2);  // high and medium become ready meanwhile
      note_at("low works at " + std::to_string(uxTaskPriorityGet(nullptr)));
      for (int i = 0; i < 10; ++i) cortex_busy_wait_poll();
      // The give drops "low" back to 3 and readies "high", which runs at once, before "medium" and
      // before "low" notes again.
      xSemaphoreGive(mutex);
      note_at("low back at " + std::to_string(uxTaskPriorityGet(nullptr)));
    });
    SpawnTask("high", 7, [] {
      vTaskDelay(1);
      xSemaphoreTake(mutex, portMAX_DELAY);
      note_at("high took");
      xSemaphoreGive(mutex);
    });
    SpawnTask("medium", 5, [] {
      vTaskDelay(2);
      note_at("medium runs");
    });
  });
  m.run_for(sim::kSec);
  // Without inheritance, medium would run before low releases the mutex. Once released, low is
  // back at its own priority and medium runs before it.
  EXPECT_EQ(events(), (Strings{"low works at 7@2", "high took@2", "medium runs@2", "low back at 3@2"}));
}

TEST(Kernel, TimersAndPendedCallsRunInRequestOrder) {
  static StaticTimer_t buffers[3];
  static TimerHandle_t timers[3];
  auto& m = Boot<BootStage::Kernel>([] {
    for (int i = 0; i < 3; ++i) {
      timers[i] = xTimerCreateStatic("t", 5, pdFALSE, reinterpret_cast<void*>(static_cast<intptr_t>(i)),
                                     [](TimerHandle_t t) {
                                       note_at("timer " + std::to_string(reinterpret_cast<intptr_t>(pvTimerGetTimerID(t))));
                                     },
                                     &buffers[i]);
    }
    SpawnTask("user", 5, [] {
      // Every request shares one queue, so both pended calls run at tick 0 in order. Timers 2 and
      // 0, started at 0 with period 5, fire at 5 in start order, while timer 1 is restarted at 2
      // with period 10.
      xTimerStart(timers[2], portMAX_DELAY);
      xTimerPendFunctionCall([](void*, uint32_t v) { note_at("pended " + std::to_string(v)); }, nullptr, 1, portMAX_DELAY);
      xTimerStart(timers[0], portMAX_DELAY);
      xTimerStart(timers[1], portMAX_DELAY);
      xTimerPendFunctionCall([](void*, uint32_t v) { note_at("pended " + std::to_string(v)); }, nullptr, 2, portMAX_DELAY);
      vTaskDelay(2);
      xTimerChangePeriod(timers[1], 10, portMAX_DELAY);  // restarts it from now: due at 12
    });
  });
  m.run_for(sim::kSec);
  EXPECT_EQ(events(), (Strings{"pended 1@0", "pended 2@0", "timer 2@5", "timer 0@5", "timer 1@12"}));
}

// Period 10 from tick 0 gives expiries at 10, 20 and 30; the run of 35 ms ends before 40.
TEST(Kernel, AutoReloadTimerKeepsItsPeriod) {
  static StaticTimer_t buffer;
  auto& m = Boot<BootStage::Kernel>([] {
    TimerHandle_t t = xTimerCreateStatic("p", 10, pdTRUE, nullptr, [](TimerHandle_t) { note_at("tick"); }, &buffer);
    xTimerStart(t, 0);
  });
  m.run_for(35 * sim::kMs);
  EXPECT_EQ(events(), (Strings{"tick@10", "tick@20", "tick@30"}));
}

// The give readies "urgent" while the scheduler is suspended, so the switch waits until
// xTaskResumeAll.
TEST(Kernel, SchedulerSuspensionDefersTheSwitch) {
  static StaticSemaphore_t buffer;
  static SemaphoreHandle_t s;
  auto& m = Boot<BootStage::Kernel>([] {
    s = xSemaphoreCreateBinaryStatic(&buffer);
    SpawnTask("urgent", 7, [] {
      xSemaphoreTake(s, portMAX_DELAY);
      note("urgent");
    });
    SpawnTask("worker", 5, [] {
      vTaskSuspendAll();
      xSemaphoreGive(s);
      note("still suspended");
      // Resuming performs the deferred switch, so "urgent" notes before this task continues, and
      // pdTRUE reports that the switch took place.
      EXPECT_EQ(xTaskResumeAll(), pdTRUE);
      note("resumed");
    });
  });
  m.run_for(sim::kMs);
  EXPECT_EQ(events(), (Strings{"still suspended", "urgent", "resumed"}));
}

TEST(Kernel, CriticalSectionHoldsInterruptsBackUntilItEnds) {
  static const int kIrq = 7;
  auto& m = Boot<BootStage::Kernel>([] {
    // On Cortex-M, IPSR holds the exception number, which for external interrupt n is n + 16.
    NVIC_SetVector(kIrq, [] { note(__get_IPSR() == kIrq + 16 ? "irq" : "irq in wrong context"); });
    NVIC_SetPriority(kIrq, 10);
    NVIC_EnableIRQ(kIrq);
    SpawnTask("worker", 5, [] {
      taskENTER_CRITICAL();
      // At priority 10 the pended interrupt is held back by the critical section and runs when it
      // ends, between the two notes.
      NVIC_SetPendingIRQ(kIrq);
      note("in critical");
      taskEXIT_CRITICAL();
      note("after critical");
      // An interrupt above the kernel's limit is not held back.
      NVIC_SetPriority(kIrq, 2);
      const uint32_t saved = taskENTER_CRITICAL_FROM_ISR();
      // Not held back, so the handler runs at once and its note comes before the one inside the
      // section.
      NVIC_SetPendingIRQ(kIrq);
      note("masked by basepri only");
      taskEXIT_CRITICAL_FROM_ISR(saved);
    });
  });
  m.run_for(sim::kMs);
  EXPECT_EQ(events(), (Strings{"in critical", "irq", "after critical", "irq", "masked by basepri only"}));
}

TEST(Kernel, DeadlockReportNamesBlockedTasksAndTheirObjects) {
  static StaticQueue_t buffer;
  static uint8_t storage[4];
  auto& m = Boot<BootStage::Kernel>([] {
    QueueHandle_t q = xQueueCreateStatic(4, 1, storage, &buffer);
    vQueueAddToRegistry(q, "requests");
    SpawnTask("server", 5, [q] {
      char c;
      xQueueReceive(q, &c, portMAX_DELAY);
    });
  });
  // The server waits on an empty queue and the timer service waits for commands with no timers
  // active, so no task can run again and the machine stops as deadlocked.
  EXPECT_EQ(m.run_for(sim::kSec), sim::StopReason::Deadlock);
  EXPECT_LT(m.now_ns(), sim::kMs) << "detected at once, not at the end of the run";
  const std::string& report = m.stop_report();
  EXPECT_NE(report.find("task \"server\" priority 5: blocked on queue receive requests"), std::string::npos) << report;
  // The timer service task appears too, blocked on its command queue under the name timers.cpp
  // registers for it.
  EXPECT_NE(report.find("task \"TimersSrv\" priority 30: blocked on queue receive TmrQ"), std::string::npos) << report;
}

}  // namespace

// A give, put, set or notify that readies a more urgent task switches to it at once, from a
// thread and on the way out of an interrupt.
#include <gtest/gtest.h>

#include "cmsis/cortex_m4.h"
#include "kernel_fixture.h"

namespace {

using talovar_test::Boot;
using talovar_test::BootStage;
using kernel_test::events;
using kernel_test::note;
using talovar_test::SpawnTask;

using Strings = std::vector<std::string>;

// One way of waking a waiting task: `wait` blocks the urgent task, `signal` wakes it.
struct Wakeup {
  const char* name;
  std::function<void()> create;
  std::function<void()> wait;
  std::function<void(BaseType_t* woken)> signal;  // woken == null: from a thread
};

StaticSemaphore_t sem_buffer;
SemaphoreHandle_t sem;
StaticQueue_t queue_buffer;
uint8_t queue_storage[4 * sizeof(int)];
QueueHandle_t queue;
StaticEventGroup_t group_buffer;
EventGroupHandle_t group;
StaticStreamBuffer_t stream_buffer;
uint8_t stream_storage[16];
StreamBufferHandle_t stream;
TaskHandle_t urgent;

std::vector<Wakeup> wakeups() {
  return {
      {"semaphore", [] { sem = xSemaphoreCreateBinaryStatic(&sem_buffer); },
       [] { xSemaphoreTake(sem, portMAX_DELAY); },
       [](BaseType_t* w) { w ? xSemaphoreGiveFromISR(sem, w) : xSemaphoreGive(sem); }},
      {"queue", [] { queue = xQueueCreateStatic(4, sizeof(int), queue_storage, &queue_buffer); },
       [] { int v; xQueueReceive(queue, &v, portMAX_DELAY); },
       [](BaseType_t* w) { int v = 1; w ? xQueueSendToBackFromISR(queue, &v, w) : xQueueSendToBack(queue, &v, 0); }},
      {"notify", [] {},
       [] { xTaskNotifyWaitIndexed(1, 0, ~0u, nullptr, portMAX_DELAY); },
       [](BaseType_t* w) { w ? xTaskNotifyIndexedFromISR(urgent, 1, 1, eSetBits, w) : xTaskNotifyIndexed(urgent, 1, 1, eSetBits); }},
      {"event group", [] { group = xEventGroupCreateStatic(&group_buffer); },
       [] { xEventGroupWaitBits(group, 1, pdTRUE, pdFALSE, portMAX_DELAY); },
       // From an interrupt the set is deferred to the timer service task, which outranks both.
       [](BaseType_t* w) { w ? xEventGroupSetBitsFromISR(group, 1, w) : xEventGroupSetBits(group, 1); }},
      {"stream buffer", [] { stream = xStreamBufferCreateStatic(16, 1, stream_storage, &stream_buffer); },
       [] { char c; xStreamBufferReceive(stream, &c, 1, portMAX_DELAY); },
       [](BaseType_t* w) { w ? xStreamBufferSendFromISR(stream, "x", 1, w) : xStreamBufferSend(stream, "x", 1, 0); }},
  };
}

class Preemption : public ::testing::TestWithParam<int> {};

TEST_P(Preemption, FromThreadSwitchesAtOnce) {
  const Wakeup w = wakeups()[GetParam()];
  auto& m = Boot<BootStage::Kernel>([w] {
    w.create();
    urgent = SpawnTask("urgent", 10, [w] {
      w.wait();
      note("urgent woke");
    });
    SpawnTask("worker", 5, [w] {
      note("before signal");
      w.signal(nullptr);
      note("after signal");
    });
  });
  m.run_for(10 * sim::kMs);
  EXPECT_EQ(events(), (Strings{"before signal", "urgent woke", "after signal"})) << w.name;
}

TEST_P(Preemption, FromInterruptSwitchesOnExit) {
  const Wakeup w = wakeups()[GetParam()];
  auto& m = Boot<BootStage::Kernel>([w] {
    w.create();
    urgent = SpawnTask("urgent", 10, [w] {
      w.wait();
      note("urgent woke");
    });
    SpawnTask("worker", 5, [] {
      note("worker busy");
      // Busy-wait so the interrupt lands while this task runs.
      for (int i = 0; i < 100; ++i) cortex_busy_wait_poll();
      note("worker done");
    });
  });
  m.run_in_isr([w] {
    BaseType_t woken = pdFALSE;
    note("isr");
    w.signal(&woken);
    EXPECT_EQ(woken, pdTRUE) << "the urgent task was woken";
    portYIELD_FROM_ISR(woken);
    note("isr end");
  }, 20 * sim::kUs);
  m.run_for(10 * sim::kMs);
  EXPECT_EQ(events(), (Strings{"worker busy", "isr", "isr end", "urgent woke", "worker done"})) << w.name;
}

INSTANTIATE_TEST_SUITE_P(Kernel, Preemption, ::testing::Range(0, 5),
                         [](const auto& info) {
                           std::string n = wakeups()[info.param].name;
                           for (auto& c : n) if (c == ' ') c = '_';
                           return n;
                         });

TEST(Kernel, EqualPrioritiesAreServedInArrivalOrder) {
  static StaticSemaphore_t buffer;
  static SemaphoreHandle_t s;
  auto& m = Boot<BootStage::Kernel>([] {
    s = xSemaphoreCreateCountingStatic(3, 0, &buffer);
    for (const char* name : {"a", "b", "c"}) {
      SpawnTask(name, 5, [name] {
        xSemaphoreTake(s, portMAX_DELAY);
        note(name);
      });
    }
    SpawnTask("giver", 4, [] {
      for (int i = 0; i < 3; ++i) xSemaphoreGive(s);
    });
  });
  m.run_for(sim::kMs);
  EXPECT_EQ(events(), (Strings{"a", "b", "c"}));
}

TEST(Kernel, YieldRotatesAmongEqualPriorities) {
  auto& m = Boot<BootStage::Kernel>([] {
    for (const char* name : {"a", "b"}) {
      SpawnTask(name, 5, [name] {
        for (int i = 0; i < 2; ++i) {
          note(name);
          taskYIELD();
        }
      });
    }
  });
  m.run_for(sim::kMs);
  EXPECT_EQ(events(), (Strings{"a", "b", "a", "b"}));
}

TEST(Kernel, BusyTasksOfEqualPriorityShareTheCpuAtTicks) {
  auto& m = Boot<BootStage::Kernel>([] {
    for (const char* name : {"a", "b"}) {
      SpawnTask(name, 5, [name] {
        TickType_t last = xTaskGetTickCount();
        while (xTaskGetTickCount() < 3) {
          cortex_busy_wait_poll();
          if (xTaskGetTickCount() != last) {
            last = xTaskGetTickCount();
            kernel_test::note_at(name);
          }
        }
      });
    }
  });
  m.run_for(5 * sim::kMs);
  // Each tick boundary hands the CPU to the other task before the running one sees the new tick:
  // a runs in [0, 1) ms, b in [1, 2), a in [2, 3), b at 3 and a at 3.
  EXPECT_EQ(events(), (Strings{"a@2", "b@3", "a@3"}));
}

}  // namespace

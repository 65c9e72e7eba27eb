// Same seed and inputs give the same trace; a different seed gives another.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cmsis/cortex_m4.h"
#include "kernel_fixture.h"

namespace {

using talovar_test::Boot;
using talovar_test::BootStage;

constexpr int kIrq = 3;

// A device that interrupts at random intervals drawn from the machine's seeded source.
class NoisyDevice final : public sim::DeviceModel {
 public:
  const char* name() const override { return "noisy"; }
  uint64_t next_event() const override { return next_; }
  void on_event(uint64_t now) override {
    // The next interrupt lands between 100 us and 100 us + 3 ms after this one, drawn from the
    // seeded source, so the seed decides every interrupt time.
    next_ = now + 100 * sim::kUs + sim::Machine::instance().random() % (3 * sim::kMs);
    NVIC_SetPendingIRQ(kIrq);
  }

 private:
  // The first interrupt is due at 1 ms.
  uint64_t next_ = sim::kMs;
};

StaticSemaphore_t sem_buffer;
SemaphoreHandle_t sem;
StaticQueue_t queue_buffer;
uint8_t queue_storage[8 * sizeof(uint32_t)];
QueueHandle_t queue;

// Runs a busy scenario in a fresh process and returns its trace.
std::string trace_of_run(uint64_t seed) {
  // Each run forks so that every seed starts from a fresh kernel and machine. The child sends its
  // trace back through the pipe.
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    auto& m = Boot<BootStage::Kernel>([] {
      sem = xSemaphoreCreateCountingStatic(100, 0, &sem_buffer);
      queue = xQueueCreateStatic(8, sizeof(uint32_t), queue_storage, &queue_buffer);
      // Each interrupt gives the semaphore and switches to "consumer" on exit if it was woken.
      NVIC_SetVector(kIrq, [] {
        BaseType_t woken = pdFALSE;
        xSemaphoreGiveFromISR(sem, &woken);
        portYIELD_FROM_ISR(woken);
      });
      NVIC_SetPriority(kIrq, 10);
      NVIC_EnableIRQ(kIrq);
      talovar_test::SpawnTask("consumer", 6, [] {
        for (;;) {
          xSemaphoreTake(sem, portMAX_DELAY);
          const uint32_t v = xTaskGetTickCount();
          xQueueSendToBack(queue, &v, 5);
        }
      });
      talovar_test::SpawnTask("logger", 5, [] {
        for (;;) {
          uint32_t v;
          if (xQueueReceive(queue, &v, 7) == pdFALSE) vTaskDelay(1);
        }
      });
      // Two low-priority busy tasks add load, so interrupts land in varied places.
      for (const char* name : {"spin a", "spin b"}) {
        talovar_test::SpawnTask(name, 4, [] {
          for (;;) {
            for (int i = 0; i < 50; ++i) cortex_busy_wait_poll();
            vTaskDelay(2);
          }
        });
      }
    }, {.machine = sim::MachineOptions{.seed = seed, .trace = true}});
    static NoisyDevice noisy;
    m.add_device(&noisy);
    m.run_for(200 * sim::kMs);
    std::string all;
    for (const auto& line : m.trace_lines()) all += line + "\n";
    const ssize_t written = write(fds[1], all.data(), all.size());
    _exit(written == static_cast<ssize_t>(all.size()) ? 0 : 1);
  }
  // The parent closes its own write end so that read sees end-of-file once the child exits.
  close(fds[1]);
  std::string out;
  char buf[65536];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return out;
}

TEST(Machine, SameSeedGivesTheSameTrace) {
  const std::string first = trace_of_run(7);
  const std::string second = trace_of_run(7);
  EXPECT_GT(first.size(), 10000u) << "the scenario is busy";
  EXPECT_EQ(first, second);
  // Another seed moves the interrupts, so its trace differs.
  EXPECT_NE(first, trace_of_run(8));
}

}  // namespace

// Speed of the simulated machine and its kernel. One machine per process, so every benchmark
// runs once per process (scripts/bench starts one process per benchmark) and reports its figure
// as a counter.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

#include "rtos/freertos.h"
#include "sim/machine.h"

namespace {

struct TaskMemory {
  StaticTask_t tcb;
  StackType_t stack[512];
};

TaskHandle_t spawn(const char* name, UBaseType_t priority, TaskFunction_t body, void* arg = nullptr) {
  auto* memory = new TaskMemory();
  return xTaskCreateStatic(body, name, 512, arg, priority, memory->stack, &memory->tcb);
}

double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double wall_seconds(const std::function<void()>& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The bare kernel, no firmware: one task wakes every 5 s, one every 100 ms; an hour of device life.
void kernel_sim_speed(benchmark::State& state) {
  auto& m = sim::Machine::create();
  m.boot([] {
    spawn("slow", 5, [](void*) { for (;;) vTaskDelay(5000); });
    spawn("fast", 5, [](void*) { for (;;) vTaskDelay(100); });
    vTaskStartScheduler();
  });
  const double virtual_seconds = 3600;
  double wall = 0;
  for (auto _ : state) wall = wall_seconds([&] { m.run_for(static_cast<uint64_t>(virtual_seconds) * sim::kSec); });
  state.counters["kernel_sim_speed"] = virtual_seconds / wall;
}

constexpr int kRoundTrips = 200000;
StaticSemaphore_t ping_buffer, pong_buffer;
SemaphoreHandle_t ping, pong;

// Two tasks hand a token back and forth: two context switches per round trip.
void switch_ns(benchmark::State& state) {
  auto& m = sim::Machine::create();
  m.boot([] {
    ping = xSemaphoreCreateBinaryStatic(&ping_buffer);
    pong = xSemaphoreCreateBinaryStatic(&pong_buffer);
    spawn("pong", 6, [](void*) {
      for (;;) {
        xSemaphoreTake(ping, portMAX_DELAY);
        xSemaphoreGive(pong);
      }
    });
    spawn("ping", 5, [](void*) {
      for (int i = 0; i < kRoundTrips; ++i) {
        xSemaphoreGive(ping);
        xSemaphoreTake(pong, portMAX_DELAY);
      }
      vTaskSuspend(nullptr);
    });
    vTaskStartScheduler();
  });
  double wall = 0, cpu = 0;
  for (auto _ : state) {
    const double cpu_before = process_cpu_seconds();
    wall = wall_seconds([&] { m.run_for(sim::kSec); });
    cpu = process_cpu_seconds() - cpu_before;
  }
  state.counters["switch_ns"] = wall * 1e9 / (2.0 * kRoundTrips);
  // CPU time of every host thread per switch: a wake-up that spins on the other core is fast
  // in wall time but not free.
  state.counters["switch_cpu_ns"] = cpu * 1e9 / (2.0 * kRoundTrips);
}

// Real-time mode: virtual seconds per wall second over 2 s.
void realtime_ratio(benchmark::State& state) {
  auto& m = sim::Machine::create({.realtime = true});
  m.boot([] {
    spawn("periodic", 5, [](void*) { for (;;) vTaskDelay(10); });
    vTaskStartScheduler();
  });
  double wall = 0;
  for (auto _ : state) wall = wall_seconds([&] { m.run_for(2 * sim::kSec); });
  state.counters["realtime_ratio"] = 2.0 / wall;
}

BENCHMARK(kernel_sim_speed)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(switch_ns)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(realtime_ratio)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

extern "C" {
void vApplicationGetIdleTaskMemory(StaticTask_t** tcb, StackType_t** stack, uint32_t* words) {
  static TaskMemory memory;
  *tcb = &memory.tcb;
  *stack = memory.stack;
  *words = 512;
}
void vApplicationGetTimerTaskMemory(StaticTask_t** tcb, StackType_t** stack, uint32_t* words) {
  static TaskMemory memory;
  *tcb = &memory.tcb;
  *stack = memory.stack;
  *words = 512;
}
}

BENCHMARK_MAIN();

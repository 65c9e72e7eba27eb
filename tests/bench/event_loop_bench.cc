// Cost of the event loop's dispatch on the simulated machine. One machine per process, so the
// benchmark runs once per process (scripts/bench starts one process per benchmark) and reports
// its figure as a counter.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>

#include "quor/core/quor_event_loop.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_message_queue.h"
#include "quor/core/quor_thread.h"
#include "quor/quor.h"
#include "rtos/freertos.h"
#include "sim/machine.h"

namespace {

constexpr int kQueues = 8;
constexpr uint32_t kQueueDepth = 16;

std::array<QuorMessageQueue*, kQueues> queues{};
uint64_t served = 0;
bool ready = false;

void take_one(QuorEventLoopObject* object, void*) {
  uint32_t message = 0;
  quor_message_queue_get(static_cast<QuorMessageQueue*>(object), &message, 0);
  ++served;
}

// The service: one loop with eight level-triggered queue subscriptions, each call takes one item.
int32_t service(void*) {
  QuorEventLoop* loop = quor_event_loop_alloc();
  for (QuorMessageQueue*& queue : queues) {
    queue = quor_message_queue_alloc(kQueueDepth, sizeof(uint32_t));
    quor_event_loop_subscribe_message_queue(loop, queue, QuorEventLoopEventIn, take_one, nullptr);
  }
  ready = true;
  quor_event_loop_run(loop);
  return 0;
}

// More urgent than the service: fills every queue each tick without being preempted, so the
// loop then serves 128 items in a row and the figure is the loop's, not the context switches'.
int32_t producer(void*) {
  while (!ready) quor_delay_tick(1);
  for (uint32_t n = 0;; ++n) {
    for (QuorMessageQueue* queue : queues) {
      while (quor_message_queue_put(queue, &n, 0) == QuorStatusOk) {
      }
    }
    quor_delay_tick(1);
  }
}

void eventloop_dispatch_ns(benchmark::State& state) {
  auto& machine = sim::Machine::create();
  machine.boot([] {
    quor_init();
    quor_thread_start(quor_thread_alloc_ex("Service", 4096, service, nullptr));
    QuorThread* feeder = quor_thread_alloc_ex("Producer", 2048, producer, nullptr);
    quor_thread_set_priority(feeder, QuorThreadPriorityHigh);
    quor_thread_start(feeder);
    vTaskStartScheduler();
  });
  machine.run_for(10 * sim::kMs);  // start-up, not measured
  const uint64_t before = served;
  double wall = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    machine.run_for(2 * sim::kSec);
    wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const uint64_t items = served - before;
  if (items == 0) {
    state.SkipWithError("no item was served");
    return;
  }
  state.counters["eventloop_dispatch_ns"] = wall * 1e9 / static_cast<double>(items);
  state.counters["items"] = static_cast<double>(items);
}

BENCHMARK(eventloop_dispatch_ns)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

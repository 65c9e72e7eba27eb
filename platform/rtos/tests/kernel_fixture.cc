#include "kernel_fixture.h"

#include <memory>

namespace kernel_test {
namespace {

struct TaskMemory {
  StaticTask_t tcb;
  StackType_t stack[1024];
  std::function<void()> body;
};

void run_body(void* arg) {
  auto* memory = static_cast<TaskMemory*>(arg);
  memory->body();
  vTaskDelete(nullptr);
}

}  // namespace

TaskHandle_t spawn(const char* name, UBaseType_t priority, std::function<void()> body) {
  // Kept for the life of the process: a task's memory may be in use until the machine stops.
  static auto* all = new std::vector<std::unique_ptr<TaskMemory>>();
  all->push_back(std::make_unique<TaskMemory>());
  TaskMemory* memory = all->back().get();
  memory->body = std::move(body);
  return xTaskCreateStatic(run_body, name, 1024, memory, priority, memory->stack, &memory->tcb);
}

sim::Machine& boot(std::function<void()> setup, const sim::MachineOptions& options) {
  auto& machine = sim::Machine::create(options);
  machine.boot([setup] {
    setup();
    vTaskStartScheduler();
  });
  return machine;
}

std::vector<std::string>& events() {
  static std::vector<std::string> list;
  return list;
}

void note(const std::string& what) { events().push_back(what); }

void note_at(const std::string& what) { events().push_back(what + "@" + std::to_string(xTaskGetTickCount())); }

}  // namespace kernel_test

// The application's kernel hooks, as the firmware would provide them.
extern "C" {

void vApplicationGetIdleTaskMemory(StaticTask_t** tcb, StackType_t** stack, uint32_t* words) {
  static StaticTask_t idle_tcb;
  static StackType_t idle_stack[512];
  *tcb = &idle_tcb;
  *stack = idle_stack;
  *words = 512;
}

void vApplicationGetTimerTaskMemory(StaticTask_t** tcb, StackType_t** stack, uint32_t* words) {
  static StaticTask_t timer_tcb;
  static StackType_t timer_stack[512];
  *tcb = &timer_tcb;
  *stack = timer_stack;
  *words = 512;
}

}  // extern "C"

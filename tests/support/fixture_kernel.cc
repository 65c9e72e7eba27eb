// The kernel stage: the kernel on the machine, no firmware code.
#include <memory>
#include <utility>
#include <vector>

#include "firmware_fixture.h"

namespace talovar_test {
namespace {

constexpr uint32_t kTaskStackWords = 1024;

struct TaskMemory {
  StaticTask_t tcb;
  StackType_t stack[kTaskStackWords];
  std::function<void()> body;
};

void run_task(void* arg) {
  static_cast<TaskMemory*>(arg)->body();
  vTaskDelete(nullptr);
}

}  // namespace

TaskHandle_t SpawnTask(const char* name, UBaseType_t priority, std::function<void()> body) {
  // Kept for the life of the process: a task's memory may be in use until the machine stops.
  static auto* all = new std::vector<std::unique_ptr<TaskMemory>>();
  all->push_back(std::make_unique<TaskMemory>());
  TaskMemory* memory = all->back().get();
  memory->body = std::move(body);
  return xTaskCreateStatic(run_task, name, kTaskStackWords, memory, priority, memory->stack,
                           &memory->tcb);
}

template <>
sim::Machine& Boot<BootStage::Kernel>(std::function<void()> body, BootOptions options) {
  detail::SetBody(std::move(body));
  sim::Machine& machine = detail::MachineFor(options);
  machine.boot([] {
    detail::RunBody();
    vTaskStartScheduler();
  });
  return machine;
}

}  // namespace talovar_test

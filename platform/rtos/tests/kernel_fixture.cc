#include "kernel_fixture.h"

namespace kernel_test {

std::vector<std::string>& events() {
  static std::vector<std::string> list;
  return list;
}

void note(const std::string& what) { events().push_back(what); }

void note_at(const std::string& what) { events().push_back(what + "@" + std::to_string(xTaskGetTickCount())); }

}  // namespace kernel_test

// The application's kernel hooks, as the firmware would provide them: these tests run the kernel
// without the firmware image.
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

// Memory and failure hooks the kernel asks the application for.
#include <stddef.h>

#include "quor/core/quor_check.h"
#include "quor/core/quor_memmgr.h"
#include "rtos/freertos.h"

namespace {

// The idle and timer-service threads live as long as the system; their memory comes from the
// pool, which is never returned.
constexpr size_t kKernelThreadStackBytes = 2048;

void give_kernel_thread_memory(StaticTask_t** task_buffer, StackType_t** stack,
                               uint32_t* stack_depth_words) {
  *task_buffer = static_cast<StaticTask_t*>(memmgr_alloc_from_pool(sizeof(StaticTask_t)));
  *stack = static_cast<StackType_t*>(memmgr_alloc_from_pool(kKernelThreadStackBytes));
  *stack_depth_words = kKernelThreadStackBytes / sizeof(StackType_t);
}

}  // namespace

extern "C" {

void vApplicationGetIdleTaskMemory(StaticTask_t** task_buffer, StackType_t** stack,
                                   uint32_t* stack_depth_words) {
  give_kernel_thread_memory(task_buffer, stack, stack_depth_words);
}

void vApplicationGetTimerTaskMemory(StaticTask_t** task_buffer, StackType_t** stack,
                                    uint32_t* stack_depth_words) {
  give_kernel_thread_memory(task_buffer, stack, stack_depth_words);
}

void vApplicationKernelAssert(const char* /*file*/, int /*line*/) { quor_crash("FreeRTOS Assert"); }

}  // extern "C"

// The kernel interface the core runtime is written against.
//
// These are the FreeRTOS operations the firmware calls, with FreeRTOS's names, types and
// documented semantics. On the simulated board they are implemented by our own kernel
// (platform/rtos/src) running on the simulated CPU; the header is ours, written from the
// kernel's public documentation, and declares only what the firmware uses.
//
// Configuration (fixed): tick 1000 Hz, 32 priorities, preemption with time slicing, static
// allocation only, 3 thread-local storage slots, 3 task-notification indices, run-time
// statistics in cycles of the 180 MHz core clock (32 bits), timer service task "TimersSrv" at priority 30
// with a 512-word stack, idle task "(-_-)" at priority 0.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------------------------------------
// Types and configuration
// ---------------------------------------------------------------------------------------------

typedef int32_t BaseType_t;
typedef uint32_t UBaseType_t;
typedef uint32_t TickType_t;
typedef uint32_t StackType_t;
typedef uint32_t EventBits_t;

#define pdFALSE ((BaseType_t)0)
#define pdTRUE ((BaseType_t)1)
#define pdPASS pdTRUE
#define pdFAIL pdFALSE
#define errQUEUE_EMPTY ((BaseType_t)0)
#define errQUEUE_FULL ((BaseType_t)0)
#define portMAX_DELAY ((TickType_t)0xFFFFFFFFu)
#define pdMS_TO_TICKS(ms) ((TickType_t)(ms))

#define configTICK_RATE_HZ 1000u
#define configMAX_PRIORITIES 32u
#define configMAX_TASK_NAME_LEN 16u
#define configNUM_THREAD_LOCAL_STORAGE_POINTERS 3
#define configTASK_NOTIFICATION_ARRAY_ENTRIES 3
#define configTIMER_TASK_PRIORITY 30u
#define configTIMER_TASK_STACK_DEPTH 512u
#define configMINIMAL_STACK_SIZE 512u
#define configTIMER_QUEUE_LENGTH 16u
#define tskIDLE_PRIORITY 0u
// Highest interrupt priority (BASEPRI value) from which kernel "FromISR" calls are allowed;
// interrupts at this value or numerically above are masked by kernel critical sections.
#define configMAX_SYSCALL_INTERRUPT_PRIORITY 0x14u

// Opaque handles. A handle is the address of the static control block given at creation.
typedef struct tskTaskControlBlock* TaskHandle_t;
typedef struct QueueDefinition* QueueHandle_t;
typedef QueueHandle_t SemaphoreHandle_t;
typedef struct EventGroupDef_t* EventGroupHandle_t;
typedef struct StreamBufferDef_t* StreamBufferHandle_t;
typedef struct tmrTimerControl* TimerHandle_t;

typedef void (*TaskFunction_t)(void* parameter);
typedef void (*TimerCallbackFunction_t)(TimerHandle_t timer);
typedef void (*PendedFunction_t)(void* parameter1, uint32_t parameter2);

// Static control blocks, sized as on the device (32-bit build with this configuration).
typedef struct { uint64_t opaque[15]; } StaticTask_t;         // 120 bytes
typedef struct { uint64_t opaque[10]; } StaticQueue_t;        // 80 bytes
typedef StaticQueue_t StaticSemaphore_t;
typedef struct { uint64_t opaque[4]; } StaticEventGroup_t;    // 32 bytes
typedef struct { uint64_t opaque[5]; } StaticStreamBuffer_t;  // 40 bytes
typedef struct { uint64_t opaque[6]; } StaticTimer_t;         // 48 bytes

typedef enum {
  eRunning = 0,
  eReady,
  eBlocked,
  eSuspended,
  eDeleted,
  eInvalid
} eTaskState;

typedef enum {
  eNoAction = 0,
  eSetBits,
  eIncrement,
  eSetValueWithOverwrite,
  eSetValueWithoutOverwrite
} eNotifyAction;

typedef struct {
  TaskHandle_t xHandle;
  const char* pcTaskName;
  UBaseType_t xTaskNumber;
  eTaskState eCurrentState;
  UBaseType_t uxCurrentPriority;
  UBaseType_t uxBasePriority;
  uint32_t ulRunTimeCounter;
  StackType_t* pxStackBase;     // lowest address of the task's stack
  StackType_t* pxEndOfStack;    // highest word of the task's stack
  uint16_t usStackHighWaterMark;  // words never used
} TaskStatus_t;

typedef struct {
  BaseType_t xOverflowCount;
  TickType_t xTimeOnEntering;
} TimeOut_t;

#define taskSCHEDULER_SUSPENDED ((BaseType_t)0)
#define taskSCHEDULER_NOT_STARTED ((BaseType_t)1)
#define taskSCHEDULER_RUNNING ((BaseType_t)2)

// ---------------------------------------------------------------------------------------------
// Tasks and scheduler
// ---------------------------------------------------------------------------------------------

TaskHandle_t xTaskCreateStatic(TaskFunction_t code, const char* name, uint32_t stack_depth_words,
                               void* parameter, UBaseType_t priority, StackType_t* stack,
                               StaticTask_t* task_buffer);
void vTaskDelete(TaskHandle_t task);  // null: the calling task
void vTaskSuspend(TaskHandle_t task);  // null: the calling task
void vTaskResume(TaskHandle_t task);
void vTaskDelay(TickType_t ticks);
BaseType_t xTaskDelayUntil(TickType_t* previous_wake_time, TickType_t increment);
UBaseType_t uxTaskPriorityGet(TaskHandle_t task);
void vTaskPrioritySet(TaskHandle_t task, UBaseType_t priority);
eTaskState eTaskGetState(TaskHandle_t task);
TaskHandle_t xTaskGetCurrentTaskHandle(void);
TaskHandle_t xTaskGetIdleTaskHandle(void);
const char* pcTaskGetName(TaskHandle_t task);  // null: the calling task
UBaseType_t uxTaskGetStackHighWaterMark(TaskHandle_t task);  // words; null: the calling task

void vTaskSetThreadLocalStoragePointer(TaskHandle_t task, BaseType_t index, void* value);
void* pvTaskGetThreadLocalStoragePointer(TaskHandle_t task, BaseType_t index);

void vTaskStartScheduler(void);
void vTaskSuspendAll(void);
BaseType_t xTaskResumeAll(void);  // pdTRUE when resuming caused a context switch
BaseType_t xTaskGetSchedulerState(void);

TickType_t xTaskGetTickCount(void);
TickType_t xTaskGetTickCountFromISR(void);
void vTaskSetTimeOutState(TimeOut_t* timeout);
BaseType_t xTaskCheckForTimeOut(TimeOut_t* timeout, TickType_t* ticks_to_wait);

UBaseType_t uxTaskGetNumberOfTasks(void);
UBaseType_t uxTaskGetSystemState(TaskStatus_t* status_array, UBaseType_t array_size,
                                 uint32_t* total_run_time);

// Yield and critical sections (the port layer of the simulated Cortex-M4).
void vPortYield(void);
void vPortEnterCritical(void);
void vPortExitCritical(void);
uint32_t ulPortRaiseBASEPRI(void);
void vPortSetBASEPRI(uint32_t value);
void vPortYieldFromISR(BaseType_t switch_required);
BaseType_t xPortIsInsideInterrupt(void);

#define taskYIELD() vPortYield()
#define portYIELD() vPortYield()
#define taskENTER_CRITICAL() vPortEnterCritical()
#define taskEXIT_CRITICAL() vPortExitCritical()
#define taskENTER_CRITICAL_FROM_ISR() ulPortRaiseBASEPRI()
#define taskEXIT_CRITICAL_FROM_ISR(x) vPortSetBASEPRI(x)
#define portYIELD_FROM_ISR(x) vPortYieldFromISR(x)
#define portEND_SWITCHING_ISR(x) vPortYieldFromISR(x)

// ---------------------------------------------------------------------------------------------
// Task notifications
// ---------------------------------------------------------------------------------------------

BaseType_t xTaskGenericNotify(TaskHandle_t task, UBaseType_t index, uint32_t value,
                              eNotifyAction action, uint32_t* previous_value);
BaseType_t xTaskGenericNotifyFromISR(TaskHandle_t task, UBaseType_t index, uint32_t value,
                                     eNotifyAction action, uint32_t* previous_value,
                                     BaseType_t* higher_priority_task_woken);
BaseType_t xTaskGenericNotifyWait(UBaseType_t index, uint32_t bits_to_clear_on_entry,
                                  uint32_t bits_to_clear_on_exit, uint32_t* notification_value,
                                  TickType_t ticks_to_wait);
uint32_t ulTaskGenericNotifyTake(UBaseType_t index, BaseType_t clear_count_on_exit,
                                 TickType_t ticks_to_wait);
BaseType_t xTaskGenericNotifyStateClear(TaskHandle_t task, UBaseType_t index);
uint32_t ulTaskGenericNotifyValueClear(TaskHandle_t task, UBaseType_t index,
                                       uint32_t bits_to_clear);

#define xTaskNotifyIndexed(t, i, v, a) xTaskGenericNotify((t), (i), (v), (a), NULL)
#define xTaskNotifyAndQueryIndexed(t, i, v, a, p) xTaskGenericNotify((t), (i), (v), (a), (p))
#define xTaskNotifyIndexedFromISR(t, i, v, a, w) \
  xTaskGenericNotifyFromISR((t), (i), (v), (a), NULL, (w))
#define xTaskNotifyWaitIndexed(i, e, x, v, w) xTaskGenericNotifyWait((i), (e), (x), (v), (w))
#define ulTaskNotifyTakeIndexed(i, c, w) ulTaskGenericNotifyTake((i), (c), (w))
#define xTaskNotifyStateClearIndexed(t, i) xTaskGenericNotifyStateClear((t), (i))
#define ulTaskNotifyValueClearIndexed(t, i, b) ulTaskGenericNotifyValueClear((t), (i), (b))

// ---------------------------------------------------------------------------------------------
// Queues, semaphores and mutexes
// ---------------------------------------------------------------------------------------------

QueueHandle_t xQueueCreateStatic(UBaseType_t length, UBaseType_t item_size, uint8_t* storage,
                                 StaticQueue_t* queue_buffer);
BaseType_t xQueueSendToBack(QueueHandle_t queue, const void* item, TickType_t ticks_to_wait);
BaseType_t xQueueSendToFront(QueueHandle_t queue, const void* item, TickType_t ticks_to_wait);
BaseType_t xQueueReceive(QueueHandle_t queue, void* buffer, TickType_t ticks_to_wait);
BaseType_t xQueuePeek(QueueHandle_t queue, void* buffer, TickType_t ticks_to_wait);
BaseType_t xQueueSendToBackFromISR(QueueHandle_t queue, const void* item,
                                   BaseType_t* higher_priority_task_woken);
BaseType_t xQueueReceiveFromISR(QueueHandle_t queue, void* buffer,
                                BaseType_t* higher_priority_task_woken);
UBaseType_t uxQueueMessagesWaiting(QueueHandle_t queue);
UBaseType_t uxQueueMessagesWaitingFromISR(QueueHandle_t queue);
UBaseType_t uxQueueSpacesAvailable(QueueHandle_t queue);
BaseType_t xQueueReset(QueueHandle_t queue);
void vQueueDelete(QueueHandle_t queue);
// Names a queue or semaphore for the debugger (and the simulator's deadlock report).
void vQueueAddToRegistry(QueueHandle_t queue, const char* name);

#define xQueueSend(q, i, w) xQueueSendToBack((q), (i), (w))
#define xQueueSendFromISR(q, i, w) xQueueSendToBackFromISR((q), (i), (w))

SemaphoreHandle_t xSemaphoreCreateBinaryStatic(StaticSemaphore_t* buffer);
SemaphoreHandle_t xSemaphoreCreateCountingStatic(UBaseType_t max_count, UBaseType_t initial_count,
                                                 StaticSemaphore_t* buffer);
SemaphoreHandle_t xSemaphoreCreateMutexStatic(StaticSemaphore_t* buffer);
SemaphoreHandle_t xSemaphoreCreateRecursiveMutexStatic(StaticSemaphore_t* buffer);
BaseType_t xSemaphoreTake(SemaphoreHandle_t semaphore, TickType_t ticks_to_wait);
BaseType_t xSemaphoreGive(SemaphoreHandle_t semaphore);
BaseType_t xSemaphoreTakeRecursive(SemaphoreHandle_t mutex, TickType_t ticks_to_wait);
BaseType_t xSemaphoreGiveRecursive(SemaphoreHandle_t mutex);
BaseType_t xSemaphoreTakeFromISR(SemaphoreHandle_t semaphore, BaseType_t* higher_priority_task_woken);
BaseType_t xSemaphoreGiveFromISR(SemaphoreHandle_t semaphore, BaseType_t* higher_priority_task_woken);
UBaseType_t uxSemaphoreGetCount(SemaphoreHandle_t semaphore);
TaskHandle_t xSemaphoreGetMutexHolder(SemaphoreHandle_t mutex);
TaskHandle_t xSemaphoreGetMutexHolderFromISR(SemaphoreHandle_t mutex);
#define vSemaphoreDelete(s) vQueueDelete((QueueHandle_t)(s))

// ---------------------------------------------------------------------------------------------
// Event groups (24 usable bits)
// ---------------------------------------------------------------------------------------------

EventGroupHandle_t xEventGroupCreateStatic(StaticEventGroup_t* buffer);
EventBits_t xEventGroupSetBits(EventGroupHandle_t group, EventBits_t bits);
// Deferred to the timer service task, as on the device. pdFAIL when its queue is full.
BaseType_t xEventGroupSetBitsFromISR(EventGroupHandle_t group, EventBits_t bits,
                                     BaseType_t* higher_priority_task_woken);
EventBits_t xEventGroupClearBits(EventGroupHandle_t group, EventBits_t bits);
BaseType_t xEventGroupClearBitsFromISR(EventGroupHandle_t group, EventBits_t bits);
EventBits_t xEventGroupWaitBits(EventGroupHandle_t group, EventBits_t bits_to_wait_for,
                                BaseType_t clear_on_exit, BaseType_t wait_for_all,
                                TickType_t ticks_to_wait);
EventBits_t xEventGroupGetBits(EventGroupHandle_t group);
EventBits_t xEventGroupGetBitsFromISR(EventGroupHandle_t group);
void vEventGroupDelete(EventGroupHandle_t group);

// ---------------------------------------------------------------------------------------------
// Stream buffers. A buffer created with length L over L bytes of storage holds L - 1 bytes.
// ---------------------------------------------------------------------------------------------

StreamBufferHandle_t xStreamBufferCreateStatic(size_t length, size_t trigger_level,
                                               uint8_t* storage, StaticStreamBuffer_t* buffer);
size_t xStreamBufferSend(StreamBufferHandle_t buffer, const void* data, size_t length,
                         TickType_t ticks_to_wait);
size_t xStreamBufferSendFromISR(StreamBufferHandle_t buffer, const void* data, size_t length,
                                BaseType_t* higher_priority_task_woken);
size_t xStreamBufferReceive(StreamBufferHandle_t buffer, void* data, size_t length,
                            TickType_t ticks_to_wait);
size_t xStreamBufferReceiveFromISR(StreamBufferHandle_t buffer, void* data, size_t length,
                                   BaseType_t* higher_priority_task_woken);
size_t xStreamBufferBytesAvailable(StreamBufferHandle_t buffer);
size_t xStreamBufferSpacesAvailable(StreamBufferHandle_t buffer);
BaseType_t xStreamBufferSetTriggerLevel(StreamBufferHandle_t buffer, size_t trigger_level);
BaseType_t xStreamBufferReset(StreamBufferHandle_t buffer);  // pdFAIL while a task is blocked on it
void vStreamBufferDelete(StreamBufferHandle_t buffer);

// ---------------------------------------------------------------------------------------------
// Software timers, served by the timer service task
// ---------------------------------------------------------------------------------------------

TimerHandle_t xTimerCreateStatic(const char* name, TickType_t period, UBaseType_t auto_reload,
                                 void* timer_id, TimerCallbackFunction_t callback,
                                 StaticTimer_t* buffer);
BaseType_t xTimerStart(TimerHandle_t timer, TickType_t ticks_to_wait);
BaseType_t xTimerStop(TimerHandle_t timer, TickType_t ticks_to_wait);
BaseType_t xTimerChangePeriod(TimerHandle_t timer, TickType_t period, TickType_t ticks_to_wait);
BaseType_t xTimerReset(TimerHandle_t timer, TickType_t ticks_to_wait);
BaseType_t xTimerDelete(TimerHandle_t timer, TickType_t ticks_to_wait);
BaseType_t xTimerIsTimerActive(TimerHandle_t timer);
void* pvTimerGetTimerID(TimerHandle_t timer);
BaseType_t xTimerPendFunctionCall(PendedFunction_t function, void* parameter1,
                                  uint32_t parameter2, TickType_t ticks_to_wait);
BaseType_t xTimerPendFunctionCallFromISR(PendedFunction_t function, void* parameter1,
                                         uint32_t parameter2,
                                         BaseType_t* higher_priority_task_woken);
TaskHandle_t xTimerGetTimerDaemonTaskHandle(void);

// ---------------------------------------------------------------------------------------------
// Application hooks the firmware provides
// ---------------------------------------------------------------------------------------------

void vApplicationGetIdleTaskMemory(StaticTask_t** task_buffer, StackType_t** stack,
                                   uint32_t* stack_depth_words);
void vApplicationGetTimerTaskMemory(StaticTask_t** task_buffer, StackType_t** stack,
                                    uint32_t* stack_depth_words);
// Called when a kernel-internal assertion fails (misuse of the kernel). Never returns.
void vApplicationKernelAssert(const char* file, int line);

#ifdef __cplusplus
}
#endif

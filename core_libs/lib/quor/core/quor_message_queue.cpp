/*
 * Implements a fixed-size message queue on the kernel's static queue, kept in one malloc'd block:
 * a header, then msg_count * msg_size bytes of storage. Put and get pick the interrupt or task
 * kernel call by the current context. After each successful transfer they notify the event loop
 * link: In after a put, Out after a get or reset. The exported contract lets the event loop ask
 * for readiness through get_link and get_level. Allocation and freeing are task-only, and freeing
 * requires that the link has no subscriber.
 */
#include "quor/core/quor_message_queue.h"

#include <rtos/freertos.h>
#include <stdlib.h>

#include "quor/core/quor_check.h"
#include "quor/core/quor_kernel.h"

// The block holds sizeof(QuorMessageQueue) + msg_count * msg_size bytes, and storage() points just
// past this header, so the header's size fixes where the message buffer starts.
struct QuorMessageQueue {
  StaticQueue_t container;  // first: the kernel's handle is the object's address
  QuorEventLoopLink event_loop_link;
  // Kept because the interrupt path of quor_message_queue_get_space computes free slots as
  // msg_count minus the messages waiting.
  uint32_t msg_count;
  // Followed by the storage: msg_count * msg_size bytes.
};

namespace {

// This cast holds only because container is the first member; alloc checks that xQueueCreateStatic
// returned exactly the object's address.
QueueHandle_t handle(QuorMessageQueue* queue) {
  return reinterpret_cast<QueueHandle_t>(queue);
}

uint8_t* storage(QuorMessageQueue* queue) {
  return reinterpret_cast<uint8_t*>(queue + 1);
}

QuorEventLoopLink* get_link(QuorEventLoopObject* object) {
  quor_assert(object);
  return &static_cast<QuorMessageQueue*>(object)->event_loop_link;
}

// The event loop's readiness query: In is ready while at least one message waits, Out while at
// least one slot is free, and any other masked event crashes.
bool get_level(QuorEventLoopObject* object, uint32_t event) {
  auto* queue = static_cast<QuorMessageQueue*>(object);
  switch (event & QuorEventLoopEventMask) {
    case QuorEventLoopEventIn:
      return quor_message_queue_get_count(queue) > 0;
    case QuorEventLoopEventOut:
      return quor_message_queue_get_space(queue) > 0;
    default:
      quor_crash(QUOR_CRASH_CODE_CHECK);
  }
}

// A zero timeout means the caller asked not to wait, so a full or empty queue is a resource error;
// a nonzero wait that ran out is a timeout.
QuorStatus failure(QuorWait timeout) {
  return timeout != 0 ? QuorStatusErrorTimeout : QuorStatusErrorResource;
}

}  // namespace

const QuorEventLoopContract quor_message_queue_event_loop_contract = {get_link, get_level};

QuorMessageQueue* quor_message_queue_alloc(uint32_t msg_count, uint32_t msg_size) {
  quor_check(!quor_kernel_is_irq_or_masked());
  quor_check(msg_count > 0 && msg_size > 0);
  // Multiplied in 64 bits so that, for example, 65536 messages of 65536 bytes (2^32 bytes) fail
  // the next check instead of wrapping to 0.
  const uint64_t storage_size = static_cast<uint64_t>(msg_count) * msg_size;
  quor_check(storage_size <= UINT32_MAX);
  auto* queue = static_cast<QuorMessageQueue*>(malloc(sizeof(QuorMessageQueue) + storage_size));
  queue->msg_count = msg_count;
  quor_check(xQueueCreateStatic(msg_count, msg_size, storage(queue), &queue->container) ==
             handle(queue));
  return queue;
}

void quor_message_queue_free(QuorMessageQueue* queue) {
  quor_check(!quor_kernel_is_irq_or_masked());
  quor_check(queue);
  quor_check(!quor_event_loop_link_is_subscribed(&queue->event_loop_link));
  vQueueDelete(handle(queue));
  free(queue);
}

QuorStatus quor_message_queue_put(QuorMessageQueue* queue, const void* message, QuorWait timeout) {
  quor_check(queue);
  const bool isr = quor_kernel_is_irq_or_masked();
  // Interrupt code cannot block, so a nonzero timeout there is rejected before the kernel is
  // touched.
  if (!message || (isr && timeout != 0)) return QuorStatusErrorParameter;
  if (isr) {
    BaseType_t woken = pdFALSE;
    if (xQueueSendToBackFromISR(handle(queue), message, &woken) != pdTRUE) {
      return QuorStatusErrorResource;
    }
    // The notification comes after the message is stored, so a listener woken for In finds data.
    quor_event_loop_link_notify(&queue->event_loop_link, QuorEventLoopEventIn);
    // Switches to a task that the send unblocked, if the kernel reported one of higher priority.
    portYIELD_FROM_ISR(woken);
    return QuorStatusOk;
  }
  if (xQueueSendToBack(handle(queue), message, timeout) != pdTRUE) return failure(timeout);
  quor_event_loop_link_notify(&queue->event_loop_link, QuorEventLoopEventIn);
  return QuorStatusOk;
}

QuorStatus quor_message_queue_get(QuorMessageQueue* queue, void* message, QuorWait timeout) {
  quor_check(queue);
  const bool isr = quor_kernel_is_irq_or_masked();
  if (!message || (isr && timeout != 0)) return QuorStatusErrorParameter;
  if (isr) {
    BaseType_t woken = pdFALSE;
    if (xQueueReceiveFromISR(handle(queue), message, &woken) != pdTRUE) {
      return QuorStatusErrorResource;
    }
    quor_event_loop_link_notify(&queue->event_loop_link, QuorEventLoopEventOut);
    portYIELD_FROM_ISR(woken);
    return QuorStatusOk;
  }
  if (xQueueReceive(handle(queue), message, timeout) != pdTRUE) return failure(timeout);
  quor_event_loop_link_notify(&queue->event_loop_link, QuorEventLoopEventOut);
  return QuorStatusOk;
}

uint32_t quor_message_queue_get_count(QuorMessageQueue* queue) {
  quor_check(queue);
  return quor_kernel_is_irq_or_masked() ? uxQueueMessagesWaitingFromISR(handle(queue))
                                        : uxQueueMessagesWaiting(handle(queue));
}

uint32_t quor_message_queue_get_space(QuorMessageQueue* queue) {
  quor_check(queue);
  // The kernel has no interrupt-safe variant of the space query.
  if (quor_kernel_is_irq_or_masked()) {
    // For example, 8 slots with 3 messages waiting gives 5.
    return queue->msg_count - uxQueueMessagesWaitingFromISR(handle(queue));
  }
  return uxQueueSpacesAvailable(handle(queue));
}

QuorStatus quor_message_queue_reset(QuorMessageQueue* queue) {
  quor_check(queue);
  if (quor_kernel_is_irq_or_masked()) return QuorStatusErrorISR;
  xQueueReset(handle(queue));
  // A reset only empties the queue, so only the Out (space) side is signalled and readers get no
  // notification.
  quor_event_loop_link_notify(&queue->event_loop_link, QuorEventLoopEventOut);
  return QuorStatusOk;
}

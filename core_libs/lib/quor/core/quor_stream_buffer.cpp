/*
 * Keeps a kernel stream buffer, its event-loop link, its trigger level and its byte storage in one
 * malloc'd block, so the handle, the object and the storage are all reached from one address. Send
 * and receive check whether they run in an interrupt and call the matching kernel variant. Each
 * then notifies the link: a send reports In once the trigger level is reached, and a receive or
 * reset reports Out. The contract gives the event loop the link and answers level queries from the
 * current byte and space counts. A buffer must be unsubscribed before it is freed.
 */
#include "quor/core/quor_stream_buffer.h"

#include <rtos/freertos.h>
#include <stdlib.h>

#include "quor/core/quor_check.h"
#include "quor_kernel_internal.h"

struct QuorStreamBuffer {
  StaticStreamBuffer_t container;  // first: the kernel's handle is the object's address
  QuorEventLoopLink event_loop_link;
  // The send path compares the bytes available against this value before it notifies subscribers.
  size_t trigger_level;
  // Followed by the storage: size + 1 bytes (the kernel keeps one byte free).
};

namespace {

// This cast works because container is the first member, so the object's address is the kernel's
// handle.
StreamBufferHandle_t handle(QuorStreamBuffer* buffer) {
  return reinterpret_cast<StreamBufferHandle_t>(buffer);
}

// The storage starts right after the struct, in the same allocation sized by
// quor_stream_buffer_alloc.
uint8_t* storage(QuorStreamBuffer* buffer) {
  return reinterpret_cast<uint8_t*>(buffer + 1);
}

QuorEventLoopLink* get_link(QuorEventLoopObject* object) {
  quor_assert(object);
  // The contract works on the base type, so the object is cast back to reach its own link.
  return &static_cast<QuorStreamBuffer*>(object)->event_loop_link;
}

bool get_level(QuorEventLoopObject* object, uint32_t event) {
  auto* buffer = static_cast<QuorStreamBuffer*>(object);
  // Option bits outside the mask are ignored. Any direction other than exactly In or exactly Out,
  // such as none or both, ends in a crash.
  switch (event & QuorEventLoopEventMask) {
    case QuorEventLoopEventIn:
      return quor_stream_buffer_bytes_available(buffer) > 0;
    case QuorEventLoopEventOut:
      return quor_stream_buffer_spaces_available(buffer) > 0;
    default:
      quor_crash(QUOR_CRASH_CODE_CHECK);
  }
}

}  // namespace

const QuorEventLoopContract quor_stream_buffer_event_loop_contract = {get_link, get_level};

QuorStreamBuffer* quor_stream_buffer_alloc(size_t size, size_t trigger_level) {
  quor_check(size != 0);
  // The kernel keeps one byte free, so a size of 8 allocates 9 bytes of storage and the buffer
  // then holds exactly 8.
  const size_t length = size + 1;
  auto* buffer = static_cast<QuorStreamBuffer*>(malloc(sizeof(QuorStreamBuffer) + length));
  buffer->trigger_level = trigger_level;
  // The check confirms that the kernel returned the object's own address as the handle, which
  // handle() relies on.
  quor_check(xStreamBufferCreateStatic(length, trigger_level, storage(buffer),
                                       &buffer->container) == handle(buffer));
  return buffer;
}

void quor_stream_buffer_free(QuorStreamBuffer* buffer) {
  quor_check(buffer);
  // Freeing a buffer that still has a subscription fails this check.
  quor_check(!quor_event_loop_link_is_subscribed(&buffer->event_loop_link));
  vStreamBufferDelete(handle(buffer));
  free(buffer);
}

size_t quor_stream_buffer_send(QuorStreamBuffer* buffer, const void* data, size_t length,
                               QuorWait timeout) {
  quor_check(buffer);
  BaseType_t woken = pdFALSE;
  const bool isr = quor_kernel_in_isr();
  const size_t written = isr ? xStreamBufferSendFromISR(handle(buffer), data, length, &woken)
                             : xStreamBufferSend(handle(buffer), data, length, timeout);
  // Like a blocked reader, a subscribed loop is woken only once the trigger level is reached.
  if (written > 0 && quor_stream_buffer_bytes_available(buffer) >= buffer->trigger_level) {
    quor_event_loop_link_notify(&buffer->event_loop_link, QuorEventLoopEventIn);
  }
  // The yield comes after the notification, so a task woken by the kernel call runs as soon as the
  // interrupt exits.
  if (isr) portYIELD_FROM_ISR(woken);
  return written;
}

size_t quor_stream_buffer_receive(QuorStreamBuffer* buffer, void* data, size_t length,
                                  QuorWait timeout) {
  quor_check(buffer);
  BaseType_t woken = pdFALSE;
  const bool isr = quor_kernel_in_isr();
  const size_t read = isr ? xStreamBufferReceiveFromISR(handle(buffer), data, length, &woken)
                          : xStreamBufferReceive(handle(buffer), data, length, timeout);
  // Any byte read frees space, so Out subscribers are told whenever the read returned data.
  if (read > 0) quor_event_loop_link_notify(&buffer->event_loop_link, QuorEventLoopEventOut);
  if (isr) portYIELD_FROM_ISR(woken);
  return read;
}

size_t quor_stream_buffer_bytes_available(QuorStreamBuffer* buffer) {
  quor_check(buffer);
  return xStreamBufferBytesAvailable(handle(buffer));
}

size_t quor_stream_buffer_spaces_available(QuorStreamBuffer* buffer) {
  quor_check(buffer);
  return xStreamBufferSpacesAvailable(handle(buffer));
}

QuorStatus quor_stream_buffer_reset(QuorStreamBuffer* buffer) {
  quor_check(buffer);
  // The kernel refuses a reset while a task is blocked on the buffer. In that case Error is
  // returned and no one is notified.
  if (xStreamBufferReset(handle(buffer)) != pdPASS) return QuorStatusError;
  quor_event_loop_link_notify(&buffer->event_loop_link, QuorEventLoopEventOut);
  return QuorStatusOk;
}

// Stream buffers: a byte stream between one writer and one reader at a time. A buffer of length
// L over L bytes of storage holds at most L - 1 bytes.
#include <algorithm>
#include <cstring>

#include "kernel.h"

namespace kernel {
namespace {

// Ring buffer over caller storage where head == tail means empty, so one slot always stays free.
struct StreamBuffer {
  uint8_t* storage = nullptr;
  size_t length = 0;
  size_t head = 0;  // next byte to read
  size_t tail = 0;  // next byte to write
  // Bytes that must be available before a write wakes the reader; kept between 1 and length - 1.
  size_t trigger = 1;
  // At most one task waits on each side, as send and receive assert.
  WaitList reader;
  WaitList writer;

  // Adding length keeps the difference non-negative after tail wraps: length 8, head 6, tail 2
  // gives (2 + 8 - 6) % 8 = 4.
  size_t available() const { return (tail + length - head) % length; }
  // With the same indexes, 8 - 1 - 4 = 3 bytes free.
  size_t space() const { return length - 1 - available(); }
};

StreamBuffer* buffer_of(StreamBufferHandle_t handle) {
  KASSERT(handle != nullptr);
  // The static buffer's first word holds the pointer; vStreamBufferDelete nulls it, which the next
  // assertion catches.
  StreamBuffer* b = *reinterpret_cast<StreamBuffer**>(handle);
  KASSERT(b != nullptr);
  return b;
}

size_t write_bytes(StreamBuffer* b, const void* data, size_t length) {
  // Writes only what fits, possibly 0 when full, and returns that count.
  const size_t n = std::min(length, b->space());
  const auto* src = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) {
    b->storage[b->tail] = src[i];
    b->tail = (b->tail + 1) % b->length;
  }
  return n;
}

size_t read_bytes(StreamBuffer* b, void* data, size_t length) {
  // Reads only what is there, possibly 0, and returns that count.
  const size_t n = std::min(length, b->available());
  auto* dst = static_cast<uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) {
    dst[i] = b->storage[b->head];
    b->head = (b->head + 1) % b->length;
  }
  return n;
}

// After a write: the reader is woken once the trigger level is reached.
void after_write(StreamBuffer* b, size_t written, BaseType_t* woken) {
  // A zero-byte write, or one leaving data below the trigger, wakes nobody.
  if (written > 0 && b->available() >= b->trigger) preempt_if(wake_first(b->reader), woken);
}

void after_read(StreamBuffer* b, size_t read, BaseType_t* woken) {
  // Any read frees space, so a waiting writer is woken and rechecks space.
  if (read > 0) preempt_if(wake_first(b->writer), woken);
}

}  // namespace
}  // namespace kernel

using namespace kernel;

extern "C" {

StreamBufferHandle_t xStreamBufferCreateStatic(size_t length, size_t trigger_level, uint8_t* storage,
                                               StaticStreamBuffer_t* buffer) {
  KASSERT(buffer != nullptr && storage != nullptr && length > 1);
  KASSERT(trigger_level < length);
  auto* b = new StreamBuffer();
  b->storage = storage;
  b->length = length;
  b->trigger = trigger_level == 0 ? 1 : trigger_level;
  *reinterpret_cast<StreamBuffer**>(buffer) = b;
  return reinterpret_cast<StreamBufferHandle_t>(buffer);
}

size_t xStreamBufferSend(StreamBufferHandle_t handle, const void* data, size_t length,
                         TickType_t ticks_to_wait) {
  KASSERT(data != nullptr || length == 0);
  StreamBuffer* b = buffer_of(handle);
  // More than the buffer can ever hold is written as far as it fits.
  const size_t required = std::min(length, b->length - 1);
  if (ticks_to_wait != 0 && b->space() < required) {
    KASSERT(b->writer.empty());
    TimeOut_t timeout;
    vTaskSetTimeOutState(&timeout);
    do {
      block_current(&b->writer, ticks_to_wait, "stream buffer send", handle);
    } while (b->space() < required && xTaskCheckForTimeOut(&timeout, &ticks_to_wait) == pdFALSE);
  }
  const size_t written = write_bytes(b, data, length);
  after_write(b, written, nullptr);
  return written;
}

size_t xStreamBufferSendFromISR(StreamBufferHandle_t handle, const void* data, size_t length,
                                BaseType_t* higher_priority_task_woken) {
  StreamBuffer* b = buffer_of(handle);
  // Never blocks; writes only what fits now.
  const size_t written = write_bytes(b, data, length);
  after_write(b, written, higher_priority_task_woken);
  return written;
}

size_t xStreamBufferReceive(StreamBufferHandle_t handle, void* data, size_t length,
                            TickType_t ticks_to_wait) {
  KASSERT(data != nullptr || length == 0);
  StreamBuffer* b = buffer_of(handle);
  if (ticks_to_wait != 0 && b->available() == 0) {
    KASSERT(b->reader.empty());
    // One wait: a writer wakes the reader once the trigger level is reached.
    block_current(&b->reader, ticks_to_wait, "stream buffer receive", handle);
  }
  const size_t read = read_bytes(b, data, length);
  after_read(b, read, nullptr);
  return read;
}

size_t xStreamBufferReceiveFromISR(StreamBufferHandle_t handle, void* data, size_t length,
                                   BaseType_t* higher_priority_task_woken) {
  StreamBuffer* b = buffer_of(handle);
  const size_t read = read_bytes(b, data, length);
  after_read(b, read, higher_priority_task_woken);
  return read;
}

size_t xStreamBufferBytesAvailable(StreamBufferHandle_t handle) { return buffer_of(handle)->available(); }
size_t xStreamBufferSpacesAvailable(StreamBufferHandle_t handle) { return buffer_of(handle)->space(); }

BaseType_t xStreamBufferSetTriggerLevel(StreamBufferHandle_t handle, size_t trigger_level) {
  StreamBuffer* b = buffer_of(handle);
  if (trigger_level == 0) trigger_level = 1;
  if (trigger_level >= b->length) return pdFAIL;
  b->trigger = trigger_level;
  return pdPASS;
}

BaseType_t xStreamBufferReset(StreamBufferHandle_t handle) {
  StreamBuffer* b = buffer_of(handle);
  // Fails while any task waits on either side; otherwise emptying the indexes discards content
  // without touching storage.
  if (!b->reader.empty() || !b->writer.empty()) return pdFAIL;
  b->head = b->tail = 0;
  return pdPASS;
}

void vStreamBufferDelete(StreamBufferHandle_t handle) {
  StreamBuffer* b = buffer_of(handle);
  KASSERT(b->reader.empty() && b->writer.empty());
  *reinterpret_cast<StreamBuffer**>(handle) = nullptr;
  delete b;
}

}  // extern "C"

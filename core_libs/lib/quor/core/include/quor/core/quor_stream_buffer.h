// Stream buffers: a byte stream from one writer to one reader; an event loop can wait for data
// (In) or for room (Out).
#pragma once

#include <stddef.h>

#include "quor/core/quor_event_loop_link.h"
#include "quor/core/quor_status.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QuorStreamBuffer QuorStreamBuffer;

// A buffer for `size` bytes (non-zero). A blocked reader wakes, and a subscribed event loop
// hears In, once `trigger_level` bytes are waiting.
QuorStreamBuffer* quor_stream_buffer_alloc(size_t size, size_t trigger_level);
// Crashes while an event loop is subscribed to it.
void quor_stream_buffer_free(QuorStreamBuffer* buffer);

// Writes up to `length` bytes, waiting up to `timeout` ticks for room (in an ISR it does not
// wait). Returns the number of bytes written. Threads and interrupts.
size_t quor_stream_buffer_send(QuorStreamBuffer* buffer, const void* data, size_t length,
                               QuorWait timeout);
// Reads up to `length` bytes, waiting up to `timeout` ticks for the trigger level (in an ISR it
// does not wait). Returns the number of bytes read. Threads and interrupts.
size_t quor_stream_buffer_receive(QuorStreamBuffer* buffer, void* data, size_t length,
                                  QuorWait timeout);

// Bytes waiting, and room left. Threads and interrupts.
size_t quor_stream_buffer_bytes_available(QuorStreamBuffer* buffer);
size_t quor_stream_buffer_spaces_available(QuorStreamBuffer* buffer);

// Drops the content. `QuorStatusError` while a task is blocked on the buffer (nothing dropped).
QuorStatus quor_stream_buffer_reset(QuorStreamBuffer* buffer);

// For event-loop subscriptions: In while a byte waits, Out while there is room.
extern const QuorEventLoopContract quor_stream_buffer_event_loop_contract;

#ifdef __cplusplus
}
#endif

// Message queues of fixed-size messages, copied in and out; an event loop can wait for a message
// (In) or for a free slot (Out).
//
// Here "ISR" means interrupt context or interrupts masked: there, only non-blocking calls are
// possible.
#pragma once

#include <stdint.h>

#include "quor/core/quor_event_loop_link.h"
#include "quor/core/quor_status.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QuorMessageQueue QuorMessageQueue;

// A queue of `msg_count` messages of `msg_size` bytes (both non-zero). Crashes in an ISR.
QuorMessageQueue* quor_message_queue_alloc(uint32_t msg_count, uint32_t msg_size);
// Crashes in an ISR or while an event loop is subscribed to it.
void quor_message_queue_free(QuorMessageQueue* queue);

// Copies one message of `msg_size` bytes to the back, waiting up to `timeout` ticks for a slot.
// `QuorStatusErrorTimeout` when full after waiting, `QuorStatusErrorResource` when full with
// timeout 0 or in an ISR; `QuorStatusErrorParameter` for a null `message` or, in an ISR, a
// non-zero timeout (nothing is queued). Threads and interrupts.
QuorStatus quor_message_queue_put(QuorMessageQueue* queue, const void* message, QuorWait timeout);
// Copies the front message into `message` and removes it; same rules as put.
QuorStatus quor_message_queue_get(QuorMessageQueue* queue, void* message, QuorWait timeout);

// Messages waiting, and free slots. Threads and interrupts.
uint32_t quor_message_queue_get_count(QuorMessageQueue* queue);
uint32_t quor_message_queue_get_space(QuorMessageQueue* queue);

// Drops every message. `QuorStatusErrorISR` in an ISR.
QuorStatus quor_message_queue_reset(QuorMessageQueue* queue);

// For event-loop subscriptions: In while a message waits, Out while a slot is free.
extern const QuorEventLoopContract quor_message_queue_event_loop_contract;

#ifdef __cplusplus
}
#endif

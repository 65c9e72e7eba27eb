// The link between a waitable object (message queue, stream buffer, semaphore, ...) and the
// event loops that wait on it.
//
// Every waitable object embeds one `QuorEventLoopLink`. An event loop that subscribes to the
// object stores its subscription in the link; the object calls `quor_event_loop_link_notify`
// after every change of its state, and the loop learns that the object became readable (In) or
// writable (Out). The object kinds a loop can subscribe to describe themselves with a
// `QuorEventLoopContract` constant, declared beside the object.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Direction of a subscription, plus option flags (32-bit mask).
typedef enum {
  QuorEventLoopEventIn = 0x00000001u,        // object readable: data waiting, count available
  QuorEventLoopEventOut = 0x00000002u,       // object writable: space available
  QuorEventLoopEventMask = 0x00000003u,      // the direction bits
  QuorEventLoopEventFlagEdge = 0x00000004u,  // call once per signalled change, not per level
  QuorEventLoopEventFlagOnce = 0x00000008u,  // unsubscribe after the first call
  QuorEventLoopEventFlagMask = 0xFFFFFFFCu,  // the option bits
  QuorEventLoopEventReserved = 0xFFFFFFFFu,
} QuorEventLoopEvent;

// One subscription of an event loop (owned by the loop).
typedef struct QuorEventLoopItem QuorEventLoopItem;

// Any waitable object, as the event loop sees it.
typedef void QuorEventLoopObject;

// Embedded in every waitable object. Each slot is null or the one subscription waiting for that
// direction. Changed only by the event loop, inside critical sections.
typedef struct {
  QuorEventLoopItem* item_in;
  QuorEventLoopItem* item_out;
} QuorEventLoopLink;

// Returns the link embedded in `object` (never null; crashes on a null object).
typedef QuorEventLoopLink* (*QuorEventLoopContractGetLink)(QuorEventLoopObject* object);
// Is `object` currently readable (`event` In) or writable (`event` Out)? Option flags in `event`
// are ignored; an event with neither or both directions crashes. Threads and interrupts.
typedef bool (*QuorEventLoopContractGetLevel)(QuorEventLoopObject* object, uint32_t event);

// How the event loop reaches one kind of object. One constant per object kind.
typedef struct {
  QuorEventLoopContractGetLink get_link;
  QuorEventLoopContractGetLevel get_level;
} QuorEventLoopContract;

// Tells the subscriptions in `link` that their object changed: `event` In wakes the In
// subscriber, otherwise Out wakes the Out subscriber. Called by the objects themselves after
// every state change. Threads and interrupts.
void quor_event_loop_link_notify(QuorEventLoopLink* link, uint32_t event);

// True while an event loop is subscribed to the object owning `link`, for either direction.
// An object must not be freed in that state.
static inline bool quor_event_loop_link_is_subscribed(const QuorEventLoopLink* link) {
  return link->item_in != NULL || link->item_out != NULL;
}

#ifdef __cplusplus
}
#endif

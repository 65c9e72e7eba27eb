// Publish/subscribe: a synchronous broadcast of messages to any number of subscribers.
//
// Callbacks run in the publisher's thread, with the hub's (non-recursive) mutex held: a callback
// must not publish to, subscribe to or unsubscribe from the same hub, and should only hand the
// work to its own service (a custom event, a message queue). Threads only; every function
// crashes on a null hub.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QuorPubSub QuorPubSub;
typedef struct QuorPubSubSubscription QuorPubSubSubscription;

// `message` is the publisher's, valid only during the call.
typedef void (*QuorPubSubCallback)(const void* message, void* context);

// A hub without subscribers. Hubs live as long as the service that owns them.
QuorPubSub* quor_pubsub_alloc(void);

// Adds a subscriber (callback not null); it is called before every subscriber added earlier.
// The result identifies the subscription for `quor_pubsub_unsubscribe`.
QuorPubSubSubscription* quor_pubsub_subscribe(QuorPubSub* pubsub, QuorPubSubCallback callback,
                                              void* context);

// Removes and releases `subscription`, which must belong to this hub (crashes otherwise).
void quor_pubsub_unsubscribe(QuorPubSub* pubsub, QuorPubSubSubscription* subscription);

// Calls every subscriber, newest first, with `(message, context)`, before returning.
void quor_pubsub_publish(QuorPubSub* pubsub, void* message);

#ifdef __cplusplus
}
#endif

/*
 * Fans a message out to callbacks registered on a hub. Each subscription is a list node pushed at
 * the head, so publish calls the newest subscriber first. A normal (non-recursive) mutex, taken
 * with an unlimited wait, guards the list in subscribe, unsubscribe and publish. Callbacks run
 * while that lock is held.
 */
#include "quor/core/quor_pubsub.h"

#include <stdlib.h>

#include "quor/core/quor_check.h"
#include "quor/core/quor_mutex.h"

struct QuorPubSubSubscription {
  QuorPubSubCallback callback;
  void* callback_context;
  QuorPubSubSubscription* next;
};

struct QuorPubSub {
  QuorPubSubSubscription* items;  // newest first
  QuorMutex* mutex;
};

namespace {

void lock(QuorPubSub* pubsub) {
  quor_check(quor_mutex_acquire(pubsub->mutex, QuorWaitForever) == QuorStatusOk);
}

void unlock(QuorPubSub* pubsub) {
  quor_check(quor_mutex_release(pubsub->mutex) == QuorStatusOk);
}

}  // namespace

QuorPubSub* quor_pubsub_alloc(void) {
  auto* pubsub = static_cast<QuorPubSub*>(malloc(sizeof(QuorPubSub)));
  pubsub->mutex = quor_mutex_alloc(QuorMutexTypeNormal);
  return pubsub;
}

QuorPubSubSubscription* quor_pubsub_subscribe(QuorPubSub* pubsub, QuorPubSubCallback callback,
                                              void* context) {
  quor_check(pubsub);
  quor_check(callback);
  auto* subscription =
      static_cast<QuorPubSubSubscription*>(malloc(sizeof(QuorPubSubSubscription)));
  subscription->callback = callback;
  subscription->callback_context = context;
  lock(pubsub);
  subscription->next = pubsub->items;
  pubsub->items = subscription;
  unlock(pubsub);
  return subscription;
}

void quor_pubsub_unsubscribe(QuorPubSub* pubsub, QuorPubSubSubscription* subscription) {
  quor_check(pubsub);
  quor_check(subscription);
  lock(pubsub);
  QuorPubSubSubscription** link = &pubsub->items;
  while (*link && *link != subscription) link = &(*link)->next;
  // A subscription that is not on this hub's list leaves the walk at null, and this check stops
  // the system.
  quor_check(*link);
  *link = subscription->next;
  unlock(pubsub);
  // Freed only after it is unlinked, so no later publish can reach it.
  free(subscription);
}

void quor_pubsub_publish(QuorPubSub* pubsub, void* message) {
  quor_check(pubsub);
  lock(pubsub);
  for (QuorPubSubSubscription* item = pubsub->items; item; item = item->next) {
    // A callback that subscribes, unsubscribes or publishes on the same hub would wait forever for
    // this non-recursive lock.
    item->callback(message, item->callback_context);
  }
  unlock(pubsub);
}

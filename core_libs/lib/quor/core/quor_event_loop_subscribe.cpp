// Subscriptions: the map, the objects' links and the waiting list. Objects notify from any
// thread or interrupt, so all three change only inside critical sections.
#include <stddef.h>
#include <stdlib.h>

#include "quor/core/quor_check.h"
#include "quor/core/quor_event_loop.h"
#include "quor/core/quor_kernel.h"
#include "quor_event_loop_internal.h"

namespace {

QuorEventLoopItem* item_of(QuorEventLoopMapNode* node) {
  if (!node) return nullptr;
  return reinterpret_cast<QuorEventLoopItem*>(reinterpret_cast<char*>(node) -
                                              offsetof(QuorEventLoopItem, map_node));
}

// The link slot for the direction of `event`; crashes unless exactly one direction is named.
QuorEventLoopItem** link_slot(QuorEventLoopLink* link, uint32_t event) {
  switch (event & QuorEventLoopEventMask) {
    case QuorEventLoopEventIn:
      return &link->item_in;
    case QuorEventLoopEventOut:
      return &link->item_out;
    default:
      quor_crash(QUOR_CRASH_CODE_CHECK);
  }
}

// Inside a critical section.
void waiting_append(QuorEventLoop* loop, QuorEventLoopItem* item) {
  item->waiting = true;
  item->waiting_next = nullptr;
  item->waiting_prev = loop->waiting_tail;
  if (loop->waiting_tail) {
    loop->waiting_tail->waiting_next = item;
  } else {
    loop->waiting_head = item;
  }
  loop->waiting_tail = item;
}

// Inside a critical section.
void waiting_remove(QuorEventLoop* loop, QuorEventLoopItem* item) {
  if (!item->waiting) return;
  if (item->waiting_prev) {
    item->waiting_prev->waiting_next = item->waiting_next;
  } else {
    loop->waiting_head = item->waiting_next;
  }
  if (item->waiting_next) {
    item->waiting_next->waiting_prev = item->waiting_prev;
  } else {
    loop->waiting_tail = item->waiting_prev;
  }
  item->waiting = false;
  item->waiting_next = nullptr;
  item->waiting_prev = nullptr;
}

// Queues the subscription for service, once, and wakes its loop. Inside a critical section.
void notify_item(QuorEventLoopItem* item) {
  quor_check(item->owner);
  if (!item->waiting) waiting_append(item->owner, item);
  quor_event_loop_raise(item->owner, QuorEventLoopFlagEvent);
}

void notify_item_locked(QuorEventLoopItem* item) {
  QUOR_CRITICAL_ENTER();
  notify_item(item);
  QUOR_CRITICAL_EXIT();
}

void subscribe(QuorEventLoop* loop, QuorEventLoopObject* object,
               const QuorEventLoopContract* contract, uint32_t event,
               QuorEventLoopEventCallback callback, void* context) {
  quor_event_loop_check_owner(loop);
  quor_check(object);
  quor_check(callback);
  // Allocated first: interrupts are held off only for the map and link changes.
  auto* item = static_cast<QuorEventLoopItem*>(malloc(sizeof(QuorEventLoopItem)));
  item->owner = loop;
  item->event = event;
  item->object = object;
  item->contract = contract;
  item->callback = callback;
  item->callback_context = context;
  item->map_node.key = object;
  QUOR_CRITICAL_ENTER();
  quor_check(quor_event_loop_map_insert(&loop->tree, &item->map_node));
  QuorEventLoopItem** slot = link_slot(contract->get_link(object), event);
  quor_check(*slot == nullptr);
  *slot = item;
  QUOR_CRITICAL_EXIT();
  // Data that arrived before the subscription must not be missed.
  if (!(event & QuorEventLoopEventFlagEdge) && contract->get_level(object, event)) {
    notify_item_locked(item);
  }
}

}  // namespace

void quor_event_loop_subscribe_message_queue(QuorEventLoop* loop, QuorMessageQueue* queue,
                                             uint32_t event, QuorEventLoopEventCallback callback,
                                             void* context) {
  subscribe(loop, queue, &quor_message_queue_event_loop_contract, event, callback, context);
}

void quor_event_loop_subscribe_stream_buffer(QuorEventLoop* loop, QuorStreamBuffer* buffer,
                                             uint32_t event, QuorEventLoopEventCallback callback,
                                             void* context) {
  subscribe(loop, buffer, &quor_stream_buffer_event_loop_contract, event, callback, context);
}

void quor_event_loop_subscribe_semaphore(QuorEventLoop* loop, QuorSemaphore* semaphore,
                                         uint32_t event, QuorEventLoopEventCallback callback,
                                         void* context) {
  subscribe(loop, semaphore, &quor_semaphore_event_loop_contract, event, callback, context);
}

void quor_event_loop_unsubscribe(QuorEventLoop* loop, QuorEventLoopObject* object) {
  quor_event_loop_check_owner(loop);
  quor_check(object);
  QUOR_CRITICAL_ENTER();
  QuorEventLoopItem* item = item_of(quor_event_loop_map_remove(&loop->tree, object));
  quor_check(item && item->owner == loop);
  QuorEventLoopItem** slot = link_slot(item->contract->get_link(object), item->event);
  quor_check(*slot == item);
  *slot = nullptr;
  waiting_remove(loop, item);
  // From its own callback: the loop still uses the item, and releases it afterwards.
  const bool deferred = item == loop->current_item;
  if (deferred) item->owner = nullptr;
  QUOR_CRITICAL_EXIT();
  if (!deferred) free(item);
}

bool quor_event_loop_is_subscribed(QuorEventLoop* loop, QuorEventLoopObject* object) {
  quor_event_loop_check_owner(loop);
  quor_check(object);
  QUOR_CRITICAL_ENTER();
  const bool found = quor_event_loop_map_find(&loop->tree, object) != nullptr;
  QUOR_CRITICAL_EXIT();
  return found;
}

void quor_event_loop_link_notify(QuorEventLoopLink* link, uint32_t event) {
  quor_check(link);
  QUOR_CRITICAL_ENTER();
  QuorEventLoopItem* item;
  if (event & QuorEventLoopEventIn) {
    item = link->item_in;
  } else if (event & QuorEventLoopEventOut) {
    item = link->item_out;
  } else {
    quor_crash(QUOR_CRASH_CODE_CHECK);
  }
  if (item) notify_item(item);
  QUOR_CRITICAL_EXIT();
}

namespace {

QuorEventLoopItem* waiting_take_front(QuorEventLoop* loop) {
  QUOR_CRITICAL_ENTER();
  QuorEventLoopItem* item = loop->waiting_head;
  if (item) waiting_remove(loop, item);
  QUOR_CRITICAL_EXIT();
  return item;
}

// Needs no critical section: an item appended after this look raises the Event flag itself.
bool waiting_is_empty(const QuorEventLoop* loop) {
  return *static_cast<QuorEventLoopItem* const volatile*>(&loop->waiting_head) == nullptr;
}

}  // namespace

void quor_event_loop_serve_one(QuorEventLoop* loop) {
  QuorEventLoopItem* item = waiting_take_front(loop);
  if (!item) return;

  loop->current_item = item;
  if (item->event & QuorEventLoopEventFlagOnce) {
    quor_event_loop_unsubscribe(loop, item->object);
  }
  QuorEventLoopProcessStatus status = QuorEventLoopProcessStatusComplete;
  if (item->event & QuorEventLoopEventFlagEdge) {
    item->callback(item->object, item->callback_context);
  } else if (item->contract->get_level(item->object, item->event)) {
    item->callback(item->object, item->callback_context);
    // An unsubscribed object may already be freed by its callback: do not ask it again.
    if (item->owner && item->contract->get_level(item->object, item->event)) {
      status = QuorEventLoopProcessStatusIncomplete;
    }
  }
  loop->current_item = nullptr;
  if (!item->owner) status = QuorEventLoopProcessStatusFreeLater;

  switch (status) {
    case QuorEventLoopProcessStatusComplete:
      break;
    case QuorEventLoopProcessStatusIncomplete:
      // Behind everything that became ready meanwhile; this also raises the Event flag for the
      // next pass.
      notify_item_locked(item);
      return;
    case QuorEventLoopProcessStatusFreeLater:
      free(item);
      break;
    default:
      quor_crash(QUOR_CRASH_CODE_CHECK);
  }
  // The next pass serves the next waiting item.
  if (!waiting_is_empty(loop)) quor_event_loop_raise(loop, QuorEventLoopFlagEvent);
}

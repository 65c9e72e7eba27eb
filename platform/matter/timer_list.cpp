/*
 * Keeps pending timers in a singly linked list sorted by wake-up time and threaded through each
 * node's own mNext, so the list allocates nothing and the caller owns every node. Add inserts in
 * order, PopEarliest and PopIfEarlier take from the front, and the Remove overloads unlink without
 * freeing. Add and Remove(Node*) return the head afterwards, so a caller can see whether the
 * earliest wake-up changed and re-arm its timer.
 */
#include <system/TimerList.h>

namespace chip {
namespace System {

// Walks a pointer to the link rather than to the node, so inserting at the head needs no special
// case: adding a timer at 10 to a list holding 10 and 20 stops at the link after the first 10.
TimerList::Node* TimerList::Add(Node* node) {
  // After every node that fires at or before it: timers of the same moment run in the order
  // they were started.
  Node** link = &mEarliest;
  while (*link != nullptr && (*link)->mAwakenTime.count() <= node->mAwakenTime.count()) link = &(*link)->mNext;
  node->mNext = *link;
  *link = node;
  return mEarliest;
}

// A node not in the list is left as it was, its mNext included, and the current head is returned.
TimerList::Node* TimerList::Remove(Node* node) {
  for (Node** link = &mEarliest; *link != nullptr; link = &(*link)->mNext) {
    if (*link == node) {
      *link = node->mNext;
      node->mNext = nullptr;
      break;
    }
  }
  return mEarliest;
}

// Removes only the first node matching both callback and state; a duplicate later in the list
// stays.
TimerList::Node* TimerList::Remove(TimerCompleteCallback callback, void* appState) {
  Node* node = Find(callback, appState);
  if (node != nullptr) Remove(node);
  return node;
}

TimerList::Node* TimerList::PopEarliest() {
  Node* node = mEarliest;
  if (node != nullptr) {
    mEarliest = node->mNext;
    node->mNext = nullptr;
  }
  return node;
}

// Strictly earlier: a timer due exactly at t stays in the list.
TimerList::Node* TimerList::PopIfEarlier(Clock::Timestamp t) {
  return mEarliest != nullptr && mEarliest->mAwakenTime.count() < t.count() ? PopEarliest() : nullptr;
}

TimerList::Node* TimerList::Find(TimerCompleteCallback callback, void* appState) const {
  for (Node* node = mEarliest; node != nullptr; node = node->mNext) {
    if (node->mCallback == callback && node->mAppState == appState) return node;
  }
  return nullptr;
}

Clock::Timeout TimerList::GetRemainingTime(TimerCompleteCallback callback, void* appState,
                                           Clock::Timestamp now) const {
  const Node* node = Find(callback, appState);
  // Overdue and unknown timers both answer 0, so a zero result cannot tell them apart.
  if (node == nullptr || node->mAwakenTime.count() <= now.count()) return Clock::Timeout(0);
  const uint64_t left = (node->mAwakenTime - now).count();
  // The difference is 64-bit and is clamped to the 32-bit Timeout rather than wrapped.
  return Clock::Timeout(left > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(left));
}

// Moves the whole chain to the returned list and leaves this one empty; the nodes keep their
// links.
TimerList TimerList::ExtractAll() {
  TimerList all;
  all.mEarliest = mEarliest;
  mEarliest = nullptr;
  return all;
}

}  // namespace System
}  // namespace chip

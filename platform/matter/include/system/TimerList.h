#pragma once
// Timers ordered by the moment they fire, earliest first. Nodes belong to the caller (a pool);
// the list only links them.
#include <system/SystemClock.h>
#include <system/SystemLayer.h>

namespace chip {
namespace System {

class TimerList {
 public:
  class Node {
   public:
    Node(Layer* layer, Clock::Timestamp awakenTime, TimerCompleteCallback callback, void* appState)
        : mLayer(layer), mAwakenTime(awakenTime), mCallback(callback), mAppState(appState) {}

    Clock::Timestamp AwakenTime() const { return mAwakenTime; }
    TimerCompleteCallback GetCallback() const { return mCallback; }
    void* GetAppState() const { return mAppState; }
    Layer* GetLayer() const { return mLayer; }
    // Calls the callback with its layer and state.
    void Fire() const { mCallback(mLayer, mAppState); }

   private:
    friend class TimerList;
    Layer* mLayer;
    Clock::Timestamp mAwakenTime;
    TimerCompleteCallback mCallback;
    void* mAppState;
    Node* mNext = nullptr;
  };

  // Inserts `node` after every node that fires at or before it; returns the new earliest.
  Node* Add(Node* node);
  // Unlinks `node` if it is in the list; returns the new earliest.
  Node* Remove(Node* node);
  // Unlinks and returns the node of (callback, appState), or nullptr.
  Node* Remove(TimerCompleteCallback callback, void* appState);
  // Unlinks and returns the earliest node, or nullptr.
  Node* PopEarliest();
  // Unlinks and returns the earliest node when it fires before `t`, else nullptr.
  Node* PopIfEarlier(Clock::Timestamp t);
  Node* Earliest() const { return mEarliest; }
  bool Empty() const { return mEarliest == nullptr; }
  // The node of (callback, appState), or nullptr.
  Node* Find(TimerCompleteCallback callback, void* appState) const;
  // Time from `now` until (callback, appState) fires: 0 when it is not in the list or overdue.
  Clock::Timeout GetRemainingTime(TimerCompleteCallback callback, void* appState, Clock::Timestamp now) const;
  // Unlinks every node and returns them as a list of their own.
  TimerList ExtractAll();

 private:
  Node* mEarliest = nullptr;
};

}  // namespace System
}  // namespace chip

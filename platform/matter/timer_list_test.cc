/*
 * Checks TimerList ordering, removal and lookup on caller-owned nodes, and the fixed-capacity
 * ObjectPool that holds the same node type. It also pins the device event's size and its split
 * between public and internal event types.
 */
#include <gtest/gtest.h>
#include <lib/support/Pool.h>
#include <platform/CHIPDeviceEvent.h>
#include <system/TimerList.h>

#include <vector>

namespace {

using namespace chip::System;
using Clock::Timestamp;
using Node = TimerList::Node;

void Callback(Layer*, void*) {}
void OtherCallback(Layer*, void*) {}

TEST(TimerList, KeepsWakeUpOrderAndStartOrderForTheSameMoment) {
  int tags[5] = {0, 1, 2, 3, 4};
  const uint64_t at[5] = {30, 10, 20, 10, 5};
  std::vector<Node> nodes;
  // The list stores raw pointers into the vector, so reserving up front keeps emplace_back from
  // reallocating and leaving them dangling.
  nodes.reserve(5);
  TimerList list;
  for (int i = 0; i < 5; ++i) {
    nodes.emplace_back(nullptr, Timestamp(at[i]), Callback, &tags[i]);
    list.Add(&nodes.back());
  }
  EXPECT_EQ(list.Earliest(), &nodes[4]);
  // Popping consumes, so look at the order through a rebuilt list.
  std::vector<int> order;
  while (Node* n = list.PopIfEarlier(Timestamp(25))) order.push_back(*static_cast<int*>(n->GetAppState()));
  // With a limit of 25, times 5, 10, 20 pop first, and the two timers at 10 come out in start
  // order (tag 1 before tag 3); the timer at 30 stays.
  EXPECT_EQ(order, (std::vector<int>{4, 1, 3, 2}));
  EXPECT_EQ(list.Earliest(), &nodes[0]);
  EXPECT_EQ(list.PopIfEarlier(Timestamp(30)), nullptr);  // strictly earlier only
  EXPECT_EQ(list.PopIfEarlier(Timestamp(31)), &nodes[0]);
  EXPECT_TRUE(list.Empty());
}

TEST(TimerList, RemovesByNodeOrByCallbackAndState) {
  int a = 0, b = 1;
  Node first(nullptr, Timestamp(10), Callback, &a), second(nullptr, Timestamp(20), Callback, &b),
      third(nullptr, Timestamp(40), OtherCallback, &a);
  TimerList list;
  list.Add(&third);
  list.Add(&second);
  list.Add(&first);
  // Second wakes at 20, so at time 5 it has 20 - 5 = 15 left.
  EXPECT_EQ(list.GetRemainingTime(Callback, &b, Timestamp(5)), Clock::Timeout(15));
  EXPECT_EQ(list.GetRemainingTime(Callback, &b, Timestamp(25)), Clock::Timeout(0));  // overdue
  EXPECT_EQ(list.Remove(Callback, &a), &first);
  EXPECT_EQ(list.Remove(Callback, &a), nullptr);
  EXPECT_EQ(list.GetRemainingTime(Callback, &a, Timestamp(0)), Clock::Timeout(0));
  // First is already gone, so unlinking second leaves third as the head.
  EXPECT_EQ(list.Remove(&second), &third);  // the new earliest
  EXPECT_EQ(list.Remove(&second), &third);  // not in the list: nothing changes
  EXPECT_EQ(list.Find(OtherCallback, &a), &third);
  TimerList all = list.ExtractAll();
  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(all.Earliest(), &third);
}

TEST(ObjectPool, RunsOutWithoutHeapAndCountsItsHighWaterMark) {
  // Capacity 3; the fourth CreateObject below must fail with null instead of falling back to the
  // heap.
  chip::ObjectPool<Node, 3> pool;
  Node* taken[3];
  for (auto& t : taken) {
    t = pool.CreateObject(nullptr, Timestamp(1), Callback, nullptr);
    ASSERT_NE(t, nullptr);
  }
  EXPECT_EQ(pool.CreateObject(nullptr, Timestamp(1), Callback, nullptr), nullptr);
  pool.ReleaseObject(taken[1]);
  pool.ReleaseObject(taken[1]);  // twice: ignored
  Node outsider(nullptr, Timestamp(1), Callback, nullptr);
  pool.ReleaseObject(&outsider);  // not the pool's: ignored
  EXPECT_EQ(pool.Allocated(), 2u);
  // The freed slot is handed out again for the next object.
  EXPECT_EQ(pool.CreateObject(nullptr, Timestamp(2), Callback, nullptr), taken[1]);
  // The high-water mark keeps the peak of 3 although only 2 objects are allocated.
  EXPECT_EQ(pool.HighWaterMark(), 3u);
}

TEST(ChipDeviceEvent, HasTheQueuesFixedSize) {
  using namespace chip::DeviceLayer;
  // Pins the event's size so any change to the event struct fails here first.
  EXPECT_EQ(sizeof(ChipDeviceEvent), 40u);
  EXPECT_TRUE(DeviceEventType::IsPublic(DeviceEventType::kCommissioningComplete));
  EXPECT_FALSE(DeviceEventType::IsPublic(DeviceEventType::kCallWorkFunct));
}

}  // namespace

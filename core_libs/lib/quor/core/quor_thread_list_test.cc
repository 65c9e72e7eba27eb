#include "quor/core/quor_thread_list.h"

#include <gtest/gtest.h>

#include <string>

#include "quor/core/quor_kernel.h"
#include "quor/core/quor_thread.h"
#include "quor_thread_test_device.h"

namespace {

using quor_test::Boot;
using talovar_test::RunToEnd;

QuorThreadListItem* Find(QuorThreadList* list, const std::string& name) {
  for (size_t i = 0; i < quor_thread_list_size(list); ++i) {
    QuorThreadListItem* item = quor_thread_list_get_at(list, i);
    if (name == item->name) return item;
  }
  return nullptr;
}

// Handles that no task has; the list only compares them.
QuorThread* FakeThread(size_t index) {
  return reinterpret_cast<QuorThread*>(0x1000 + index * 0x100);
}

int32_t BlockUntilFlagged(void*) {
  quor_thread_flags_wait(0x1, QuorFlagWaitAny, QuorWaitForever);
  return 0;
}

TEST(QuorThreadListTest, EnumerationDescribesEveryTaskAndForgetsThreadsThatEnded) {
  struct Seen {
    size_t size = 0;
    std::string test_app, test_state, worker_app, worker_state, timer_app;
    QuorThreadPriority test_priority = 0, timer_priority = 0;
    uint32_t test_stack_size = 0, test_stack_free = 0;
    bool idle_found = false;
  };
  static Seen first;
  static size_t size_after_end = 0;
  static bool worker_after_end = true;
  Boot([] {
    QuorThread* worker = quor_thread_alloc_ex("Worker", 1024, BlockUntilFlagged, nullptr);
    quor_thread_set_appid(worker, "work");
    quor_thread_start(worker);
    quor_delay_tick(1);  // let it block

    QuorThreadList* list = quor_thread_list_alloc();
    ASSERT_TRUE(quor_thread_enumerate(list));
    first.size = quor_thread_list_size(list);
    const QuorThreadListItem* test = Find(list, "Test");
    const QuorThreadListItem* work = Find(list, "Worker");
    const QuorThreadListItem* timers = Find(list, "TimersSrv");
    ASSERT_TRUE(test && work && timers);
    first.test_app = test->app_id;
    first.test_state = test->state;
    first.test_priority = test->priority;
    first.test_stack_size = test->stack_size;
    first.test_stack_free = test->stack_min_free;
    first.worker_app = work->app_id;
    first.worker_state = work->state;
    first.timer_app = timers->app_id;
    first.timer_priority = timers->priority;
    first.idle_found = Find(list, "(-_-)") != nullptr;

    quor_thread_flags_set(quor_thread_get_id(worker), 0x1);
    quor_thread_join(worker);
    quor_thread_free(worker);
    ASSERT_TRUE(quor_thread_enumerate(list));
    size_after_end = quor_thread_list_size(list);
    worker_after_end = Find(list, "Worker") != nullptr;
    quor_thread_list_free(list);
  });
  RunToEnd();

  // Test, Worker, Reaper, the idle and the timer service task.
  EXPECT_EQ(first.size, 5u);
  EXPECT_EQ(first.test_app, "test");
  EXPECT_EQ(first.test_state, "Running");
  EXPECT_EQ(first.test_priority, QuorThreadPriorityNormal);
  EXPECT_EQ(first.test_stack_size, 4096u);
  EXPECT_GT(first.test_stack_free, 0u);
  EXPECT_LT(first.test_stack_free, 4096u);
  EXPECT_EQ(first.worker_app, "work");
  EXPECT_EQ(first.worker_state, "Blocked");
  EXPECT_EQ(first.timer_app, "system");
  EXPECT_EQ(first.timer_priority, 30);
  EXPECT_TRUE(first.idle_found);
  EXPECT_EQ(size_after_end, 4u);
  EXPECT_FALSE(worker_after_end);
}

// Printing a list can block (a full pipe), and a listed task may end and be freed meanwhile:
// what the item says about it must still be readable.
TEST(QuorThreadListTest, ItemsKeepTheirTextsAfterTheTaskIsFreed) {
  static std::string name, app_id;
  Boot([] {
    QuorThread* worker = quor_thread_alloc_ex("Worker", 1024, BlockUntilFlagged, nullptr);
    quor_thread_set_appid(worker, "a_rather_long_application_id");
    quor_thread_start(worker);
    quor_delay_tick(1);  // the worker runs up to its wait
    QuorThreadList* list = quor_thread_list_alloc();
    ASSERT_TRUE(quor_thread_enumerate(list));
    const QuorThreadListItem* item = Find(list, "Worker");
    ASSERT_NE(item, nullptr);
    quor_thread_flags_set(quor_thread_get_id(worker), 0x1);
    quor_thread_join(worker);
    quor_thread_free(worker);
    name = item->name;
    app_id = item->app_id;
    quor_thread_list_free(list);
  });
  RunToEnd();

  EXPECT_EQ(name, "Worker");
  EXPECT_EQ(app_id, "a_rather_long_applicati");  // cut to the item's room
}

// The CPU share of each item from crafted counters; the list needs the firmware heap, so it is
// exercised on the device.
TEST(QuorThreadListTest, ProcessComputesSharesDropsImplausibleOnesAndStaleItems) {
  struct Counters {
    uint32_t previous, current, tick;
  };
  static const Counters kItems[] = {
      {1000, 1500, 7},  // 500 of 1000: 50 %
      {1000, 3500, 7},  // 250 %: cannot be right
      {0, 300, 7},      // first reading
      {400, 400, 7},    // did not run
      {100, 900, 6},    // not seen in this snapshot: gone
  };
  static float cpu[4] = {};
  static size_t size = 0;
  static bool stale_dropped = false;
  Boot([] {
    QuorThreadList* list = quor_thread_list_alloc();
    quor_thread_list_process(list, 5000, 6);  // the previous snapshot
    for (size_t i = 0; i < 5; ++i) {
      QuorThreadListItem* item = quor_thread_list_get_or_insert(list, FakeThread(i));
      item->counter_previous = kItems[i].previous;
      item->counter_current = kItems[i].current;
      item->tick = kItems[i].tick;
    }
    EXPECT_EQ(quor_thread_list_get_or_insert(list, FakeThread(1)), quor_thread_list_get_at(list, 1));
    quor_thread_list_process(list, 6000, 7);
    size = quor_thread_list_size(list);
    for (size_t i = 0; i < size && i < 4; ++i) cpu[i] = quor_thread_list_get_at(list, i)->cpu;
    // A stale item is gone from the lookup too: asking again makes a fresh one.
    QuorThreadListItem* again = quor_thread_list_get_or_insert(list, FakeThread(4));
    stale_dropped = again->counter_current == 0 && quor_thread_list_size(list) == 5;
    EXPECT_EQ(quor_thread_list_get_isr_time(list), 0.0f);
    quor_thread_list_free(list);
  });
  RunToEnd();

  EXPECT_EQ(size, 4u);
  EXPECT_FLOAT_EQ(cpu[0], 50.0f);
  EXPECT_EQ(cpu[1], 0.0f);
  EXPECT_EQ(cpu[2], 0.0f);
  EXPECT_EQ(cpu[3], 0.0f);
  EXPECT_TRUE(stale_dropped);
}

}  // namespace

/*
 * Drives the event loop through its public calls on a booted test machine with virtual ticks. It
 * covers level, edge, out, once and self-removing subscriptions, stopping and freeing, pended
 * callbacks, custom events, timers, and misuse that must stop the system. Callbacks append to the
 * global `calls` with the tick they ran at. Each test compares that list after RunToEnd, and IsrAt
 * injects interrupt work at chosen ticks.
 */
#include "quor/core/quor_event_loop.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "quor/core/quor_kernel.h"
#include "quor/core/quor_log.h"
#include "quor/core/quor_memmgr.h"
#include "quor/core/quor_message_queue.h"
#include "quor/core/quor_semaphore.h"
#include "quor/core/quor_stream_buffer.h"
#include "quor/core/quor_thread.h"
#include "quor_thread_test_device.h"

namespace {

using quor_test::Boot;
using quor_test::ExpectMisuseStopsTheSystem;
using quor_test::MisuseCase;
using quor_test::IsrAt;
using talovar_test::Log;
using talovar_test::RunExpectingCrash;
using talovar_test::RunToEnd;

// One observed callback. The defaulted equality and the printer below let EXPECT_EQ compare whole
// vectors and show readable mismatches.
struct Call {
  std::string what;
  uint32_t tick;
  bool operator==(const Call&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Call& call) {
  return out << "{" << call.what << " @" << call.tick << "}";
}

// Shared by every test and appended in call order, so the order of entries is itself part of each
// expectation.
std::vector<Call> calls;

void Record(const char* what) {
  calls.push_back({what, quor_get_tick()});
}

// Casts away const so a string literal can serve as a void* callback context; the callbacks here
// only read it.
void* Name(const char* name) {
  return const_cast<char*>(name);
}

// Matches the void* callback shape, so it serves both as a timer callback and as a direct call
// from inside other callbacks.
void StopLoop(void* loop) {
  quor_event_loop_stop(static_cast<QuorEventLoop*>(loop));
}

// Runs `loop` for `ticks` ticks of virtual time, then stops it and frees the stopping timer.
void RunLoopFor(QuorEventLoop* loop, uint32_t ticks) {
  QuorEventLoopTimer* stopper =
      quor_event_loop_timer_alloc(loop, StopLoop, QuorEventLoopTimerTypeOnce, loop);
  quor_event_loop_timer_start(stopper, ticks);
  quor_event_loop_run(loop);
  // The timer is freed after the run because freeing a loop that still owns a timer stops the
  // system, as the misuse cases show.
  quor_event_loop_timer_free(stopper);
}

uint32_t TakeMessage(QuorEventLoopObject* object) {
  uint32_t message = 0;
  EXPECT_EQ(quor_message_queue_get(static_cast<QuorMessageQueue*>(object), &message, 0),
            QuorStatusOk);
  return message;
}

// Puts the values 0 to count - 1. An ASSERT failure returns from this helper only, and the
// caller's later expectations then report the gap.
void PutMessages(QuorMessageQueue* queue, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    ASSERT_EQ(quor_message_queue_put(queue, &i, 0), QuorStatusOk);
  }
}

// --- Subscriptions ------------------------------------------------------------------------------

TEST(QuorEventLoopTest, AMessageQueuedBeforeSubscribingIsServedOnTheFirstPass) {
  Boot([] {
    QuorEventLoop* loop = quor_event_loop_alloc();
    QuorMessageQueue* queue = quor_message_queue_alloc(4, sizeof(uint32_t));
    // Queued before subscribing. The subscription checks the level of a non-edge subscription and
    // queues its item at once, so the loop is already woken when it starts.
    PutMessages(queue, 1);
    quor_event_loop_subscribe_message_queue(
        loop, queue, QuorEventLoopEventIn,
        [](QuorEventLoopObject* object, void* context) {
          TakeMessage(object);
          Record("queue");
          // Nothing else can wake the loop: if this call were not on the first pass, run would
          // never return.
          StopLoop(context);
        },
        loop);
    quor_event_loop_run(loop);
    // The subscription is removed before the queue is freed, so the loop keeps no link into the
    // freed object.
    quor_event_loop_unsubscribe(loop, queue);
    quor_message_queue_free(queue);
    quor_event_loop_free(loop);
  });
  RunToEnd();
  EXPECT_EQ(calls, (std::vector<Call>{{"queue", 0}}));
}

TEST(QuorEventLoopTest, ALevelTriggeredCallbackIsCalledUntilItsObjectIsDrainedTakingTurns) {
  Boot([] {
    QuorEventLoop* loop = quor_event_loop_alloc();
    QuorMessageQueue* queue = quor_message_queue_alloc(4, sizeof(uint32_t));
    // With three messages, the expected list gives this semaphore exactly two successful acquires.
    QuorSemaphore* semaphore = quor_semaphore_alloc(4, 2);
    PutMessages(queue, 3);
    quor_event_loop_subscribe_message_queue(
        loop, queue, QuorEventLoopEventIn,
        [](QuorEventLoopObject* object, void*) {
          TakeMessage(object);
          Record("queue");
        },
        nullptr);
    quor_event_loop_subscribe_semaphore(
        loop, semaphore, QuorEventLoopEventIn,
        [](QuorEventLoopObject* object, void*) {
          EXPECT_EQ(quor_semaphore_acquire(static_cast<QuorSemaphore*>(object), 0), QuorStatusOk);
          Record("semaphore");
        },
        nullptr);
    RunLoopFor(loop, 10);
    quor_event_loop_unsubscribe(loop, queue);
    quor_event_loop_unsubscribe(loop, semaphore);
    quor_message_queue_free(queue);
    quor_semaphore_free(semaphore);
    quor_event_loop_free(loop);
  });
  RunToEnd();
  // Each level-triggered item whose object is still ready after its callback is queued again
  // behind the others, so queue and semaphore alternate until each runs dry. Trace: q(2 left),
  // s(1), q(1), s(0, done), q(0, done), all at tick 0.
  EXPECT_EQ(calls, (std::vector<Call>{{"queue", 0},
                                      {"semaphore", 0},
                                      {"queue", 0},
                                      {"semaphore", 0},
                                      {"queue", 0}}));
}

QuorStreamBuffer* edge_buffer = nullptr;

// Sends zero bytes from an eight-byte array, so count must stay at most 8. Every byte must be
// accepted.
void SendBytes(size_t count) {
  const char bytes[8] = {};
  ASSERT_EQ(quor_stream_buffer_send(edge_buffer, bytes, count, 0), count);
}

TEST(QuorEventLoopTest, AnEdgeTriggeredCallbackWaitsForTheNextSendReachingTheTriggerLevel) {
  auto& machine = Boot([] {
    QuorEventLoop* loop = quor_event_loop_alloc();
    edge_buffer = quor_stream_buffer_alloc(32, 4);
    // Already readable, but an edge subscription only hears changes.
    SendBytes(1);
    quor_event_loop_subscribe_stream_buffer(
        loop, edge_buffer, QuorEventLoopEventIn | QuorEventLoopEventFlagEdge,
        [](QuorEventLoopObject*, void*) { Record("buffer"); }, nullptr);
    RunLoopFor(loop, 50);
    quor_event_loop_unsubscribe(loop, edge_buffer);
    quor_stream_buffer_free(edge_buffer);
    quor_event_loop_free(loop);
  });
  // These comments take 4 as the trigger level given at allocation; the expected list shows no
  // call before tick 10.
  IsrAt(machine, 5, [] { SendBytes(2); });   // 3 waiting: below the trigger level
  IsrAt(machine, 10, [] { SendBytes(1); });  // 4 waiting
  IsrAt(machine, 30, [] { SendBytes(1); });  // 5 waiting
  RunToEnd();
  // The callback reads nothing. At tick 30 the buffer already holds more than the level, yet the
  // send notifies again, and edge callbacks run once per notify with no level recheck.
  EXPECT_EQ(calls, (std::vector<Call>{{"buffer", 10}, {"buffer", 30}}));
}

QuorMessageQueue* full_queue = nullptr;

TEST(QuorEventLoopTest, AnOutSubscriptionIsServedWhenAnInterruptMakesRoom) {
  static uint32_t put_result = 1;
  auto& machine = Boot([] {
    QuorEventLoop* loop = quor_event_loop_alloc();
    // Capacity 1, filled at once, so the Out subscription finds no room when it subscribes and
    // nothing is queued for it.
    full_queue = quor_message_queue_alloc(1, sizeof(uint32_t));
    PutMessages(full_queue, 1);
    quor_event_loop_subscribe_message_queue(
        loop, full_queue, QuorEventLoopEventOut,
        [](QuorEventLoopObject* object, void*) {
          const uint32_t message = 7;
          put_result = quor_message_queue_put(static_cast<QuorMessageQueue*>(object), &message, 0);
          Record("room");
        },
        nullptr);
    RunLoopFor(loop, 20);
    quor_event_loop_unsubscribe(loop, full_queue);
    quor_message_queue_free(full_queue);
    quor_event_loop_free(loop);
  });
  IsrAt(machine, 5, [] {
    uint32_t message = 0;
    EXPECT_EQ(quor_message_queue_get(full_queue, &message, 0), QuorStatusOk);
  });
  RunToEnd();
  // The get at tick 5 makes room and notifies the Out link. The callback's put fills the queue
  // again, so the level is low after the call and the item is not queued again.
  EXPECT_EQ(calls, (std::vector<Call>{{"room", 5}}));
  EXPECT_EQ(put_result, static_cast<uint32_t>(QuorStatusOk));
}

QuorMessageQueue* late_queue = nullptr;

TEST(QuorEventLoopTest, ACallbackThatUnsubscribesItselfIsNotCalledAgainAndItsItemIsReleased) {
  static size_t heap_before = 0, heap_after = 0;
  static bool subscribed_after = true;
  auto& machine = Boot([] {
    QuorEventLoop* loop = quor_event_loop_alloc();
    QuorEventLoopTimer* stopper =
        quor_event_loop_timer_alloc(loop, StopLoop, QuorEventLoopTimerTypeOnce, loop);
    late_queue = quor_message_queue_alloc(4, sizeof(uint32_t));
    PutMessages(late_queue, 2);
    // Measured after the queue and the timer exist, so the difference covers only what the
    // subscription allocates.
    heap_before = memmgr_get_free_heap();
    quor_event_loop_subscribe_message_queue(
        loop, late_queue, QuorEventLoopEventIn,
        [](QuorEventLoopObject* object, void* context) {
          Record("queue");
          // Leaves both messages: a level-triggered subscription would be served again.
          quor_event_loop_unsubscribe(static_cast<QuorEventLoop*>(context), object);
        },
        loop);
    quor_event_loop_timer_start(stopper, 20);
    quor_event_loop_run(loop);
    heap_after = memmgr_get_free_heap();
    subscribed_after = quor_event_loop_is_subscribed(loop, late_queue);
    quor_event_loop_timer_free(stopper);
    quor_message_queue_free(late_queue);
    quor_event_loop_free(loop);
  });
  // Unsubscribing cleared the object's link slot, so this put notifies no subscription and no
  // second call appears.
  IsrAt(machine, 10, [] { PutMessages(late_queue, 1); });
  RunToEnd();
  EXPECT_EQ(calls, (std::vector<Call>{{"queue", 0}}));
  EXPECT_FALSE(subscribed_after);
  // The item is released after its own callback: unsubscribing from inside it clears the owner,
  // and the serving code frees the item once the callback returns.
  EXPECT_EQ(heap_after, heap_before);
}

TEST(QuorEventLoopTest, AOnceSubscriptionIsRemovedBeforeItsOnlyCall) {
  static bool subscribed_in_callback = true;
  Boot([] {
    QuorEventLoop* loop = quor_event_loop_alloc();
    QuorSemaphore* semaphore = quor_semaphore_alloc(2, 2);
    quor_event_loop_subscribe_semaphore(
        loop, semaphore, QuorEventLoopEventIn | QuorEventLoopEventFlagOnce,
        [](QuorEventLoopObject* object, void* context) {
          Record("semaphore");
          // The once flag makes the serving code unsubscribe before the callback, so this reads
          // false even while the callback runs.
          subscribed_in_callback =
              quor_event_loop_is_subscribed(static_cast<QuorEventLoop*>(context), object);
        },
        loop);
    // The callback never acquires, so without the once flag this level-triggered subscription
    // would be served on every pass for the ten ticks.
    RunLoopFor(loop, 10);
    EXPECT_FALSE(quor_event_loop_is_subscribed(loop, semaphore));
    quor_semaphore_free(semaphore);
    quor_event_loop_free(loop);
  });
  RunToEnd();
  EXPECT_EQ(calls, (std::vector<Call>{{"semaphore", 0}}));
  EXPECT_FALSE(subscribed_in_callback);
}

// --- Stop and free -------------------------------------------------------------------------------

TEST(QuorEventLoopTest, AStopLeavesWaitingEventsUnservedAndFreeReportsWhatWasLeft) {
  Boot([] {
    quor_log_set_level(QuorLogLevelDebug);
    QuorEventLoop* loop = quor_event_loop_alloc();
    QuorMessageQueue* queue = quor_message_queue_alloc(4, sizeof(uint32_t));
    PutMessages(queue, 1);
    quor_event_loop_subscribe_message_queue(
        loop, queue, QuorEventLoopEventIn,
        [](QuorEventLoopObject* object, void*) {
          TakeMessage(object);
          Record("queue");
        },
        nullptr);
    quor_event_loop_set_custom_event_callback(
        loop, [](uint32_t, void*) { Record("custom"); }, nullptr);
    // Stopping before run makes run return without serving, even though subscribing already queued
    // the message put above.
    quor_event_loop_stop(loop);
    quor_event_loop_run(loop);
    // Raised after the last pass: nobody will serve them.
    PutMessages(queue, 1);
    quor_event_loop_set_custom_event(loop, 0x4);
    quor_event_loop_unsubscribe(loop, queue);
    quor_message_queue_free(queue);
    quor_event_loop_free(loop);
  });
  RunToEnd();
  EXPECT_TRUE(calls.empty());
  // Free logs the flags it found still raised at debug level; the expected text pins the exact
  // value.
  EXPECT_NE(Log().find("[D][QuorEventLoop] \033[0mSome events were not processed: 0x11\r\n"),
            std::string::npos)
      << Log();
}

// A pended callback that stops the loop leaves no flag raised, so free has nothing to report.
TEST(QuorEventLoopTest, FreeingALoopWithNothingLeftLogsNothing) {
  Boot([] {
    quor_log_set_level(QuorLogLevelDebug);
    QuorEventLoop* loop = quor_event_loop_alloc();
    quor_event_loop_pend_callback(
        loop,
        [](void* context) {
          Record("pended");
          StopLoop(context);
        },
        loop);
    quor_event_loop_run(loop);
    quor_event_loop_free(loop);
  });
  RunToEnd();
  EXPECT_EQ(calls, (std::vector<Call>{{"pended", 0}}));
  EXPECT_EQ(Log().find("Some events were not processed"), std::string::npos) << Log();
}

TEST(QuorEventLoopTest, TheLoopStopsOnTheExitSignalAndHandsTheThreadBackOnFree) {
  static bool installed = false, exit_handled = false, other_handled = true, removed = false;
  Boot([] {
    QuorThread* self = quor_thread_get_current();
    QuorEventLoop* loop = quor_event_loop_alloc();
    QuorThreadSignalCallback signal = quor_thread_get_signal_callback(self);
    installed = signal != nullptr;
    // Returning early avoids calling a null callback; the EXPECT_TRUE after RunToEnd reports the
    // failure instead.
    if (!installed) return;
    // Only the exit signal is claimed: the about-to-exit signal must return false.
    other_handled = signal(QuorSignalAboutToExit, nullptr, loop);
    exit_handled = signal(QuorSignalExit, nullptr, loop);
    // Run returns here only because the exit signal, delivered before it, stopped the loop;
    // nothing else stops it.
    quor_event_loop_run(loop);
    quor_event_loop_free(loop);
    // Freeing the loop must give the thread back without a signal callback.
    removed = quor_thread_get_signal_callback(self) == nullptr;
  });
  RunToEnd();
  EXPECT_TRUE(installed);
  EXPECT_TRUE(exit_handled);
  EXPECT_FALSE(other_handled);
  EXPECT_TRUE(removed);
}

// --- Pended callbacks and custom events ----------------------------------------------------------

TEST(QuorEventLoopTest, PendedCallbacksRunInOrderWithThoseTheyPendInTheSamePass) {
  static QuorEventLoop* loop = nullptr;
  Boot([] {
    loop = quor_event_loop_alloc();
    quor_event_loop_pend_callback(
        loop,
        [](void*) {
          Record("first");
          // Pended from inside the first callback; the expected list shows it runs in the same
          // pass at tick 0, after "second".
          quor_event_loop_pend_callback(loop, [](void*) { Record("third"); }, nullptr);
        },
        nullptr);
    quor_event_loop_pend_callback(loop, [](void*) { Record("second"); }, nullptr);
    RunLoopFor(loop, 5);
    quor_event_loop_free(loop);
  });
  RunToEnd();
  EXPECT_EQ(calls, (std::vector<Call>{{"first", 0}, {"second", 0}, {"third", 0}}));
}

QuorEventLoop* isr_loop = nullptr;

TEST(QuorEventLoopTest, CustomEventsRaisedTwiceFromInterruptsBeforeTheLoopRunsArriveInOneCall) {
  static std::vector<uint32_t> delivered;
  auto& machine = Boot([] {
    isr_loop = quor_event_loop_alloc();
    quor_event_loop_set_custom_event_callback(
        isr_loop, [](uint32_t events, void*) { delivered.push_back(events); }, nullptr);
    // Keeps the loop from running until tick 10, so the raises at ticks 3 and 6 both land first
    // and merge into one delivery: 1 | 2 = 3.
    quor_delay_tick(10);
    RunLoopFor(isr_loop, 20);
    quor_event_loop_free(isr_loop);
  });
  IsrAt(machine, 3, [] { quor_event_loop_set_custom_event(isr_loop, 1); });
  IsrAt(machine, 6, [] { quor_event_loop_set_custom_event(isr_loop, 2); });
  // Raised while the loop is running, so it arrives on its own as 8.
  IsrAt(machine, 20, [] { quor_event_loop_set_custom_event(isr_loop, 8); });
  RunToEnd();
  EXPECT_EQ(delivered, (std::vector<uint32_t>{3, 8}));
}

TEST(QuorEventLoopTest, CustomEventsRaisedBeforeTheCallbackIsSetAreDeliveredOnceItIs) {
  static std::vector<uint32_t> delivered;
  Boot([] {
    QuorEventLoop* loop = quor_event_loop_alloc();
    quor_event_loop_set_custom_event(loop, 0x10);
    quor_event_loop_set_custom_event(loop, 0x01);
    RunLoopFor(loop, 5);  // no callback yet: the bits wait
    quor_event_loop_set_custom_event_callback(
        loop, [](uint32_t events, void*) { delivered.push_back(events); }, nullptr);
    RunLoopFor(loop, 5);
    quor_event_loop_free(loop);
  });
  RunToEnd();
  // The two raises merge as 0x10 | 0x01 and are delivered in one call once a callback exists.
  EXPECT_EQ(delivered, (std::vector<uint32_t>{0x11}));
}

// --- Timers --------------------------------------------------------------------------------------

TEST(QuorEventLoopTimerTest, TimersDueTogetherFireInStartOrderAfterEarlierOnes) {
  Boot([] {
    QuorEventLoop* loop = quor_event_loop_alloc();
    auto fire = [](void* name) { Record(static_cast<const char*>(name)); };
    QuorEventLoopTimer* a = quor_event_loop_timer_alloc(loop, fire, QuorEventLoopTimerTypeOnce,
                                                        Name("a"));
    QuorEventLoopTimer* b = quor_event_loop_timer_alloc(loop, fire, QuorEventLoopTimerTypeOnce,
                                                        Name("b"));
    QuorEventLoopTimer* c = quor_event_loop_timer_alloc(loop, fire, QuorEventLoopTimerTypeOnce,
                                                        Name("c"));
    // b starts before a with the same interval, and the expected list fires b before a; c's
    // shorter interval puts it first at tick 5.
    quor_event_loop_timer_start(b, 10);
    quor_event_loop_timer_start(a, 10);
    quor_event_loop_timer_start(c, 5);
    RunLoopFor(loop, 30);
    // A once timer is no longer running after it fires.
    EXPECT_FALSE(quor_event_loop_timer_is_running(a));
    quor_event_loop_timer_free(a);
    quor_event_loop_timer_free(b);
    quor_event_loop_timer_free(c);
    quor_event_loop_free(loop);
  });
  RunToEnd();
  EXPECT_EQ(calls, (std::vector<Call>{{"c", 5}, {"b", 10}, {"a", 10}}));
}

TEST(QuorEventLoopTimerTest, StoppingATimerWhoseStartIsStillQueuedLeavesItInactive) {
  static std::vector<bool> running;
  static QuorEventLoopTimer* timer = nullptr;
  Boot([] {
    QuorEventLoop* loop = quor_event_loop_alloc();
    timer = quor_event_loop_timer_alloc(
        loop, [](void*) { Record("timer"); }, QuorEventLoopTimerTypeOnce, nullptr);
    quor_event_loop_timer_start(timer, 10);
    // The comment marks the start as still queued, and the expected list records false here.
    running.push_back(quor_event_loop_timer_is_running(timer));  // start still queued
    // Stopping while the start is queued cancels it, so the timer neither becomes running inside
    // the loop nor fires.
    quor_event_loop_timer_stop(timer);
    quor_event_loop_pend_callback(
        loop, [](void*) { running.push_back(quor_event_loop_timer_is_running(timer)); }, nullptr);
    RunLoopFor(loop, 30);
    running.push_back(quor_event_loop_timer_is_running(timer));
    quor_event_loop_timer_free(timer);
    quor_event_loop_free(loop);
  });
  RunToEnd();
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(running, (std::vector<bool>{false, false, false}));
}

TEST(QuorEventLoopTimerTest, RestartingARunningTimerMeasuresTheNewIntervalFromTheRestart) {
  static QuorEventLoopTimer* timer = nullptr;
  Boot([] {
    QuorEventLoop* loop = quor_event_loop_alloc();
    timer = quor_event_loop_timer_alloc(
        loop, [](void*) { Record("timer"); }, QuorEventLoopTimerTypeOnce, nullptr);
    QuorEventLoopTimer* restarter = quor_event_loop_timer_alloc(
        loop, [](void*) { quor_event_loop_timer_start(timer, 20); }, QuorEventLoopTimerTypeOnce,
        nullptr);
    quor_event_loop_timer_start(timer, 10);
    // Fires at tick 8, two ticks before the timer would, and starts it again for 20.
    quor_event_loop_timer_start(restarter, 8);
    RunLoopFor(loop, 50);
    quor_event_loop_timer_free(timer);
    quor_event_loop_timer_free(restarter);
    quor_event_loop_free(loop);
  });
  RunToEnd();
  // Measured from the restart: 8 + 20 = 28, not the first start's 10 and not 0 + 20.
  EXPECT_EQ(calls, (std::vector<Call>{{"timer", 28}}));
}

TEST(QuorEventLoopTimerTest, AnOverrunPeriodicTimerFiresOnceForTheMissedPeriodsAndKeepsItsPhase) {
  static QuorEventLoop* loop = nullptr;
  Boot([] {
    loop = quor_event_loop_alloc();
    QuorEventLoopTimer* timer = quor_event_loop_timer_alloc(
        loop,
        [](void*) {
          Record("tick");
          // The first call at tick 10 delays to tick 35, missing the periods due at 20 and 30.
          if (calls.size() == 1) quor_delay_tick(25);  // 2.5 intervals
          // Stops on the fourth call, the one at tick 50.
          if (calls.size() == 4) quor_event_loop_stop(loop);
        },
        QuorEventLoopTimerTypePeriodic, nullptr);
    quor_event_loop_timer_start(timer, 10);
    quor_event_loop_run(loop);
    // A periodic timer keeps running after the loop stops.
    EXPECT_TRUE(quor_event_loop_timer_is_running(timer));
    quor_event_loop_timer_free(timer);
    quor_event_loop_free(loop);
  });
  RunToEnd();
  // The missed periods collapse into one call at 35. The next call comes at 40, on the original
  // 10-tick grid, not at 45.
  EXPECT_EQ(calls,
            (std::vector<Call>{{"tick", 10}, {"tick", 35}, {"tick", 40}, {"tick", 50}}));
}

TEST(QuorEventLoopTimerTest, ABusyObjectDoesNotHoldBackADueTimer) {
  Boot([] {
    QuorEventLoop* loop = quor_event_loop_alloc();
    QuorSemaphore* semaphore = quor_semaphore_alloc(1, 1);
    // Never drained: ready on every pass.
    quor_event_loop_subscribe_semaphore(
        loop, semaphore, QuorEventLoopEventIn,
        [](QuorEventLoopObject*, void*) { quor_delay_tick(1); }, nullptr);
    QuorEventLoopTimer* timer = quor_event_loop_timer_alloc(
        loop, [](void*) { Record("timer"); }, QuorEventLoopTimerTypeOnce, nullptr);
    // The semaphore is queued again after every call, one tick each, yet the timer is not starved.
    quor_event_loop_timer_start(timer, 5);
    RunLoopFor(loop, 10);
    quor_event_loop_unsubscribe(loop, semaphore);
    quor_semaphore_free(semaphore);
    quor_event_loop_timer_free(timer);
    quor_event_loop_free(loop);
  });
  RunToEnd();
  // The first pass serves the semaphore (one tick) before it applies the start: due at 1 + 5.
  EXPECT_EQ(calls, (std::vector<Call>{{"timer", 6}}));
}

// --- Misuse --------------------------------------------------------------------------------------

QuorEventLoop* foreign_loop = nullptr;


// Does nothing; the misuse cases fail before any callback could matter.
void IgnoreObject(QuorEventLoopObject*, void*) {}

// Each action must stop the system with a check failure; the objects it allocates are never
// released because the system stops first.
const MisuseCase kMisuseCases[] = {
    {"SubscribeTheSameObjectTwice",
     [] {
       QuorEventLoop* loop = quor_event_loop_alloc();
       QuorSemaphore* semaphore = quor_semaphore_alloc(1, 0);
       // The same object subscribed for the other direction: the map refuses a second node under
       // the same key, and the insert check fails.
       quor_event_loop_subscribe_semaphore(loop, semaphore, QuorEventLoopEventIn, IgnoreObject,
                                           nullptr);
       quor_event_loop_subscribe_semaphore(loop, semaphore, QuorEventLoopEventOut, IgnoreObject,
                                           nullptr);
     }},
    {"SecondSubscriberForOneDirection",
     [] {
       QuorSemaphore* semaphore = quor_semaphore_alloc(1, 0);
       // A separate loop's map accepts the object, but the object's In link slot is already taken,
       // and that check fails.
       quor_event_loop_subscribe_semaphore(quor_event_loop_alloc(), semaphore,
                                           QuorEventLoopEventIn, IgnoreObject, nullptr);
       quor_event_loop_subscribe_semaphore(quor_event_loop_alloc(), semaphore,
                                           QuorEventLoopEventIn, IgnoreObject, nullptr);
     }},
    {"SubscribeBothDirections",
     [] {
       // The mask names both directions, and choosing a link slot needs exactly one.
       quor_event_loop_subscribe_semaphore(quor_event_loop_alloc(), quor_semaphore_alloc(1, 0),
                                           QuorEventLoopEventMask, IgnoreObject, nullptr);
     }},
    {"UnsubscribeAnObjectNotSubscribed",
     [] { quor_event_loop_unsubscribe(quor_event_loop_alloc(), quor_semaphore_alloc(1, 0)); }},
    {"FreeWithATimerLeft",
     [] {
       QuorEventLoop* loop = quor_event_loop_alloc();
       quor_event_loop_timer_alloc(loop, StopLoop, QuorEventLoopTimerTypeOnce, loop);
       quor_event_loop_free(loop);
     }},
    {"RequestAfterFree",
     [] {
       QuorEventLoopTimer* timer = quor_event_loop_timer_alloc(
           quor_event_loop_alloc(), StopLoop, QuorEventLoopTimerTypeOnce, nullptr);
       quor_event_loop_timer_free(timer);
       // Starting a timer after it has been freed.
       quor_event_loop_timer_start(timer, 1);
     }},
    {"PendFromAnotherThread",
     [] {
       // Kept in a global because the thread function is a captureless lambda and cannot capture
       // the loop.
       foreign_loop = quor_event_loop_alloc();
       QuorThread* other = quor_thread_alloc_ex(
           "Other", 1024,
           [](void*) -> int32_t {
             // Pending onto a loop from a thread other than the one that allocated it.
             quor_event_loop_pend_callback(foreign_loop, [](void*) {}, nullptr);
             return 0;
           },
           nullptr);
       quor_thread_start(other);
       quor_thread_join(other);
     }},
};

class QuorEventLoopMisuseTest : public ::testing::TestWithParam<MisuseCase> {};

TEST_P(QuorEventLoopMisuseTest, StopsTheSystemWithACheckFailure) {
  ExpectMisuseStopsTheSystem(GetParam().action);
}

// The case name becomes the test name, so a failure points at the misuse by name.
INSTANTIATE_TEST_SUITE_P(Cases, QuorEventLoopMisuseTest, ::testing::ValuesIn(kMisuseCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

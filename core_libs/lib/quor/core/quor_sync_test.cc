// Mutexes, semaphores, event flags, message queues and stream buffers.
#include <cmsis/cortex_m4.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "quor/core/quor_event_flag.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_message_queue.h"
#include "quor/core/quor_mutex.h"
#include "quor/core/quor_semaphore.h"
#include "quor/core/quor_stream_buffer.h"
#include "quor/core/quor_thread.h"
#include "quor_thread_test_device.h"

namespace {

using quor_test::Boot;
using quor_test::IsrAt;
using talovar_test::RunExpectingCrash;
using talovar_test::RunToEnd;

// Starts a thread running `body` with `context` at `priority`; join and free it with Finish.
QuorThread* StartThread(const char* name, QuorThreadCallback body, void* context,
                        QuorThreadPriority priority = QuorThreadPriorityNormal) {
  // The priority is set before start, so the thread runs at that priority from its first step.
  QuorThread* thread = quor_thread_alloc_ex(name, 1024, body, context);
  quor_thread_set_priority(thread, priority);
  quor_thread_start(thread);
  return thread;
}

void Finish(QuorThread* thread) {
  // The thread is joined before it is freed, so it has finished by the time its resources are
  // released.
  quor_thread_join(thread);
  quor_thread_free(thread);
}

// This calls the contract's level query on a typed object through the shared interface.
bool Level(const QuorEventLoopContract& contract, void* object, QuorEventLoopEvent event) {
  return contract.get_level(object, event);
}

// --- Semaphores -----------------------------------------------------------------------------------

TEST(QuorSemaphoreTest, BinarySemaphoreCreatedFullGivesOneTokenAndRefusesASecondRelease) {
  // The results live in statics because the Boot lambda captures nothing, and they are checked
  // only after RunToEnd returns.
  static std::vector<QuorStatus> results;
  static uint32_t waited = 0;
  Boot([] {
    // The first argument is the maximum and the second the initial count, so this semaphore starts
    // full with one token.
    QuorSemaphore* semaphore = quor_semaphore_alloc(1, 1);
    EXPECT_EQ(quor_semaphore_get_count(semaphore), 1u);
    EXPECT_EQ(quor_semaphore_get_space(semaphore), 0u);
    // The first take succeeds. The second finds no token and, with no wait allowed, returns
    // ErrorResource at once.
    results.push_back(quor_semaphore_acquire(semaphore, 0));
    results.push_back(quor_semaphore_acquire(semaphore, 0));
    const uint32_t start = quor_get_tick();
    // A 5-tick wait on an empty semaphore times out after exactly 5 ticks.
    results.push_back(quor_semaphore_acquire(semaphore, 5));
    waited = quor_get_tick() - start;
    results.push_back(quor_semaphore_release(semaphore));
    // The first release refills the token, and a second one finds the semaphore at its maximum.
    results.push_back(quor_semaphore_release(semaphore));
    EXPECT_EQ(quor_semaphore_get_count(semaphore), 1u);
    quor_semaphore_free(semaphore);
  });
  RunToEnd();
  EXPECT_EQ(results, (std::vector<QuorStatus>{QuorStatusOk, QuorStatusErrorResource,
                                              QuorStatusErrorTimeout, QuorStatusOk,
                                              QuorStatusErrorResource}));
  EXPECT_EQ(waited, 5u);
}

TEST(QuorSemaphoreTest, CountsAndEventLoopLevelsFollowTheTokens) {
  Boot([] {
    const QuorEventLoopContract& contract = quor_semaphore_event_loop_contract;
    QuorSemaphore* semaphore = quor_semaphore_alloc(3, 0);
    // A new semaphore has no In subscription in its link.
    EXPECT_EQ(contract.get_link(semaphore)->item_in, nullptr);
    // With no tokens there is nothing to take (In is false) but room to release (Out is true).
    EXPECT_FALSE(Level(contract, semaphore, QuorEventLoopEventIn));
    EXPECT_TRUE(Level(contract, semaphore, QuorEventLoopEventOut));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(quor_semaphore_release(semaphore), QuorStatusOk);
    // A fourth release would go past the maximum of 3.
    EXPECT_EQ(quor_semaphore_release(semaphore), QuorStatusErrorResource);
    EXPECT_EQ(quor_semaphore_get_count(semaphore), 3u);
    EXPECT_EQ(quor_semaphore_get_space(semaphore), 0u);
    EXPECT_TRUE(Level(contract, semaphore, QuorEventLoopEventIn));
    EXPECT_FALSE(Level(contract, semaphore, QuorEventLoopEventOut));
    // Option flags of a subscription do not change the answer.
    EXPECT_TRUE(Level(contract, semaphore,
                      static_cast<QuorEventLoopEvent>(QuorEventLoopEventIn |
                                                      QuorEventLoopEventFlagEdge)));
    quor_semaphore_free(semaphore);
  });
  RunToEnd();
}

// This is a global because the interrupt lambda cannot capture the semaphore.
QuorSemaphore* isr_semaphore = nullptr;

TEST(QuorSemaphoreTest, InAnInterruptOnlyNonBlockingCallsAreServed) {
  static std::vector<QuorStatus> in_isr;
  static QuorStatus waiter = QuorStatusError;
  static uint32_t woken_at = 0;
  auto& machine = Boot([] {
    // The semaphore starts empty with a maximum of 2, so the main thread blocks until tick 5.
    isr_semaphore = quor_semaphore_alloc(2, 0);
    waiter = quor_semaphore_acquire(isr_semaphore, QuorWaitForever);
    woken_at = quor_get_tick();
    quor_semaphore_free(isr_semaphore);
  });
  IsrAt(machine, 5, [] {
    // From an interrupt a nonzero timeout is a parameter error and nothing is taken.
    in_isr.push_back(quor_semaphore_acquire(isr_semaphore, 10));
    in_isr.push_back(quor_semaphore_acquire(isr_semaphore, 0));
    // The two releases fill the semaphore. The last acquire takes one token and leaves the other
    // for the waiting thread, which therefore wakes at tick 5.
    in_isr.push_back(quor_semaphore_release(isr_semaphore));
    in_isr.push_back(quor_semaphore_release(isr_semaphore));
    in_isr.push_back(quor_semaphore_acquire(isr_semaphore, 0));
  });
  RunToEnd();
  EXPECT_EQ(in_isr, (std::vector<QuorStatus>{QuorStatusErrorParameter, QuorStatusErrorResource,
                                             QuorStatusOk, QuorStatusOk, QuorStatusOk}));
  EXPECT_EQ(waiter, QuorStatusOk);
  EXPECT_EQ(woken_at, 5u);
}

// --- Mutexes --------------------------------------------------------------------------------------

QuorMutex* shared_mutex = nullptr;

TEST(QuorMutexTest, OnlyTheHolderReleasesAndOthersTimeOut) {
  static std::vector<QuorStatus> other;
  static uint32_t other_waited = 0;
  static QuorThreadId owner = nullptr, owner_after = nullptr, self = nullptr;
  Boot([] {
    self = quor_thread_get_current_id();
    shared_mutex = quor_mutex_alloc(QuorMutexTypeNormal);
    EXPECT_EQ(quor_mutex_acquire(shared_mutex, 0), QuorStatusOk);
    owner = quor_mutex_get_owner(shared_mutex);
    // Finish joins the thread, so its three attempts all complete while the main thread still
    // holds the mutex.
    Finish(StartThread("Other", [](void*) -> int32_t {
      other.push_back(quor_mutex_acquire(shared_mutex, 0));
      const uint32_t start = quor_get_tick();
      // The holder is blocked in join, so this attempt waits the full 10 ticks.
      other.push_back(quor_mutex_acquire(shared_mutex, 10));
      other_waited = quor_get_tick() - start;
      // Releasing a mutex it does not hold returns ErrorResource.
      other.push_back(quor_mutex_release(shared_mutex));
      return 0;
    }, nullptr));
    EXPECT_EQ(quor_mutex_release(shared_mutex), QuorStatusOk);
    owner_after = quor_mutex_get_owner(shared_mutex);
    quor_mutex_free(shared_mutex);
  });
  RunToEnd();
  EXPECT_EQ(owner, self);
  EXPECT_EQ(owner_after, nullptr);
  EXPECT_EQ(other, (std::vector<QuorStatus>{QuorStatusErrorResource, QuorStatusErrorTimeout,
                                            QuorStatusErrorResource}));
  EXPECT_EQ(other_waited, 10u);
}

TEST(QuorMutexTest, RecursiveMutexIsFreeAfterAsManyReleasesAsAcquires) {
  static std::vector<QuorStatus> results;
  static std::vector<bool> held;
  Boot([] {
    QuorMutex* mutex = quor_mutex_alloc(QuorMutexTypeRecursive);
    results.push_back(quor_mutex_acquire(mutex, 0));
    results.push_back(quor_mutex_acquire(mutex, 0));
    results.push_back(quor_mutex_release(mutex));
    held.push_back(quor_mutex_get_owner(mutex) != nullptr);
    // After two acquires, the first release still leaves the mutex held and the second frees it. A
    // third release is then rejected.
    results.push_back(quor_mutex_release(mutex));
    held.push_back(quor_mutex_get_owner(mutex) != nullptr);
    results.push_back(quor_mutex_release(mutex));
    quor_mutex_free(mutex);
  });
  RunToEnd();
  EXPECT_EQ(results, (std::vector<QuorStatus>{QuorStatusOk, QuorStatusOk, QuorStatusOk,
                                              QuorStatusOk, QuorStatusErrorResource}));
  EXPECT_EQ(held, (std::vector<bool>{true, false}));
}

TEST(QuorMutexTest, InAnInterruptOnlyTheOwnerCanBeQueried) {
  static QuorStatus acquire = QuorStatusOk, release = QuorStatusOk;
  static QuorThreadId owner = nullptr, self = nullptr;
  auto& machine = Boot([] {
    self = quor_thread_get_current_id();
    shared_mutex = quor_mutex_alloc(QuorMutexTypeNormal);
    quor_mutex_acquire(shared_mutex, 0);
    // The mutex is held across tick 5, so the interrupt sees it owned by this thread.
    quor_delay_tick(10);
    quor_mutex_release(shared_mutex);
    quor_mutex_free(shared_mutex);
  });
  IsrAt(machine, 5, [] {
    // From an interrupt, acquire and release both return ErrorISR, while querying the owner still
    // works.
    acquire = quor_mutex_acquire(shared_mutex, 0);
    release = quor_mutex_release(shared_mutex);
    owner = quor_mutex_get_owner(shared_mutex);
  });
  RunToEnd();
  EXPECT_EQ(acquire, QuorStatusErrorISR);
  EXPECT_EQ(release, QuorStatusErrorISR);
  EXPECT_EQ(owner, self);
}

// --- Message queues -------------------------------------------------------------------------------

QuorMessageQueue* isr_queue = nullptr;

TEST(QuorMessageQueueTest, InAnInterruptATimeoutIsRejectedAndNothingIsQueued) {
  static std::vector<QuorStatus> in_isr;
  static std::vector<uint32_t> counts;
  static uint32_t received = 0;
  auto& machine = Boot([] {
    // The queue has two slots, each the size of a uint32_t.
    isr_queue = quor_message_queue_alloc(2, sizeof(uint32_t));
    // The thread sleeps past tick 5, so the interrupt runs against an idle queue.
    quor_delay_tick(10);
    EXPECT_EQ(quor_message_queue_get(isr_queue, &received, 0), QuorStatusOk);
    EXPECT_EQ(quor_message_queue_get_count(isr_queue), 0u);
    quor_message_queue_free(isr_queue);
  });
  IsrAt(machine, 5, [] {
    const uint32_t first = 11, second = 22, third = 33;
    uint32_t out = 0;
    // A nonzero timeout from an interrupt is rejected, and the count afterwards is still 0.
    in_isr.push_back(quor_message_queue_put(isr_queue, &first, 1));
    counts.push_back(quor_message_queue_get_count(isr_queue));
    // Two messages fill the queue, and the third gets ErrorResource.
    in_isr.push_back(quor_message_queue_put(isr_queue, &first, 0));
    in_isr.push_back(quor_message_queue_put(isr_queue, &second, 0));
    in_isr.push_back(quor_message_queue_put(isr_queue, &third, 0));
    counts.push_back(quor_message_queue_get_count(isr_queue));
    counts.push_back(quor_message_queue_get_space(isr_queue));
    // A timeout of 1 is rejected again. The no-wait get then returns the oldest message, 11.
    in_isr.push_back(quor_message_queue_get(isr_queue, &out, 1));
    in_isr.push_back(quor_message_queue_get(isr_queue, &out, 0));
    counts.push_back(out);
    // A reset from an interrupt returns ErrorISR, so message 22 stays in the queue for the thread.
    in_isr.push_back(quor_message_queue_reset(isr_queue));
  });
  RunToEnd();
  EXPECT_EQ(in_isr, (std::vector<QuorStatus>{QuorStatusErrorParameter, QuorStatusOk, QuorStatusOk,
                                             QuorStatusErrorResource, QuorStatusErrorParameter,
                                             QuorStatusOk, QuorStatusErrorISR}));
  EXPECT_EQ(counts, (std::vector<uint32_t>{0, 2, 0, 11}));
  EXPECT_EQ(received, 22u);
}

TEST(QuorMessageQueueTest, InAThreadMessagesKeepTheirOrderAndFullOrEmptyTimesOut) {
  static std::vector<QuorStatus> results;
  static std::vector<uint32_t> got;
  static uint32_t waited = 0;
  Boot([] {
    QuorMessageQueue* queue = quor_message_queue_alloc(3, sizeof(uint32_t));
    const QuorEventLoopContract& contract = quor_message_queue_event_loop_contract;
    EXPECT_FALSE(Level(contract, queue, QuorEventLoopEventIn));
    EXPECT_TRUE(Level(contract, queue, QuorEventLoopEventOut));
    for (uint32_t value : {1u, 2u, 3u}) {
      EXPECT_EQ(quor_message_queue_put(queue, &value, 0), QuorStatusOk);
    }
    EXPECT_TRUE(Level(contract, queue, QuorEventLoopEventIn));
    EXPECT_FALSE(Level(contract, queue, QuorEventLoopEventOut));
    const uint32_t extra = 4;
    // A full queue refuses at once with no wait and times out after 7 ticks with one.
    results.push_back(quor_message_queue_put(queue, &extra, 0));
    const uint32_t start = quor_get_tick();
    results.push_back(quor_message_queue_put(queue, &extra, 7));
    waited = quor_get_tick() - start;
    // A null message pointer is a parameter error for both put and get.
    results.push_back(quor_message_queue_put(queue, nullptr, 0));
    results.push_back(quor_message_queue_get(queue, nullptr, 0));
    // The queue is drained with no-wait gets, and messages come out in the order they were put.
    uint32_t value = 0;
    while (quor_message_queue_get(queue, &value, 0) == QuorStatusOk) got.push_back(value);
    // An empty queue waited on for 3 ticks times out.
    results.push_back(quor_message_queue_get(queue, &value, 3));

    quor_message_queue_put(queue, &extra, 0);
    // A reset from a thread succeeds and empties the queue.
    results.push_back(quor_message_queue_reset(queue));
    EXPECT_EQ(quor_message_queue_get_count(queue), 0u);
    EXPECT_EQ(quor_message_queue_get_space(queue), 3u);
    quor_message_queue_free(queue);
  });
  RunToEnd();
  EXPECT_EQ(results, (std::vector<QuorStatus>{QuorStatusErrorResource, QuorStatusErrorTimeout,
                                              QuorStatusErrorParameter, QuorStatusErrorParameter,
                                              QuorStatusErrorTimeout, QuorStatusOk}));
  EXPECT_EQ(got, (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(waited, 7u);
}

TEST(QuorMessageQueueTest, AThreadWithInterruptsMaskedIsServedLikeAnInterrupt) {
  static std::vector<QuorStatus> results;
  Boot([] {
    QuorMessageQueue* queue = quor_message_queue_alloc(1, sizeof(uint32_t));
    const uint32_t value = 5;
    // With interrupts masked the calls are served as from an interrupt: a timeout is rejected and
    // reset returns ErrorISR.
    __disable_irq();
    results.push_back(quor_message_queue_put(queue, &value, 1));
    results.push_back(quor_message_queue_put(queue, &value, 0));
    results.push_back(quor_message_queue_put(queue, &value, 0));
    results.push_back(quor_message_queue_reset(queue));
    __enable_irq();
    quor_message_queue_free(queue);
  });
  RunToEnd();
  EXPECT_EQ(results, (std::vector<QuorStatus>{QuorStatusErrorParameter, QuorStatusOk,
                                              QuorStatusErrorResource, QuorStatusErrorISR}));
}

TEST(QuorMessageQueueTest, AReceiverWaitingForeverWakesWhenAnInterruptPuts) {
  static uint32_t got = 0, woken_at = 0;
  auto& machine = Boot([] {
    isr_queue = quor_message_queue_alloc(4, sizeof(uint32_t));
    // The thread blocks forever until the interrupt at tick 8 puts a message.
    EXPECT_EQ(quor_message_queue_get(isr_queue, &got, QuorWaitForever), QuorStatusOk);
    woken_at = quor_get_tick();
    quor_message_queue_free(isr_queue);
  });
  IsrAt(machine, 8, [] {
    const uint32_t value = 0xC0FFEE;
    quor_message_queue_put(isr_queue, &value, 0);
  });
  RunToEnd();
  EXPECT_EQ(got, 0xC0FFEEu);
  EXPECT_EQ(woken_at, 8u);
}

// --- Stream buffers -------------------------------------------------------------------------------

QuorStreamBuffer* stream = nullptr;
// This is shared with ReceiveOnce, which records how many bytes its single read got.
size_t stream_received = 0;

int32_t ReceiveOnce(void*) {
  char data[16];
  // The reader waits forever and returns only once the trigger level or more is available, taking
  // up to 16 bytes.
  stream_received = quor_stream_buffer_receive(stream, data, sizeof(data), QuorWaitForever);
  return 0;
}

TEST(QuorStreamBufferTest, AReaderWakesAtTheTriggerLevelWhileInIsReadyFromTheFirstByte) {
  static std::vector<bool> in_level;
  static std::vector<size_t> received_after_send;
  Boot([] {
    // The buffer has a size of 16 and a trigger level of 4.
    stream = quor_stream_buffer_alloc(16, 4);
    // All 16 requested bytes count as space; the kernel's extra byte is not included.
    EXPECT_EQ(quor_stream_buffer_spaces_available(stream), 16u);
    // Higher priority: it runs the moment the trigger level wakes it.
    QuorThread* reader = StartThread("Reader", ReceiveOnce, nullptr, QuorThreadPriorityHigh);
    const auto& contract = quor_stream_buffer_event_loop_contract;
    // The chunks are 1, 2 and 1 bytes. Only the third brings the total to 4, which wakes the
    // reader; it drains all 4, so In is false after that send.
    for (const char* chunk : {"a", "bc", "d"}) {
      EXPECT_EQ(quor_stream_buffer_send(stream, chunk, strlen(chunk), 0), strlen(chunk));
      in_level.push_back(Level(contract, stream, QuorEventLoopEventIn));
      received_after_send.push_back(stream_received);
    }
    Finish(reader);
    quor_stream_buffer_free(stream);
  });
  RunToEnd();
  EXPECT_EQ(in_level, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(received_after_send, (std::vector<size_t>{0, 0, 4}));
}

TEST(QuorStreamBufferTest, HoldsExactlyItsSizeAndReportsSpace) {
  Boot([] {
    QuorStreamBuffer* buffer = quor_stream_buffer_alloc(8, 1);
    const auto& contract = quor_stream_buffer_event_loop_contract;
    const char data[10] = "123456789";
    // Only 8 of the 10 bytes fit. The send returns 8 and the rest is not stored.
    EXPECT_EQ(quor_stream_buffer_send(buffer, data, 10, 0), 8u);
    EXPECT_EQ(quor_stream_buffer_bytes_available(buffer), 8u);
    EXPECT_EQ(quor_stream_buffer_spaces_available(buffer), 0u);
    EXPECT_FALSE(Level(contract, buffer, QuorEventLoopEventOut));
    // A full buffer waits 3 ticks and returns 0.
    EXPECT_EQ(quor_stream_buffer_send(buffer, data, 1, 3), 0u);
    char out[10] = {};
    EXPECT_EQ(quor_stream_buffer_receive(buffer, out, 3, 0), 3u);
    // out was zero-filled, so the 3 bytes read form a C string.
    EXPECT_EQ(std::string(out), "123");
    EXPECT_TRUE(Level(contract, buffer, QuorEventLoopEventOut));
    EXPECT_EQ(quor_stream_buffer_reset(buffer), QuorStatusOk);
    EXPECT_EQ(quor_stream_buffer_bytes_available(buffer), 0u);
    EXPECT_FALSE(Level(contract, buffer, QuorEventLoopEventIn));
    quor_stream_buffer_free(buffer);
  });
  RunToEnd();
}

TEST(QuorStreamBufferTest, ResetIsRefusedWhileAReaderIsBlocked) {
  static QuorStatus while_blocked = QuorStatusOk, after = QuorStatusError;
  Boot([] {
    stream = quor_stream_buffer_alloc(16, 1);
    QuorThread* reader = StartThread("Reader", ReceiveOnce, nullptr, QuorThreadPriorityHigh);
    // The higher-priority reader is already blocked, so the reset is refused.
    while_blocked = quor_stream_buffer_reset(stream);
    // With a trigger level of 1, one byte wakes the reader, which returns before Finish joins it.
    quor_stream_buffer_send(stream, "x", 1, 0);
    Finish(reader);
    // No task is blocked any more, so this reset succeeds.
    after = quor_stream_buffer_reset(stream);
    quor_stream_buffer_free(stream);
  });
  RunToEnd();
  EXPECT_EQ(while_blocked, QuorStatusError);
  EXPECT_EQ(after, QuorStatusOk);
}

TEST(QuorStreamBufferTest, InterruptsSendAndReceiveWithoutWaiting) {
  static size_t sent = 0, read = 0, thread_read = 0;
  auto& machine = Boot([] {
    stream = quor_stream_buffer_alloc(4, 1);
    char data[8];
    thread_read = quor_stream_buffer_receive(stream, data, sizeof(data), QuorWaitForever);
    quor_stream_buffer_free(stream);
  });
  IsrAt(machine, 3, [] {
    char data[8] = "abcdefg";
    // The interrupt path does not use the timeout, and only 4 of the 6 bytes fit.
    sent = quor_stream_buffer_send(stream, data, 6, 100);
    // The interrupt reads 1 byte, which leaves 3 for the thread when it wakes.
    read = quor_stream_buffer_receive(stream, data, 1, 100);
  });
  RunToEnd();
  EXPECT_EQ(sent, 4u);
  EXPECT_EQ(read, 1u);
  EXPECT_EQ(thread_read, 3u);
}

// --- Event flags ----------------------------------------------------------------------------------

TEST(QuorEventFlagTest, SetClearAndWaitReportTheGroupValue) {
  static std::vector<uint32_t> results;
  static uint32_t waited = 0;
  Boot([] {
    QuorEventFlag* flag = quor_event_flag_alloc();
    results.push_back(quor_event_flag_set(flag, 0x3));
    // Clear reports the bits as they were before clearing, here 0x3 and 0x4 at the end.
    results.push_back(quor_event_flag_clear(flag, 0x1));
    // With NoClear the wait reports 0x2 and leaves bit 1 set. The next wait clears it, so the one
    // after that finds nothing.
    results.push_back(quor_event_flag_wait(flag, 0x2, QuorFlagWaitAny | QuorFlagNoClear, 0));
    results.push_back(quor_event_flag_wait(flag, 0x2, QuorFlagWaitAny, 0));
    results.push_back(quor_event_flag_wait(flag, 0x2, QuorFlagWaitAny, 0));
    quor_event_flag_set(flag, 0x4);
    const uint32_t start = quor_get_tick();
    // Bit 0 is not set, so waiting for all of 0x5 times out after 6 ticks.
    results.push_back(quor_event_flag_wait(flag, 0x5, QuorFlagWaitAll, 6));
    waited = quor_get_tick() - start;
    results.push_back(quor_event_flag_clear(flag, 0x00FFFFFF));
    quor_event_flag_free(flag);
  });
  RunToEnd();
  EXPECT_EQ(results, (std::vector<uint32_t>{0x3, 0x3, 0x2, 0x2, QuorFlagErrorResource,
                                            QuorFlagErrorTimeout, 0x4}));
  EXPECT_EQ(waited, 6u);
}

QuorEventFlag* shared_flag = nullptr;

TEST(QuorEventFlagTest, AWaiterForAllBitsWakesWhenTheLastOneIsSetFromAnInterrupt) {
  static uint32_t result = 0, woken_at = 0, isr_result = 0;
  auto& machine = Boot([] {
    shared_flag = quor_event_flag_alloc();
    quor_event_flag_set(shared_flag, 0x1);
    // Bit 0 is already set, so the wait for all of 0x9 ends only when the interrupt sets 0x8 at
    // tick 4.
    result = quor_event_flag_wait(shared_flag, 0x9, QuorFlagWaitAll, QuorWaitForever);
    woken_at = quor_get_tick();
    quor_event_flag_free(shared_flag);
  });
  // The interrupt sets only the missing bit.
  IsrAt(machine, 4, [] { isr_result = quor_event_flag_set(shared_flag, 0x8); });
  RunToEnd();
  // From an interrupt the set is deferred to the timer service thread; the result is the request.
  EXPECT_EQ(isr_result, 0x8u);
  EXPECT_EQ(result, 0x9u);
  EXPECT_EQ(woken_at, 4u);
}

// --- Misuse ---------------------------------------------------------------------------------------

struct MisuseCase {
  const char* name;
  bool in_isr;
  void (*action)();
};

void PrintTo(const MisuseCase& misuse, std::ostream* out) { *out << misuse.name; }

// This gives a non-null item pointer to plant in a link, so that freeing the object finds it
// subscribed and fails its check.
QuorEventLoopItem* FakeSubscription() {
  static int item;
  return reinterpret_cast<QuorEventLoopItem*>(&item);
}

// Every case must end in a quor_check failure. Cases marked in_isr run their action from an
// interrupt at tick 5.
const MisuseCase kMisuseCases[] = {
    {"SemaphoreWithoutTokens", false, [] { quor_semaphore_alloc(0, 0); }},
    {"SemaphoreInitialAboveMax", false, [] { quor_semaphore_alloc(2, 3); }},
    {"MutexOfUnknownType", false, [] { quor_mutex_alloc(static_cast<QuorMutexType>(2)); }},
    {"QueueWithoutSlots", false, [] { quor_message_queue_alloc(0, 4); }},
    {"QueueOfEmptyMessages", false, [] { quor_message_queue_alloc(4, 0); }},
    {"StreamBufferWithoutRoom", false, [] { quor_stream_buffer_alloc(0, 1); }},
    {"NullQueue", false, [] { quor_message_queue_get_count(nullptr); }},
    {"NullSemaphore", false, [] { quor_semaphore_release(nullptr); }},
    {"EventFlagSetBit24", false, [] { quor_event_flag_set(quor_event_flag_alloc(), 0x01000000); }},
    {"EventFlagClearBit24", false,
     [] { quor_event_flag_clear(quor_event_flag_alloc(), 0x01000001); }},
    {"EventFlagWaitBit24", false,
     [] { quor_event_flag_wait(quor_event_flag_alloc(), 0x80000000u, QuorFlagWaitAny, 0); }},
    {"FreeSubscribedQueue", false,
     [] {
       QuorMessageQueue* queue = quor_message_queue_alloc(1, 1);
       quor_message_queue_event_loop_contract.get_link(queue)->item_in = FakeSubscription();
       quor_message_queue_free(queue);
     }},
    {"FreeSubscribedSemaphore", false,
     [] {
       QuorSemaphore* semaphore = quor_semaphore_alloc(1, 0);
       quor_semaphore_event_loop_contract.get_link(semaphore)->item_out = FakeSubscription();
       quor_semaphore_free(semaphore);
     }},
    {"FreeSubscribedStreamBuffer", false,
     [] {
       QuorStreamBuffer* buffer = quor_stream_buffer_alloc(4, 1);
       quor_stream_buffer_event_loop_contract.get_link(buffer)->item_in = FakeSubscription();
       quor_stream_buffer_free(buffer);
     }},
    {"LevelOfNoDirection", false,
     [] {
       QuorSemaphore* semaphore = quor_semaphore_alloc(1, 0);
       // FlagEdge alone names no direction and the mask names both, while a level query needs
       // exactly one.
       quor_semaphore_event_loop_contract.get_level(semaphore, QuorEventLoopEventFlagEdge);
     }},
    {"LevelOfBothDirections", false,
     [] {
       QuorMessageQueue* queue = quor_message_queue_alloc(1, 1);
       quor_message_queue_event_loop_contract.get_level(queue, QuorEventLoopEventMask);
     }},
    {"MutexAllocInIsr", true, [] { quor_mutex_alloc(QuorMutexTypeNormal); }},
    {"SemaphoreAllocInIsr", true, [] { quor_semaphore_alloc(1, 1); }},
    {"QueueAllocInIsr", true, [] { quor_message_queue_alloc(1, 1); }},
    {"EventFlagAllocInIsr", true, [] { quor_event_flag_alloc(); }},
    {"EventFlagWaitInIsr", true,
     [] { quor_event_flag_wait(shared_flag, 0x1, QuorFlagWaitAny, 0); }},
};

class QuorSyncMisuseTest : public ::testing::TestWithParam<MisuseCase> {};

TEST_P(QuorSyncMisuseTest, StopsTheSystemWithACheckFailure) {
  // This is static so the captureless Boot and IsrAt lambdas can reach the current case's action.
  static void (*action)() = nullptr;
  action = GetParam().action;
  if (GetParam().in_isr) {
    auto& machine = Boot([] {
      // The main thread creates shared_flag for the wait case and sleeps past tick 5, so the
      // interrupt fires while the system runs.
      shared_flag = quor_event_flag_alloc();
      quor_delay_tick(100);
    });
    IsrAt(machine, 5, [] { action(); });
    RunExpectingCrash("quor_check failed");
  } else {
    Boot([] { action(); });
    RunExpectingCrash("quor_check failed");
  }
}

// Each instance is named after its case, so a failure shows which misuse did not crash.
INSTANTIATE_TEST_SUITE_P(Cases, QuorSyncMisuseTest, ::testing::ValuesIn(kMisuseCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

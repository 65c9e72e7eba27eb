/*
 * Exercises the port's platform manager, system layer and clocks in simulated firmware with
 * virtual time. Most tests boot the core runtime, start a thread that initialises the Matter stack
 * and then runs its event loop, and drive the stack from a second firmware thread, taking the
 * stack lock around each stack call. Results are kept in statics and globals because the lambdas
 * capture nothing and run on firmware threads, so they are checked only after RunToEnd returns.
 * The one test that never runs the loop fills the event queue to see how a full queue refuses
 * posts.
 */
#include <gtest/gtest.h>
#include <platform/CHIPDeviceLayer.h>
#include <platform/qel/SystemTimeSupport.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "firmware_fixture.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_thread.h"

namespace {

using namespace chip;
using namespace chip::DeviceLayer;
using System::Clock::Timeout;

// The Matter thread as the service makes it: initialise the stack, then run the loop for good.
bool gStackReady = false;
// The thread function captures nothing so the lambda converts to the thread's plain function
// pointer, and its argument is nullptr. The caller busy-waits in 1 ms steps on gStackReady, so
// nothing touches the stack before InitChipStack has returned; gStackReady is never cleared here.
void StartMatterThread() {
  QuorThread* thread = quor_thread_alloc_ex(
      "MatterSrv", 8192,
      [](void*) -> int32_t {
        EXPECT_EQ(PlatformMgr().InitChipStack(), CHIP_NO_ERROR);
        gStackReady = true;
        PlatformMgr().RunEventLoop();
        return 0;
      },
      nullptr);
  quor_thread_start(thread);
  while (!gStackReady) quor_delay_ms(1);
}

// Runs `body` on a thread beside the Matter thread, in virtual time.
void RunBesideTheLoop(std::function<void()> body) {
  // `body` is captured by copy into the boot lambda, so it stays alive while the firmware thread
  // runs it; the boot lambda first starts the Matter thread and only then runs `body` beside it.
  talovar_test::Boot<talovar_test::BootStage::CoreRuntime>([body] {
    StartMatterThread();
    body();
  });
  // Virtual time runs for 20 s, which covers every body's delays, including the 1000 ms timers
  // started below.
  talovar_test::RunToEnd(20 * sim::kSec);
}

// Collects the kernel tick, 1 ms each, at every firing of RecordTick.
struct Fired {
  std::vector<uint32_t> ticks;
};
// appState must point to a Fired; the tick is read while the callback runs on the Matter thread.
void RecordTick(System::Layer*, void* appState) { static_cast<Fired*>(appState)->ticks.push_back(quor_get_tick()); }

// After 100 ms the loop is blocked on its queue with nothing due for an hour; a timer started from
// another thread must wake it, so it fires exactly 50 ticks after the start instead of when the
// old wait ends.
TEST(PlatformManager, ATimerStartedFromAnotherThreadWakesTheLoopAtOnce) {
  // Static so the capture-less lambda can reach it and its value outlives the firmware thread.
  static Fired fired;
  static uint32_t started = 0;
  RunBesideTheLoop([] {
    quor_delay_ms(100);  // the loop sleeps on its queue, its next timer an hour away
    PlatformMgr().LockChipStack();
    started = quor_get_tick();
    EXPECT_EQ(SystemLayer().StartTimer(Timeout(50), RecordTick, &fired), CHIP_NO_ERROR);
    PlatformMgr().UnlockChipStack();
    quor_delay_ms(200);
  });
  EXPECT_EQ(fired.ticks, std::vector<uint32_t>{started + 50});
}

// Timers that expire together run 32 per wake-up; between two batches the loop takes what is
// queued, without waiting.
std::vector<std::string> gOrder;
std::vector<uint32_t> gTicks;
// `state` is a per-timer counter: each run re-arms the same timer with a zero timeout until it has
// run three times. Only the very first run of all posts one work item, so 31 timers give 31 × 3
// timer entries plus one "work".
void RunThreeTimes(System::Layer* layer, void* state) {
  auto* count = static_cast<uint32_t*>(state);
  gOrder.push_back("timer");
  gTicks.push_back(quor_get_tick());
  if (gOrder.size() == 1) PlatformMgr().ScheduleWork([](intptr_t) { gOrder.push_back("work"); });
  if (++*count < 3) layer->StartTimer(Timeout(0), RunThreeTimes, state);
}

TEST(PlatformManager, MoreThanThirtyTwoTimersDueTogetherRunInBatchesOfThirtyTwo) {
  // 31 timers plus the operational-hours timer fill all 32 nodes.
  static uint32_t runs[31] = {};  // the operational-hours timer holds the 32nd node
  RunBesideTheLoop([] {
    PlatformMgr().LockChipStack();
    for (auto& r : runs) ASSERT_EQ(SystemLayer().StartTimer(Timeout(10), RunThreeTimes, &r), CHIP_NO_ERROR);
    PlatformMgr().UnlockChipStack();
    quor_delay_ms(100);
  });
  // 31 timers × 3 runs + 1 work item = 94 entries.
  ASSERT_EQ(gOrder.size(), 31u * 3 + 1);
  // Entries 0 to 31 are one batch of 32 timer runs, so the work posted during the first run is
  // taken at index 32, before the next batch.
  EXPECT_EQ(gOrder[32], "work");
  EXPECT_EQ(std::count(gOrder.begin(), gOrder.end(), std::string("work")), 1);
  // Every entry has the first tick: the zero-timeout re-arms and the batches all run without the
  // clock advancing.
  EXPECT_EQ(std::count(gTicks.begin(), gTicks.end(), gTicks.front()), static_cast<long>(gTicks.size()));
}

TEST(PlatformManager, ASecondLoopIsRefusedWithALogLine) {
  RunBesideTheLoop([] {
    // Called from the body's thread while the Matter thread already runs the loop; the refusal is
    // seen only through the log line checked below.
    PlatformMgr().RunEventLoop();  // returns at once
  });
  EXPECT_NE(talovar_test::Log().find("Error trying to run the event loop while it is already running"),
            std::string::npos);
}

// Reads real time before the stack is initialised, then just after InitChipStack, which sets it
// 1.5 s after boot. Setting a value before boot makes it unknown again.
TEST(PlatformManager, RealTimeIsUnknownUntilTheStackStartsThenJustAfter2000) {
  static CHIP_ERROR before, after, microseconds, unset;
  static System::Clock::Milliseconds64 now;
  talovar_test::Boot<talovar_test::BootStage::CoreRuntime>([] {
    System::Clock::Milliseconds64 ms;
    // Before InitChipStack has run, real time is not yet set, so this must fail with 0xBF.
    before = System::SystemClock().GetClock_RealTimeMS(ms);
    quor_delay_ms(1500);
    StartMatterThread();
    after = System::SystemClock().GetClock_RealTimeMS(now);
    System::Clock::Microseconds64 us;
    microseconds = System::SystemClock().GetClock_RealTime(us);
    // A real time before the moment of boot cannot be kept: unknown again.
    EXPECT_EQ(System::SystemClock().SetClock_RealTime(System::Clock::Microseconds64(1000)), CHIP_NO_ERROR);
    unset = System::SystemClock().GetClock_RealTimeMS(ms);
  });
  talovar_test::RunToEnd(20 * sim::kSec);
  EXPECT_EQ(before, CHIP_ERROR_REAL_TIME_NOT_SYNCED);
  EXPECT_EQ(before.AsInteger(), 0xBFu);
  EXPECT_EQ(after, CHIP_NO_ERROR);
  // The bounds are the millisecond value InitClock_RealTime sets and one second past it, since the
  // reading is taken right after the stack sets the clock.
  EXPECT_GE(now.count(), 946684800000u);
  EXPECT_LT(now.count(), 946684800000u + 1000);  // started 1.5 s after boot; real time counts from there
  // The microsecond getter is refused whatever the clock's state.
  EXPECT_EQ(microseconds.AsInteger(), 0x6Cu);
  EXPECT_EQ(unset.AsInteger(), 0xBFu);
}

// ExtendTimerTo refuses a zero timeout, leaves a timer alone when the new timeout is shorter than
// what remains, and replaces the remainder when it is longer. No tick passes while the lock is
// held, so the remaining times read back exactly.
TEST(SystemLayer, ExtendTimerToOnlyLengthensAndRefusesZero) {
  static CHIP_ERROR zero;
  static uint32_t afterShorter = 0, afterLonger = 0;
  static Fired fired;
  RunBesideTheLoop([] {
    PlatformMgr().LockChipStack();
    ASSERT_EQ(SystemLayer().StartTimer(Timeout(100), RecordTick, &fired), CHIP_NO_ERROR);
    // Kept in a static and compared after the run: ExtendTimerTo with zero is refused with 0x2F.
    zero = SystemLayer().ExtendTimerTo(Timeout(0), RecordTick, &fired);
    EXPECT_EQ(SystemLayer().ExtendTimerTo(Timeout(50), RecordTick, &fired), CHIP_NO_ERROR);
    afterShorter = SystemLayer().GetRemainingTime(RecordTick, &fired).count();
    EXPECT_EQ(SystemLayer().ExtendTimerTo(Timeout(300), RecordTick, &fired), CHIP_NO_ERROR);
    afterLonger = SystemLayer().GetRemainingTime(RecordTick, &fired).count();
    PlatformMgr().UnlockChipStack();
    quor_delay_ms(500);
  });
  EXPECT_EQ(zero.AsInteger(), 0x2Fu);
  // 100, not 50: the shorter timeout left the timer's remaining time unchanged.
  EXPECT_EQ(afterShorter, 100u);
  EXPECT_EQ(afterLonger, 300u);
  // One firing at most shows the extensions changed the one timer rather than adding a second.
  EXPECT_EQ(fired.ticks.size(), 1u);
}

// A work item shares the 32-node pool with timers, so of 32 nodes the work item and the
// operational-hours timer leave 30 for timers. CancelTimer with the same callback and context does
// not remove the work item, which still runs once; the second ScheduleWork is refused because the
// pool is full.
TEST(SystemLayer, ScheduledWorkEscapesCancelTimerAndSharesThePoolWithTimers) {
  static Fired work;
  static int started = 0;
  static CHIP_ERROR timerRefused, workRefused;
  RunBesideTheLoop([] {
    PlatformMgr().LockChipStack();
    EXPECT_EQ(SystemLayer().ScheduleWork(RecordTick, &work), CHIP_NO_ERROR);
    SystemLayer().CancelTimer(RecordTick, &work);
    // The work item and the operational-hours timer hold two nodes of 32.
    static int contexts[40];
    CHIP_ERROR err;
    // Each timer gets its own context so no call restarts an earlier one; 40 slots stay in bounds
    // since the 31st call is refused.
    while ((err = SystemLayer().StartTimer(Timeout(1000), [](System::Layer*, void*) {}, &contexts[started])) == CHIP_NO_ERROR) {
      ++started;
    }
    timerRefused = err;
    workRefused = SystemLayer().ScheduleWork(RecordTick, &work);
    PlatformMgr().UnlockChipStack();
    // 10 ms lets the first work item run; the 1000 ms timers expire later with an empty callback.
    quor_delay_ms(10);
  });
  EXPECT_EQ(work.ticks.size(), 1u);
  EXPECT_EQ(started, 30);
  EXPECT_EQ(timerRefused.AsInteger(), 0x0Bu);
  EXPECT_EQ(workRefused.AsInteger(), 0x0Bu);
}

// The loop never runs, so the queue fills at 64 events; the 65th post waits one tick for room,
// then fails with the kernel's status in the OS range and logs.
TEST(PlatformManager, AFullQueueRefusesAnEventAfterOneTick) {
  static CHIP_ERROR refused;
  static uint32_t waited = 0;
  talovar_test::Boot<talovar_test::BootStage::CoreRuntime>([] {
    // The stack is initialised but its loop never runs: nothing empties the queue.
    ASSERT_EQ(PlatformMgr().InitChipStack(), CHIP_NO_ERROR);
    ChipDeviceEvent event{};
    event.Type = DeviceEventType::kNoOp;
    for (int i = 0; i < 64; ++i) ASSERT_EQ(PlatformMgr().PostEvent(&event), CHIP_NO_ERROR);
    const uint32_t before = quor_get_tick();
    refused = PlatformMgr().PostEvent(&event);
    // Elapsed ticks across the refused post: exactly 1.
    waited = quor_get_tick() - before;
  });
  // No duration given: RunToEnd's default applies.
  talovar_test::RunToEnd();
  EXPECT_EQ(refused.GetRange(), ChipError::Range::kOS);
  EXPECT_EQ(refused.AsInteger(), 0x01FFFFFEu);  // the kernel's time-out status, -2
  EXPECT_EQ(waited, 1u);
  EXPECT_NE(talovar_test::Log().find("Failed to post event to CHIP Platform event queue"), std::string::npos);
}

// Each entry is the handler's letter, with its argument for HandlerA, and the event type in
// decimal.
std::vector<std::string> gHeard;
void HandlerA(const ChipDeviceEvent* event, intptr_t arg) { gHeard.push_back("A" + std::to_string(arg) + ":" + std::to_string(event->Type)); }
void HandlerB(const ChipDeviceEvent* event, intptr_t) { gHeard.push_back("B:" + std::to_string(event->Type)); }

// Adding the same handler with the same argument twice keeps one registration; the same handler
// with another argument is a separate one. Handlers are called newest first, so the first event
// reaches A2, B, A1, and after A1 is removed the second reaches only A2 and B.
TEST(PlatformManager, PublicEventsReachEveryHandlerOnceNewestFirst) {
  RunBesideTheLoop([] {
    PlatformMgr().LockChipStack();
    EXPECT_EQ(PlatformMgr().AddEventHandler(HandlerA, 1), CHIP_NO_ERROR);
    EXPECT_EQ(PlatformMgr().AddEventHandler(HandlerA, 1), CHIP_NO_ERROR);  // once only
    EXPECT_EQ(PlatformMgr().AddEventHandler(HandlerB), CHIP_NO_ERROR);
    EXPECT_EQ(PlatformMgr().AddEventHandler(HandlerA, 2), CHIP_NO_ERROR);
    PlatformMgr().UnlockChipStack();
    // PostEventOrDie is called here without the stack lock.
    ChipDeviceEvent event{};
    event.Type = 0x0042;  // the platform's own: no handler hears it
    PlatformMgr().PostEventOrDie(&event);
    event.Type = DeviceEventType::kCommissioningComplete;
    PlatformMgr().PostEventOrDie(&event);
    // The 10 ms delay lets the loop deliver both events before A1 is removed.
    quor_delay_ms(10);
    PlatformMgr().LockChipStack();
    PlatformMgr().RemoveEventHandler(HandlerA, 1);
    PlatformMgr().UnlockChipStack();
    event.Type = DeviceEventType::kFailSafeTimerExpired;
    PlatformMgr().PostEventOrDie(&event);
    quor_delay_ms(10);
  });
  EXPECT_EQ(gHeard, (std::vector<std::string>{"A2:32783", "B:32783", "A1:32783", "A2:32784", "B:32784"}));
}

TEST(PlatformManager, TheStackLockIsHeldWhileWorkRuns) {
  static bool lockedInWork = false, lockedOutside = true;
  RunBesideTheLoop([] {
    // ScheduleWork is called here without the stack lock; the check inside runs on the Matter
    // thread while it dispatches the work.
    PlatformMgr().ScheduleWork([](intptr_t) { lockedInWork = PlatformMgr().IsChipStackLockedByCurrentThread(); });
    quor_delay_ms(10);
    lockedOutside = PlatformMgr().IsChipStackLockedByCurrentThread();
  });
  EXPECT_TRUE(lockedInWork);
  EXPECT_FALSE(lockedOutside);
}

// A system-layer call from a thread that does not hold the stack lock must end the run with this
// crash message.
TEST(PlatformManager, UsingTheSystemLayerWithoutTheLockIsABrokenInvariant) {
  talovar_test::Boot<talovar_test::BootStage::CoreRuntime>([] {
    StartMatterThread();
    SystemLayer().StartTimer(Timeout(10), RecordTick, nullptr);
  });
  talovar_test::RunExpectingCrash("Matter stack used without its lock");
}

}  // namespace

/*
 * Tests for thread lifecycle, application ids, misuse checks, thread flags and the standard
 * streams, each run on the test device. Boot runs its body as the task "Test", and RunToEnd or
 * RunExpectingCrash drives the machine to completion. IsrAt injects an interrupt at a given tick.
 * The bodies are captureless lambdas, so they pass results out through static or global variables,
 * which are checked after the run.
 */
#include "quor/core/quor_thread.h"

#include <cmsis/cortex_m4.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "quor/core/quor_kernel.h"
#include "quor/core/quor_memmgr.h"
#include "quor/core/quor_timer.h"
#include "quor_thread_test_device.h"
#include "rtos/freertos.h"

namespace {

using quor_test::Boot;
using quor_test::ExpectMisuseStopsTheSystem;
using quor_test::MisuseCase;
using quor_test::BootOptions;
using quor_test::IsrAt;
using talovar_test::RunExpectingCrash;
using talovar_test::RunToEnd;

// Passing null names the calling task; a null name becomes an empty string.
std::string CurrentTaskName() {
  const char* name = pcTaskGetName(nullptr);
  return name ? name : "";
}

// --- Lifecycle ------------------------------------------------------------------------------------

struct Transition {
  // The state a callback reported, and the name of the task that reported it.
  QuorThreadState state;
  std::string reported_in;
  bool operator==(const Transition&) const = default;
};

// Shared by every callback invocation; each one appends, so the vector keeps the order of the
// transitions.
std::vector<Transition> transitions;

void RecordTransition(QuorThread*, QuorThreadState state, void*) {
  transitions.push_back({state, CurrentTaskName()});
}

// The expected order shows Starting reported by the starter and Running and Stopping by the child
// itself. Stopped is reported by the Reaper before join returns, and the free heap is the same
// after free.
TEST(QuorThreadTest, JoinReturnsAfterTheReaperReportedStoppedAndTheThreadCanBeFreedAtOnce) {
  static size_t heap_before = 0;
  static size_t heap_after = 0;
  Boot([] {
    heap_before = memmgr_get_free_heap();
    QuorThread* child = quor_thread_alloc_ex(
        "Child", 1024, [](void*) -> int32_t { return 7; }, nullptr);
    quor_thread_set_state_callback(child, RecordTransition);
    quor_thread_start(child);
    EXPECT_TRUE(quor_thread_join(child));
    // Pushed after join returns, so its position proves join waited for the Reaper's Stopped.
    transitions.push_back({QuorThreadStateStopped, "joined"});
    EXPECT_EQ(quor_thread_get_state(child), QuorThreadStateStopped);
    EXPECT_EQ(quor_thread_get_return_code(child), 7);
    quor_thread_free(child);
    heap_after = memmgr_get_free_heap();
  });
  RunToEnd();

  const std::vector<Transition> expected = {
      {QuorThreadStateStarting, "Test"},
      {QuorThreadStateRunning, "Child"},
      {QuorThreadStateStopping, "Child"},
      {QuorThreadStateStopped, "Reaper"},
      {QuorThreadStateStopped, "joined"},
  };
  EXPECT_EQ(transitions, expected);
  // Name, application id, stack, both stream buffers and the record all came back.
  EXPECT_EQ(heap_after, heap_before);
}

// Starts and joins the same thread object twice; both runs must see the same name, application id
// and thread id.
TEST(QuorThreadTest, RestartedThreadRunsAgainWithTheSameNameApplicationIdAndTask) {
  struct Run {
    std::string name;
    std::string appid;
    QuorThreadId id;
  };
  static std::vector<Run> runs;
  Boot([] {
    QuorThread* worker = quor_thread_alloc_ex(
        "Worker", 1024,
        [](void*) -> int32_t {
          const QuorThreadId id = quor_thread_get_current_id();
          runs.push_back({CurrentTaskName(), quor_thread_get_appid(id), id});
          return 0;
        },
        nullptr);
    quor_thread_set_appid(worker, "worker_app");
    for (int i = 0; i < 2; ++i) {
      quor_thread_start(worker);
      quor_thread_join(worker);
    }
    EXPECT_EQ(quor_thread_get_id(worker), runs.at(0).id);
    quor_thread_free(worker);
  });
  RunToEnd();

  ASSERT_EQ(runs.size(), 2u);
  for (const Run& run : runs) {
    EXPECT_EQ(run.name, "Worker");
    EXPECT_EQ(run.appid, "worker_app");
    EXPECT_EQ(run.id, runs[0].id);
  }
}

TEST(QuorThreadTest, ApplicationIdIsInheritedFromTheCreator) {
  static std::vector<std::string> seen;
  static QuorThread* made_by_timer = nullptr;
  auto record_own_appid = [](void*) -> int32_t {
    seen.push_back(quor_thread_get_appid(quor_thread_get_current_id()));
    return 0;
  };
  // Held in a static function pointer so that captureless lambdas inside the body can use it.
  static QuorThreadCallback record = record_own_appid;

  BootOptions options;
  options.appid = nullptr;  // the thread "Test" keeps what it got before the scheduler
  auto& machine = Boot(
      [] {
        // Records the application id of "Test" itself, expected to be "driver".
        record(nullptr);  // "driver"

        QuorThread* alpha = quor_thread_alloc_ex(
            "Alpha", 1024,
            [](void*) -> int32_t {
              // Created by "Alpha", so it inherits "alpha".
              QuorThread* child = quor_thread_alloc_ex("AlphaChild", 1024, record, nullptr);
              quor_thread_start(child);
              quor_thread_join(child);
              quor_thread_free(child);
              return 0;
            },
            nullptr);
        quor_thread_set_appid(alpha, "alpha");
        quor_thread_start(alpha);
        quor_thread_join(alpha);
        quor_thread_free(alpha);

        // The timer service task is not a QuorThread.
        QuorTimer* timer = quor_timer_alloc(
            [](void*) { made_by_timer = quor_thread_alloc_ex("FromTimer", 1024, record, nullptr); },
            QuorTimerTypeOnce, nullptr);
        // The timer fires after one tick, and the five-tick delay lets its callback finish before
        // the result is checked. A thread made there is expected to get "unknown".
        quor_timer_start(timer, 1);
        quor_delay_tick(5);
        quor_timer_free(timer);
        ASSERT_NE(made_by_timer, nullptr);
        quor_thread_start(made_by_timer);
        quor_thread_join(made_by_timer);
        quor_thread_free(made_by_timer);

        // A null id and the timer daemon task both report "system".
        EXPECT_STREQ(quor_thread_get_appid(nullptr), "system");
        EXPECT_STREQ(quor_thread_get_appid(xTimerGetTimerDaemonTaskHandle()), "system");
      },
      options);
  static std::string in_isr;
  // The interrupt at tick 50 falls while "Test" is still running; inside an interrupt the id reads
  // as "system".
  IsrAt(machine, 50, [] { in_isr = quor_thread_get_appid(quor_thread_get_current_id()); });
  RunToEnd();

  EXPECT_EQ(seen, (std::vector<std::string>{"driver", "alpha", "unknown"}));
  EXPECT_EQ(in_isr, "system");
}

// A service thread returning is a fatal check, identified by its message in the crash output.
TEST(QuorThreadTest, ServiceThreadThatReturnsStopsTheSystem) {
  Boot([] {
    quor_thread_start(quor_thread_alloc_service(
        "Svc", 1024, [](void*) -> int32_t { return 0; }, nullptr));
    quor_delay_tick(10);
  });
  RunExpectingCrash("Service threads MUST NOT return");
}

// --- Misuse ---------------------------------------------------------------------------------------


int32_t BlockForever(void*) {
  // Blocks for good, so a thread running this is still alive when the misuse happens.
  quor_delay_tick(QuorWaitForever);
  return 0;
}

QuorThread* StartedBlockedThread() {
  QuorThread* thread = quor_thread_alloc_ex("Blocked", 1024, BlockForever, nullptr);
  quor_thread_start(thread);
  return thread;
}

// Each entry makes one call that must fail a check and stop the system. The sizes are 1022, which
// is not a word multiple, and 262144, which is above the limit; priority 32 is just past the
// highest allowed, 31.
const MisuseCase kMisuseCases[] = {
    {"JoinSelf", [] { quor_thread_join(quor_thread_get_current()); }},
    {"FreeRunning", [] { quor_thread_free(StartedBlockedThread()); }},
    {"SetNameWhileRunning", [] { quor_thread_set_name(StartedBlockedThread(), "x"); }},
    {"StartTwice", [] { quor_thread_start(StartedBlockedThread()); }},
    {"StackSizeNotWordMultiple",
     [] { quor_thread_set_stack_size(quor_thread_alloc(), 1022); }},
    {"StackSizeAboveLimit", [] { quor_thread_set_stack_size(quor_thread_alloc(), 262144); }},
    {"StackSizeZero", [] { quor_thread_set_stack_size(quor_thread_alloc(), 0); }},
    {"PriorityAbove31", [] { quor_thread_set_priority(quor_thread_alloc(), 32); }},
    {"StartWithoutCallback",
     [] {
       QuorThread* thread = quor_thread_alloc();
       quor_thread_set_stack_size(thread, 1024);
       quor_thread_start(thread);
     }},
    {"StartWithoutStack",
     [] {
       QuorThread* thread = quor_thread_alloc();
       quor_thread_set_callback(thread, BlockForever);
       quor_thread_start(thread);
     }},
    {"JoinService",
     [] { quor_thread_join(quor_thread_alloc_service("Svc", 1024, BlockForever, nullptr)); }},
    {"FreeService",
     [] { quor_thread_free(quor_thread_alloc_service("Svc", 1024, BlockForever, nullptr)); }},
    {"ResizeService",
     [] {
       quor_thread_set_stack_size(quor_thread_alloc_service("Svc", 1024, BlockForever, nullptr),
                                  2048);
     }},
    {"NullThread", [] { quor_thread_get_state(nullptr); }},
    {"DelayWithInterruptsMasked",
     [] {
       // With interrupts masked, a delay could never be woken, so it must fail a check.
       __disable_irq();
       quor_delay_tick(1);
     }},
};

class QuorThreadMisuseTest : public ::testing::TestWithParam<MisuseCase> {};

TEST_P(QuorThreadMisuseTest, StopsTheSystemWithACheckFailure) {
  ExpectMisuseStopsTheSystem(GetParam().action);
}

// Names each instance after its case, so a failure shows which misuse was tried.
INSTANTIATE_TEST_SUITE_P(Cases, QuorThreadMisuseTest, ::testing::ValuesIn(kMisuseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A delay from the interrupt at tick 5 must crash with a log line prefixed for interrupt context
// and containing the check failure.
TEST(QuorThreadTest, DelayInAnInterruptStopsTheSystem) {
  auto& machine = Boot([] { quor_delay_tick(100); });
  IsrAt(machine, 5, [] { quor_delay_tick(1); });
  RunExpectingCrash("[ISR ");
  EXPECT_NE(talovar_test::Log().find("quor_check failed"), std::string::npos);
}

// --- Thread flags ---------------------------------------------------------------------------------

QuorThreadId test_thread_id = nullptr;

// `context` is an array of (ticks to wait, flags to set) pairs ended by a zero delay. The flags
// are set on `test_thread_id`, which each test assigns before starting the setter.
int32_t SetFlagsAfterDelays(void* context) {
  // Pairs of (ticks to wait, flags to set) until a zero delay.
  for (const uint32_t* step = static_cast<const uint32_t*>(context); step[0] != 0; step += 2) {
    quor_delay_tick(step[0]);
    quor_thread_flags_set(test_thread_id, step[1]);
  }
  return 0;
}

// Bits 0 and 2 arrive, but bit 1 never does, so waiting for both 0x1 and 0x2 times out after
// exactly 100 ticks.
TEST(QuorThreadFlagsTest, WaitAllWithOnlyOneBitSetTimesOutAfterTheWholeTimeout) {
  static uint32_t result = 0;
  static uint32_t elapsed = 0;
  Boot([] {
    test_thread_id = quor_thread_get_current_id();
    // Bit 0 at tick 30 and an unrelated bit at 60: neither may restart the 100-tick budget.
    static const uint32_t steps[] = {30, 0x1, 30, 0x4, 0};
    QuorThread* setter = quor_thread_alloc_ex("Setter", 1024, SetFlagsAfterDelays,
                                              const_cast<uint32_t*>(steps));
    quor_thread_start(setter);
    const uint32_t start = quor_get_tick();
    result = quor_thread_flags_wait(0x3, QuorFlagWaitAll, 100);
    elapsed = quor_get_tick() - start;
    quor_thread_join(setter);
    quor_thread_free(setter);
  });
  RunToEnd();
  EXPECT_EQ(result, static_cast<uint32_t>(QuorFlagErrorTimeout));
  EXPECT_EQ(elapsed, 100u);
}

// Bit 0 arrives at tick 30 and bits 1 and 2 at tick 60, so the wait for 0x3 ends at 60. It returns
// all flags present, 0x7, and clears only the awaited bits.
TEST(QuorThreadFlagsTest, WaitAllCollectsBitsArrivingSeparately) {
  static uint32_t result = 0;
  static uint32_t elapsed = 0;
  static uint32_t left_over = 0;
  Boot([] {
    test_thread_id = quor_thread_get_current_id();
    static const uint32_t steps[] = {30, 0x1, 30, 0x6, 0};
    QuorThread* setter = quor_thread_alloc_ex("Setter", 1024, SetFlagsAfterDelays,
                                              const_cast<uint32_t*>(steps));
    quor_thread_start(setter);
    const uint32_t start = quor_get_tick();
    result = quor_thread_flags_wait(0x3, QuorFlagWaitAll, 100);
    elapsed = quor_get_tick() - start;
    // Setting no bits returns the current flags, which reads them without changing them.
    left_over = quor_thread_flags_set(test_thread_id, 0);
    quor_thread_join(setter);
    quor_thread_free(setter);
  });
  RunToEnd();
  EXPECT_EQ(result, 0x7u);
  EXPECT_EQ(elapsed, 60u);
  // The awaited bits were consumed, the other one stays.
  EXPECT_EQ(left_over, 0x4u);
}

// With 0x5 set, a no-clear wait returns 0x5 and leaves it. A normal wait for bit 0 clears only
// that bit, leaving 0x4. A timeout of 0 means neither call waits.
TEST(QuorThreadFlagsTest, NoClearLeavesTheBitsSetAfterASuccessfulWait) {
  static uint32_t kept = 0, after_kept = 0, cleared = 0, after_cleared = 0;
  Boot([] {
    const QuorThreadId self = quor_thread_get_current_id();
    EXPECT_EQ(quor_thread_flags_set(self, 0x5), 0x5u);
    kept = quor_thread_flags_wait(0x1, QuorFlagWaitAny | QuorFlagNoClear, 0);
    after_kept = quor_thread_flags_set(self, 0);
    cleared = quor_thread_flags_wait(0x1, QuorFlagWaitAny, 0);
    after_cleared = quor_thread_flags_set(self, 0);
  });
  RunToEnd();
  EXPECT_EQ(kept, 0x5u);
  EXPECT_EQ(after_kept, 0x5u);
  EXPECT_EQ(cleared, 0x5u);
  EXPECT_EQ(after_cleared, 0x4u);
}

// The flags set by the interrupt at tick 5 wake the waiting "Test", which reads the tick as 5.
TEST(QuorThreadFlagsTest, FlagsSetInAnInterruptWakeTheWaiter) {
  static uint32_t result = 0, woken_at = 0, set_result = 0;
  auto& machine = Boot([] {
    test_thread_id = quor_thread_get_current_id();
    result = quor_thread_flags_wait(0x2, QuorFlagWaitAny, QuorWaitForever);
    woken_at = quor_get_tick();
  });
  IsrAt(machine, 5, [] { set_result = quor_thread_flags_set(test_thread_id, 0x2); });
  RunToEnd();
  EXPECT_EQ(set_result, 0x2u);
  EXPECT_EQ(result, 0x2u);
  EXPECT_EQ(woken_at, 5u);
}

// A null id, bit 31 in a set or in a wait mask, and a zero-timeout wait with nothing set all
// return errors. No tick passes during these calls. The trailing delay keeps "Test" alive for the
// interrupt at tick 5, where waiting returns the interrupt error.
TEST(QuorThreadFlagsTest, InvalidRequestsReturnErrorsWithoutWaiting) {
  static uint32_t in_isr = 0;
  auto& machine = Boot([] {
    const QuorThreadId self = quor_thread_get_current_id();
    const uint32_t start = quor_get_tick();
    EXPECT_EQ(quor_thread_flags_set(nullptr, 0x1), static_cast<uint32_t>(QuorFlagErrorParameter));
    EXPECT_EQ(quor_thread_flags_set(self, 0x80000000u),
              static_cast<uint32_t>(QuorFlagErrorParameter));
    EXPECT_EQ(quor_thread_flags_wait(0x80000001u, QuorFlagWaitAny, 10),
              static_cast<uint32_t>(QuorFlagErrorParameter));
    EXPECT_EQ(quor_thread_flags_wait(0x1, QuorFlagWaitAny, 0),
              static_cast<uint32_t>(QuorFlagErrorResource));
    EXPECT_EQ(quor_get_tick(), start);
    quor_delay_tick(10);
  });
  IsrAt(machine, 5, [] { in_isr = quor_thread_flags_wait(0x1, QuorFlagWaitAny, 0); });
  RunToEnd();
  EXPECT_EQ(in_isr, static_cast<uint32_t>(QuorFlagErrorISR));
}

// --- Standard streams -----------------------------------------------------------------------------

std::vector<std::string> chunks;

// Prefixes each chunk with the context string, so the test can tell which destination received it.
void CaptureChunk(const char* data, size_t size, void* context) {
  chunks.push_back(static_cast<const char*>(context) + std::string(data, size));
}

void Write(const char* text) {
  EXPECT_EQ(quor_thread_stdout_write(text, strlen(text)), strlen(text));
}

// Trace: "ab" is buffered. "c\nde" is taken byte by byte, sending "abc\n" and keeping "de". "f\n"
// flushes "de" and then passes through. "g" waits until the null write flushes it.
TEST(QuorThreadStdoutTest, ForwardsWholeLinesAndPassesNewlineTerminatedDataThrough) {
  Boot([] {
    quor_thread_set_stdout_callback(CaptureChunk, const_cast<char*>(""));
    Write("ab");
    Write("c\nde");
    Write("f\n");
    Write("g");
    EXPECT_EQ(quor_thread_stdout_write(nullptr, 0), 0u);  // flushes only
  });
  RunToEnd();
  EXPECT_EQ(chunks, (std::vector<std::string>{"abc\n", "de", "f\n", "g"}));
}

// "one" is flushed to "A:" when the callback changes, and "two" is flushed to "B:" when the thread
// ends.
TEST(QuorThreadStdoutTest, ChangingTheDestinationFlushesToTheOldOneAndTheEndOfTheThreadFlushes) {
  Boot([] {
    QuorThread* child = quor_thread_alloc_ex(
        "Child", 1024,
        [](void*) -> int32_t {
          quor_thread_set_stdout_callback(CaptureChunk, const_cast<char*>("A:"));
          Write("one");
          quor_thread_set_stdout_callback(CaptureChunk, const_cast<char*>("B:"));
          Write("two");
          return 0;
        },
        nullptr);
    quor_thread_start(child);
    quor_thread_join(child);
    quor_thread_free(child);
  });
  RunToEnd();
  EXPECT_EQ(chunks, (std::vector<std::string>{"A:one", "B:two"}));
}

TEST(QuorThreadStdoutTest, WithoutACallbackOutputGoesToTheLogWithoutAHeader) {
  Boot([] {
    Write("hello ");
    Write("world\n");
  });
  RunToEnd();
  // The log must hold exactly the written text, with no prefix added.
  EXPECT_EQ(talovar_test::Log(), "hello world\n");
}

std::vector<size_t> read_requests;

// Records each requested size and supplies up to three bytes of "XYZ".
size_t ReadXyz(char* buffer, size_t size, QuorWait, void*) {
  read_requests.push_back(size);
  const std::string source = "XYZ";
  const size_t n = std::min(size, source.size());
  memcpy(buffer, source.data(), n);
  return n;
}

// Trace: the first read returns only the unread "ab". Reading 2 with "cde" unread takes "cd" and
// asks the callback for 0. Reading 4 takes "e" and asks for 3, giving "XYZ".
TEST(QuorThreadStdinTest, UnreadBytesComeFirstAndTheCallbackFillsTheRest) {
  static std::string first, second;
  Boot([] {
    char buffer[8] = {};
    quor_thread_stdin_unread("ab", 2);
    EXPECT_EQ(quor_thread_stdin_read(buffer, 4, 0), 2u);  // no callback yet
    first.assign(buffer, 2);

    quor_thread_set_stdin_callback(ReadXyz, nullptr);
    quor_thread_stdin_unread("cde", 3);
    EXPECT_EQ(quor_thread_stdin_read(buffer, 2, 0), 2u);  // the callback is asked for 0 bytes
    EXPECT_EQ(quor_thread_stdin_read(buffer + 2, 4, 0), 4u);
    second.assign(buffer, 6);
  });
  RunToEnd();
  EXPECT_EQ(first, "ab");
  EXPECT_EQ(second, "cdeXYZ");
  EXPECT_EQ(read_requests, (std::vector<size_t>{0, 3}));
}

// The timer service task has no QuorThread, so writing from a timer callback fails the
// current-thread check in "TimersSrv".
TEST(QuorThreadStdoutTest, ATaskThatIsNotAQuorThreadHasNoStandardOutput) {
  Boot([] {
    QuorTimer* timer =
        quor_timer_alloc([](void*) { quor_thread_stdout_write("x", 1); }, QuorTimerTypeOnce,
                         nullptr);
    quor_timer_start(timer, 1);
    quor_delay_tick(10);
  });
  RunExpectingCrash("[TimersSrv] quor_check failed");
}

}  // namespace

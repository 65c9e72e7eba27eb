/*
 * Tests pipes on a simulated device in virtual time. It covers ordered transfers both ways and
 * what happens after one end is freed: reads drain what was left, and sends fill the buffer and
 * then return short without waiting. It also checks the heap for either order of freeing,
 * event-loop callbacks with level and edge triggering, installation as a thread's stdio, and
 * crashes on misuse. Each body runs in the firmware thread "Test" started by Boot. RunOnDevice
 * expects no halt within 10 virtual seconds, and RunExpectingCrash expects a halt with "[CRASH]"
 * in the captured log.
 */
#include "containers/pipe.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "firmware_fixture.h"
#include "firmware_test.h"
#include "quor/core/quor_event_loop.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_memmgr.h"
#include "quor/core/quor_thread.h"
#include "sim/machine.h"

namespace {

using talovar_test::Boot;
using talovar_test::BootStage;

// Boots a device whose thread "Test" runs `body`, runs it and expects no crash.
void RunOnDevice(std::function<void()> body) {
  Boot<BootStage::CoreRuntime>(std::move(body), {.thread_name = "Test"});
  auto& machine = sim::Machine::instance();
  const sim::StopReason reason = machine.run_for(10 * sim::kSec);
  // A halt is how the simulated device ends on a crash, so it fails the test together with the
  // stop report and the log.
  ASSERT_NE(reason, sim::StopReason::Halted) << machine.stop_report() << "\n"
                                             << talovar_test_log_captured();
}

void RunExpectingCrash(std::function<void()> body) {
  Boot<BootStage::CoreRuntime>(std::move(body), {.thread_name = "Test"});
  auto& machine = sim::Machine::instance();
  ASSERT_EQ(machine.run_for(10 * sim::kSec), sim::StopReason::Halted);
  EXPECT_NE(talovar_test_log_captured().find("[CRASH]"), std::string::npos)
      << talovar_test_log_captured();
}

std::string Receive(PipeSide* side, size_t length) {
  std::string text(length, '\0');
  // A broken pipe with nothing left gives a short count, so the returned string can be shorter
  // than asked.
  text.resize(pipe_receive(side, text.data(), length));
  return text;
}

size_t Send(PipeSide* side, const std::string& text) {
  return pipe_send(side, text.data(), text.size());
}

void StopLoop(void* loop) { quor_event_loop_stop(static_cast<QuorEventLoop*>(loop)); }

// Runs `loop` in the calling thread for `ticks` of virtual time.
void RunLoopFor(QuorEventLoop* loop, uint32_t ticks) {
  // The one-shot timer stops the loop after `ticks`, which is the only way quor_event_loop_run
  // returns here.
  QuorEventLoopTimer* stopper =
      quor_event_loop_timer_alloc(loop, StopLoop, QuorEventLoopTimerTypeOnce, loop);
  quor_event_loop_timer_start(stopper, ticks);
  quor_event_loop_run(loop);
  quor_event_loop_timer_free(stopper);
}

TEST(PipeTest, BytesFlowBothWaysInOrder) {
  RunOnDevice([] {
    PipeSideBundle pipe = pipe_alloc(16, 1);
    EXPECT_EQ(pipe_state(pipe.alices_side), PipeStateOpen);
    EXPECT_EQ(Send(pipe.alices_side, "ping"), 4u);
    EXPECT_EQ(Send(pipe.bobs_side, "pong!"), 5u);
    EXPECT_EQ(pipe_bytes_available(pipe.bobs_side), 4u);
    // Alice's 4 bytes wait in Bob's 16-byte buffer, leaving 16 - 4 = 12 free bytes for Alice to
    // send into.
    EXPECT_EQ(pipe_spaces_available(pipe.alices_side), 12u);
    EXPECT_EQ(Receive(pipe.bobs_side, 4), "ping");
    EXPECT_EQ(Receive(pipe.alices_side, 5), "pong!");
    pipe_free(pipe.alices_side);
    pipe_free(pipe.bobs_side);
  });
}

TEST(PipeTest, ZeroLengthTransfersReturnAtOnce) {
  RunOnDevice([] {
    PipeSideBundle pipe = pipe_alloc(4, 1);
    const uint32_t start = quor_get_tick();
    EXPECT_EQ(pipe_receive(pipe.alices_side, nullptr, 0), 0u);
    EXPECT_EQ(pipe_send(pipe.alices_side, nullptr, 0), 0u);
    // Zero-length calls must not block: not even one tick passes.
    EXPECT_EQ(quor_get_tick(), start);
    EXPECT_EQ(pipe_bytes_available(pipe.bobs_side), 0u);
    pipe_free(pipe.alices_side);
    pipe_free(pipe.bobs_side);
  });
}

TEST(PipeTest, AfterTheOtherEndIsFreedTheSurvivorReadsEverythingSentThenGetsAShortCount) {
  RunOnDevice([] {
    PipeSideBundle pipe = pipe_alloc(32, 1);
    Send(pipe.bobs_side, "last words");
    pipe_free(pipe.bobs_side);
    // The free took both broken signals, so the survivor reports Broken at once.
    EXPECT_EQ(pipe_state(pipe.alices_side), PipeStateBroken);
    const uint32_t start = quor_get_tick();
    EXPECT_EQ(Receive(pipe.alices_side, 4), "last");
    // Only 6 of the 20 bytes remain; the receive returns them and stops at the first state check
    // that finds the pipe broken and empty, which is within the 100-tick period plus slack.
    EXPECT_EQ(Receive(pipe.alices_side, 20), " words");
    EXPECT_LE(quor_get_tick() - start, 110u);
    pipe_free(pipe.alices_side);
  });
}

// Sends at tick 30, then frees its end at tick 60, while the reader still waits for more.
int32_t SendThenFree(void* context) {
  auto* side = static_cast<PipeSide*>(context);
  quor_delay_tick(30);
  Send(side, "abc");
  quor_delay_tick(30);
  pipe_free(side);
  return 0;
}

TEST(PipeTest, ABlockedReaderNoticesTheOtherEndGoingAwayWithinTheCheckPeriod) {
  RunOnDevice([] {
    PipeSideBundle pipe = pipe_alloc(32, 1);
    QuorThread* bob = quor_thread_alloc_ex("Bob", 2048, SendThenFree, pipe.bobs_side);
    quor_thread_start(bob);
    const uint32_t start = quor_get_tick();
    EXPECT_EQ(Receive(pipe.alices_side, 10), "abc");
    const uint32_t waited = quor_get_tick() - start;
    // "abc" arrives at 30 but the reader wants 10 bytes, so it keeps waiting until the free at 60
    // and notices it at the next state check, at most one period (100) later, plus 2 ticks of
    // slack.
    EXPECT_GE(waited, 60u);
    EXPECT_LE(waited, 60u + 100u + 2u);
    pipe_free(pipe.alices_side);
  });
}

TEST(PipeTest, SendingIntoABrokenPipeFillsTheBufferThenReturnsAShortCount) {
  RunOnDevice([] {
    PipeSideBundle pipe = pipe_alloc(8, 1);
    pipe_free(pipe.bobs_side);
    // Bob is gone, but 5 bytes still fit into the 8-byte buffer Bob would have read.
    EXPECT_EQ(Send(pipe.alices_side, "12345"), 5u);
    const uint32_t start = quor_get_tick();
    // Only 8 - 5 = 3 bytes fit; with the buffer full and the pipe broken, the send stops without a
    // timed wait.
    EXPECT_EQ(Send(pipe.alices_side, "6789abcd"), 3u);
    // Nobody will ever make room: no wait for the state check either. A shell with a terminal
    // that went away echoes each key it still reads into such a pipe.
    EXPECT_EQ(quor_get_tick() - start, 0u);
    EXPECT_EQ(Send(pipe.alices_side, "x"), 0u);
    EXPECT_EQ(quor_get_tick() - start, 0u);
    pipe_free(pipe.alices_side);
  });
}

// A shell that works off its last input after the other end went away writes an echo per key:
// each write into the full, broken pipe must return at once, not after a check period.
TEST(PipeTest, WritesIntoABrokenPipeWhoseBufferIsFullReturnAtOnce) {
  RunOnDevice([] {
    PipeSideBundle pipe = pipe_alloc(8, 1);
    pipe_free(pipe.bobs_side);
    // Exactly fills the 8-byte buffer, so every later send finds no room.
    EXPECT_EQ(Send(pipe.alices_side, "12345678"), 8u);
    const uint32_t start = quor_get_tick();
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Send(pipe.alices_side, "x"), 0u);
    EXPECT_EQ(quor_get_tick() - start, 0u);
    pipe_free(pipe.alices_side);
  });
}

class PipeFreeOrderTest : public testing::TestWithParam<bool> {};

TEST_P(PipeFreeOrderTest, FreeingTheFirstEndKeepsTheBuffersAndTheSecondReleasesEverything) {
  // Static so the body lambda can read it without capturing anything.
  static bool alice_first;
  alice_first = GetParam();
  RunOnDevice([] {
    // Heap usage is measured after one pipe has already come and gone, so the comparison covers
    // only the second pipe.
    PipeSideBundle warm_up = pipe_alloc(64, 1);
    pipe_free(warm_up.alices_side);
    pipe_free(warm_up.bobs_side);
    const size_t heap_before = memmgr_get_free_heap();
    PipeSideBundle pipe = pipe_alloc(64, 1);
    PipeSide* first = alice_first ? pipe.alices_side : pipe.bobs_side;
    PipeSide* second = alice_first ? pipe.bobs_side : pipe.alices_side;
    Send(first, "kept");
    pipe_free(first);
    // The first free releases only that end; the buffers and shared state stay for the survivor,
    // which can still read "kept".
    EXPECT_LT(memmgr_get_free_heap(), heap_before);
    EXPECT_EQ(Receive(second, 4), "kept");
    pipe_free(second);
    // The second free returns the heap to its level before the allocation, whichever end went
    // first.
    EXPECT_EQ(memmgr_get_free_heap(), heap_before);
  });
}

INSTANTIATE_TEST_SUITE_P(EitherEnd, PipeFreeOrderTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "AliceFirst" : "BobFirst"; });

// --- Event loop ---------------------------------------------------------------------------------

struct Calls {
  int alice_broken = 0;
  int bob_broken = 0;
  int data = 0;
  int space = 0;
};

TEST(PipeEventLoopTest, EachEndHearsOnlyTheOtherEndsFreeingOnASharedLoop) {
  RunOnDevice([] {
    static Calls calls;
    QuorEventLoop* loop = quor_event_loop_alloc();
    PipeSideBundle pipe = pipe_alloc(16, 1);
    pipe_attach_to_event_loop(pipe.alices_side, loop);
    pipe_attach_to_event_loop(pipe.bobs_side, loop);
    // Each end counts into its own field, so one shared callback shows which end was told.
    pipe_set_callback_context(pipe.alices_side, &calls.alice_broken);
    pipe_set_callback_context(pipe.bobs_side, &calls.bob_broken);
    auto count = [](PipeSide*, void* counter) { ++*static_cast<int*>(counter); };
    pipe_set_broken_callback(pipe.alices_side, count, QuorEventLoopEventFlagEdge);
    pipe_set_broken_callback(pipe.bobs_side, count, QuorEventLoopEventFlagEdge);

    // While both ends live, neither broken callback is due.
    RunLoopFor(loop, 20);
    EXPECT_EQ(calls.alice_broken, 0);
    EXPECT_EQ(calls.bob_broken, 0);

    // An end must be detached before it is freed; freeing it while attached crashes (see
    // FreeWhileAttached).
    pipe_detach_from_event_loop(pipe.alices_side);
    pipe_free(pipe.alices_side);
    RunLoopFor(loop, 20);
    EXPECT_EQ(calls.alice_broken, 0);
    // Only the survivor hears the freeing, and the edge trigger makes it exactly one call.
    EXPECT_EQ(calls.bob_broken, 1);

    pipe_detach_from_event_loop(pipe.bobs_side);
    pipe_free(pipe.bobs_side);
    quor_event_loop_free(loop);
  });
}

struct BrokenCase {
  const char* name;
  uint32_t flags;
  int expected_calls;
};

class PipeBrokenCallbackTest : public testing::TestWithParam<BrokenCase> {};

// A level-triggered callback is due on every pass while the other end is gone; it takes itself
// off after 5 calls, since the loop would otherwise never let time pass.
TEST_P(PipeBrokenCallbackTest, IsCalledWhileTheConditionHoldsOrOnceWhenEdgeTriggered) {
  static BrokenCase param;
  param = GetParam();
  static int calls;
  RunOnDevice([] {
    QuorEventLoop* loop = quor_event_loop_alloc();
    PipeSideBundle pipe = pipe_alloc(16, 1);
    pipe_attach_to_event_loop(pipe.alices_side, loop);
    pipe_set_broken_callback(
        pipe.alices_side,
        [](PipeSide* side, void*) {
          // Removing the callback on the fifth call ends the level-triggered stream of calls, so
          // the loop's timer can fire.
          if (++calls == 5) pipe_set_broken_callback(side, nullptr, QuorEventLoopEvent(0));
        },
        QuorEventLoopEvent(param.flags));
    // Bob's free makes Alice's broken signal releasable before the loop even starts.
    pipe_free(pipe.bobs_side);
    RunLoopFor(loop, 50);
    EXPECT_EQ(calls, param.expected_calls);
    pipe_detach_from_event_loop(pipe.alices_side);
    pipe_free(pipe.alices_side);
    quor_event_loop_free(loop);
  });
}

INSTANTIATE_TEST_SUITE_P(Triggers, PipeBrokenCallbackTest,
                         testing::Values(BrokenCase{"Level", 0, 5},
                                         BrokenCase{"Edge", QuorEventLoopEventFlagEdge, 1}),
                         [](const auto& info) { return info.param.name; });

TEST(PipeEventLoopTest, DataAndSpaceCallbacksFollowTheBuffers) {
  RunOnDevice([] {
    static Calls calls;
    static PipeSide* bob;
    QuorEventLoop* loop = quor_event_loop_alloc();
    // 4-byte buffers, so four bytes from Alice fill Bob's side completely.
    PipeSideBundle pipe = pipe_alloc(4, 1);
    bob = pipe.bobs_side;
    pipe_attach_to_event_loop(pipe.alices_side, loop);
    pipe_set_callback_context(pipe.alices_side, &calls);
    pipe_set_data_arrived_callback(
        pipe.alices_side,
        [](PipeSide* side, void* context) {
          static_cast<Calls*>(context)->data++;
          char byte;
          pipe_receive(side, &byte, 1);
        },
        QuorEventLoopEvent(0));
    pipe_set_space_freed_callback(
        pipe.alices_side, [](PipeSide*, void* context) { static_cast<Calls*>(context)->space++; },
        QuorEventLoopEventFlagEdge);
    Send(pipe.bobs_side, "xyz");
    // Alice's sending buffer is now full, so the space callback is not yet due.
    Send(pipe.alices_side, "1234");  // fills Bob's buffer
    RunLoopFor(loop, 10);
    EXPECT_EQ(calls.data, 3);  // level-triggered: one byte per call until none is left
    EXPECT_EQ(calls.space, 0);
    char drained[2];
    // Bob reads 2 bytes, freeing room in Alice's sending buffer; being edge-triggered, the space
    // callback fires once for it.
    pipe_receive(bob, drained, 2);
    RunLoopFor(loop, 10);
    EXPECT_EQ(calls.space, 1);
    pipe_detach_from_event_loop(pipe.alices_side);
    pipe_free(pipe.alices_side);
    pipe_free(pipe.bobs_side);
    quor_event_loop_free(loop);
  });
}

// --- Standard input and output ------------------------------------------------------------------

int32_t EchoUpperOverStdio(void* context) {
  pipe_install_as_stdio(static_cast<PipeSide*>(context));
  char line[6] = {};
  // The timeout is not a limit: the read waits until all 5 bytes are there.
  EXPECT_EQ(quor_thread_stdin_read(line, 5, 1), 5u);
  for (char& c : line) c = static_cast<char>(toupper(c));
  quor_thread_stdout_write(line, 5);
  quor_thread_stdout_write("\r\n", 2);
  return 0;
}

TEST(PipeTest, InstalledAsStdioCarriesTheThreadsInputAndOutput) {
  RunOnDevice([] {
    PipeSideBundle pipe = pipe_alloc(32, 1);
    quor_thread_start(quor_thread_alloc_ex("Echo", 2048, EchoUpperOverStdio, pipe.bobs_side));
    // The input arrives in two parts 50 ticks apart, which the echo thread's single read must join
    // into "hello".
    Send(pipe.alices_side, "he");
    quor_delay_tick(50);
    Send(pipe.alices_side, "llo");
    // 5 upper-case bytes plus "\r\n" make 7.
    EXPECT_EQ(Receive(pipe.alices_side, 7), "HELLO\r\n");
  });
}

// --- Misuse -------------------------------------------------------------------------------------

struct MisuseCase {
  const char* name;
  void (*misuse)(QuorEventLoop* loop, PipeSideBundle pipe);
};

class PipeMisuseTest : public testing::TestWithParam<MisuseCase> {};

TEST_P(PipeMisuseTest, Crashes) {
  // Static so the captureless body lambda can reach the case.
  static MisuseCase param;
  param = GetParam();
  RunExpectingCrash([] {
    QuorEventLoop* loop = quor_event_loop_alloc();
    // Each case breaks one rule that pipe.cpp checks with quor_check, so the device halts.
    param.misuse(loop, pipe_alloc(8, 1));
  });
}

void Noop(PipeSide*, void*) {}

INSTANTIATE_TEST_SUITE_P(
    Cases, PipeMisuseTest,
    testing::Values(
        MisuseCase{"AttachTwice",
                   [](QuorEventLoop* loop, PipeSideBundle pipe) {
                     pipe_attach_to_event_loop(pipe.alices_side, loop);
                     // The second attach finds the end already attached.
                     pipe_attach_to_event_loop(pipe.alices_side, loop);
                   }},
        MisuseCase{"AttachToNull",
                   [](QuorEventLoop*, PipeSideBundle pipe) {
                     // The loop must be non-null.
                     pipe_attach_to_event_loop(pipe.alices_side, nullptr);
                   }},
        MisuseCase{"DetachUnattached",
                   [](QuorEventLoop*, PipeSideBundle pipe) {
                     // Detaching requires an attached end.
                     pipe_detach_from_event_loop(pipe.alices_side);
                   }},
        MisuseCase{"CallbackOnUnattached",
                   [](QuorEventLoop*, PipeSideBundle pipe) {
                     // Setting a callback requires an attached end.
                     pipe_set_data_arrived_callback(pipe.alices_side, Noop, QuorEventLoopEvent(0));
                   }},
        MisuseCase{"DirectionInEvent",
                   [](QuorEventLoop* loop, PipeSideBundle pipe) {
                     pipe_attach_to_event_loop(pipe.alices_side, loop);
                     // A direction bit is rejected; only the edge and once flags may be passed.
                     pipe_set_broken_callback(pipe.alices_side, Noop, QuorEventLoopEventOut);
                   }},
        MisuseCase{"FreeWhileAttached",
                   [](QuorEventLoop* loop, PipeSideBundle pipe) {
                     pipe_attach_to_event_loop(pipe.alices_side, loop);
                     // Freeing requires the end to be detached first.
                     pipe_free(pipe.alices_side);
                   }},
        MisuseCase{"NullEnd", [](QuorEventLoop*, PipeSideBundle) { pipe_state(nullptr); }}),
    [](const auto& info) { return info.param.name; });

}  // namespace

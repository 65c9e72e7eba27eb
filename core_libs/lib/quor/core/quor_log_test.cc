/*
 * Checks the logger end to end on a simulated device: most tests boot the core runtime with a body
 * run in a named thread, advance the machine with run() and compare the text from
 * talovar_test_log_captured with what is expected. A line is a tick, a colour, the level letter
 * and tag in brackets, a colour reset, the message and CR LF, as header() builds. sleeping_handler
 * lets a test hold the log mutex for 100 ticks inside a handler, so another thread or an interrupt
 * meets a taken lock. The last tests call the level conversions and setter directly, without
 * booting.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "firmware_fixture.h"
#include "firmware_test.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_log.h"
#include "quor/core/quor_thread.h"
#include "sim/machine.h"

namespace {

using talovar_test::Boot;
using talovar_test::BootStage;

using sim::StopReason;

// Builds the text of quor_log_print_format's header format; header(0, "\033[0;32m", "I", "Writer")
// gives "0 \033[0;32m[I][Writer] \033[0m".
std::string header(uint32_t tick, const char* colour, const char* letter, const char* tag) {
  return std::to_string(tick) + " " + colour + "[" + letter + "][" + tag + "] \033[0m";
}

// Runs until the device halts, has nothing left that could ever run (Deadlock), or the span
// has passed.
StopReason run(uint64_t span = sim::kSec) { return sim::Machine::instance().run_for(span); }

// A handler that, once armed, sleeps for 100 ticks on its next call: its thread then holds the
// log mutex while others run.
bool sleep_armed = false;
void sleeping_handler(const uint8_t*, size_t, void*) {
  if (!sleep_armed) return;
  // Disarmed before sleeping, so only the first call after arming blocks and every later call,
  // from any thread, returns at once.
  sleep_armed = false;
  // The sleep happens inside call_handlers while the writing thread holds the log mutex, so the
  // lock stays taken for the whole 100 ticks.
  quor_delay_tick(100);
}

QuorThread* start_thread(const char* name, QuorThreadCallback body, void* context) {
  QuorThread* thread = quor_thread_alloc_ex(name, 4096, body, context);
  quor_thread_start(thread);
  return thread;
}

TEST(QuorLogTest, LineIsTickColourLetterTagResetMessageAndCrLf) {
  uint32_t tick = 0;
  Boot<BootStage::CoreRuntime>([&tick] {
    // Waiting first gives the header a nonzero tick, so a missing or wrong tick shows up in the
    // comparison.
    quor_delay_tick(1234);
    tick = quor_get_tick();
    QUOR_LOG_I("SvcStartup", "Starting %d services", 9);
  }, {.thread_name = "Logger"});
  // Halted means the device stopped, as a failed check does; the captured log is printed to show
  // what came out before that.
  ASSERT_NE(run(2 * sim::kSec), StopReason::Halted) << talovar_test_log_captured();
  EXPECT_GE(tick, 1234u);
  // The tick read just before logging matches the header because the body does not block between
  // the read and the log call.
  EXPECT_EQ(talovar_test_log_captured(),
            std::to_string(tick) + " \033[0;32m[I][SvcStartup] \033[0mStarting 9 services\r\n");
}

struct Decoration {
  QuorLogLevel level;
  const char* letter;
  const char* colour;
};

// None and Default have no letter of their own and fall to the blank letter with a plain reset.
constexpr Decoration kDecorations[] = {
    {QuorLogLevelError, "E", "\033[0;31m"}, {QuorLogLevelWarn, "W", "\033[0;33m"},
    {QuorLogLevelInfo, "I", "\033[0;32m"},  {QuorLogLevelDebug, "D", "\033[0;34m"},
    {QuorLogLevelTrace, "T", "\033[0;35m"}, {QuorLogLevelNone, " ", "\033[0m"},
    {QuorLogLevelDefault, " ", "\033[0m"},
};

TEST(QuorLogTest, EachLevelHasItsLetterAndColour) {
  uint32_t tick = 0;
  Boot<BootStage::CoreRuntime>([&tick] {
    // Trace is the highest level, so every row passes the level filter, None (1) and Default (0)
    // included.
    quor_log_set_level(QuorLogLevelTrace);
    tick = quor_get_tick();
    for (const Decoration& d : kDecorations) quor_log_print_format(d.level, "Tag", "m%d", d.level);
  }, {.thread_name = "Logger"});
  ASSERT_NE(run(), StopReason::Halted) << talovar_test_log_captured();
  std::string expected;
  for (const Decoration& d : kDecorations) {
    // Each message is m and the level's number, so Error, which is 2, gives m2.
    expected += header(tick, d.colour, d.letter, "Tag") + "m" + std::to_string(d.level) + "\r\n";
  }
  EXPECT_EQ(talovar_test_log_captured(), expected);
}

struct FilterTimes {
  uint32_t before = 0;
  uint32_t after_filtered = 0;
  uint32_t after_shown = 0;
};

int32_t log_debug_then_info(void* context) {
  auto* times = static_cast<FilterTimes*>(context);
  times->before = quor_get_tick();
  QUOR_LOG_D("Other", "filtered");
  times->after_filtered = quor_get_tick();
  QUOR_LOG_I("Other", "shown");
  times->after_shown = quor_get_tick();
  return 0;
}

TEST(QuorLogTest, FilteredLineDoesNotWaitForTheLogMutex) {
  FilterTimes times;
  Boot<BootStage::CoreRuntime>([&times] {
    quor_log_add_handler(QuorLogHandler{sleeping_handler, nullptr});
    start_thread("Other", log_debug_then_info, &times);
    sleep_armed = true;
    // The header of this line reaches sleeping_handler, which sleeps holding the mutex; Other's
    // Debug line is rejected by the level check before the mutex and costs no tick, while its Info
    // line waits out the sleep.
    QUOR_LOG_I("Writer", "holding");  // sleeps in the handler with the mutex held
  }, {.thread_name = "Writer"});
  ASSERT_NE(run(), StopReason::Halted) << talovar_test_log_captured();
  // The Debug line returned at once while the Writer held the mutex; the Info line had to wait.
  EXPECT_EQ(times.after_filtered, times.before);
  // At least 100 ticks, because the Info line could take the mutex only once the Writer's 100-tick
  // sleep was over.
  EXPECT_GE(times.after_shown, times.before + 100);
  const std::string log = talovar_test_log_captured();
  EXPECT_EQ(log.find("filtered"), std::string::npos);
  // The held mutex also keeps the Writer's line whole and ahead of Other's.
  EXPECT_LT(log.find("holding\r\n"), log.find("shown\r\n"));
}

std::string handler_calls;
void handler_a(const uint8_t*, size_t, void*) { handler_calls += "A"; }
void handler_b(const uint8_t*, size_t, void*) { handler_calls += "B"; }

TEST(QuorLogTest, NewestHandlerFirstAndEqualHandlersOnce) {
  std::vector<bool> results;
  std::vector<std::string> calls;
  Boot<BootStage::CoreRuntime>([&] {
    int context_1 = 0;
    int context_2 = 0;
    // a1 and a2 share a callback but not a context, and handlers match on both, so they count as
    // two handlers.
    const QuorLogHandler a1{handler_a, &context_1};
    const QuorLogHandler a2{handler_a, &context_2};
    const QuorLogHandler b{handler_b, nullptr};
    results.push_back(quor_log_add_handler(a1));
    results.push_back(quor_log_add_handler(a1));  // the same again
    results.push_back(quor_log_add_handler(a2));  // other context: another handler
    results.push_back(quor_log_remove_handler(a2));
    results.push_back(quor_log_add_handler(b));
    handler_calls.clear();
    quor_log_puts("x");
    calls.push_back(handler_calls);
    results.push_back(quor_log_remove_handler(a1));
    results.push_back(quor_log_remove_handler(a1));
    handler_calls.clear();
    quor_log_puts("y");
    calls.push_back(handler_calls);
  }, {.thread_name = "Logger"});
  ASSERT_NE(run(), StopReason::Halted) << talovar_test_log_captured();
  // Trace: add a1 true, a1 again false, a2 true, remove a2 true, add b true, remove a1 true, and
  // a1 again false because it is already gone.
  EXPECT_EQ(results, (std::vector<bool>{true, false, true, true, true, true, false}));
  // Newest first: b was added after a1, so x calls B then A; once a1 is removed only B runs.
  EXPECT_EQ(calls, (std::vector<std::string>{"BA", "B"}));
  // The capture handler stays registered throughout and receives both strings.
  EXPECT_EQ(talovar_test_log_captured(), "xy");
}

TEST(QuorLogTest, OutputFromInterruptIsDroppedWhileAThreadWritesALine) {
  Boot<BootStage::CoreRuntime>([] {
    quor_log_add_handler(QuorLogHandler{sleeping_handler, nullptr});
    sleep_armed = true;
    QUOR_LOG_I("Writer", "whole line");
  }, {.thread_name = "Writer"});
  auto& machine = sim::Machine::instance();
  // Ticks are milliseconds, so at 50 ms the Writer is still in its 100-tick sleep holding the
  // mutex, and at 200 ms the mutex is free.
  machine.run_in_isr([] { quor_log_puts("<while held>"); }, 50 * sim::kMs);
  machine.run_in_isr([] { quor_log_puts("<free>"); }, 200 * sim::kMs);
  ASSERT_NE(run(), StopReason::Halted) << talovar_test_log_captured();
  // The text sent while the mutex was held is dropped rather than mixed into the line, and the
  // later one follows it; the header shows tick 0 because the body logs at once.
  EXPECT_EQ(talovar_test_log_captured(),
            header(0, "\033[0;32m", "I", "Writer") + "whole line\r\n<free>");
}

TEST(QuorLogTest, RawNumbersHaveNoPaddingOrPrefix) {
  Boot<BootStage::CoreRuntime>([] {
    // 0 still prints one digit because the loop writes before it tests; 4294967295 fills all ten
    // digit places.
    for (uint32_t value : {0u, 7u, 4294967295u}) {
      quor_log_putu32(value);
      quor_log_puts("|");
    }
    // Hex has no 0x prefix, no leading zeros and lower-case letters.
    for (uint32_t value : {0u, 0x10u, 0xdeadbeefu}) {
      quor_log_puthex32(value);
      quor_log_puts("|");
    }
  }, {.thread_name = "Logger"});
  ASSERT_NE(run(), StopReason::Halted) << talovar_test_log_captured();
  EXPECT_EQ(talovar_test_log_captured(), "0|7|4294967295|0|10|deadbeef|");
}

TEST(QuorLogTest, LevelNamesConvertBothWaysAndUnknownsLeaveTheOutput) {
  const char* names[] = {"default", "none", "error", "warn", "info", "debug", "trace"};
  // The table order gives Default 0 through Trace 6, so the loop index is the level value.
  for (int i = 0; i < QUOR_LOG_LEVEL_COUNT; ++i) {
    const char* name = nullptr;
    QuorLogLevel level = QuorLogLevelNone;
    ASSERT_TRUE(quor_log_level_to_string(static_cast<QuorLogLevel>(i), &name));
    EXPECT_STREQ(name, names[i]);
    ASSERT_TRUE(quor_log_level_from_string(names[i], &level));
    EXPECT_EQ(level, i);
  }
  const char* name = "untouched";
  // 7 is past Trace; a miss leaves the output untouched.
  EXPECT_FALSE(quor_log_level_to_string(static_cast<QuorLogLevel>(7), &name));
  EXPECT_STREQ(name, "untouched");
  QuorLogLevel level = QuorLogLevelWarn;
  // Matching uses strcmp, so case matters and the empty string matches no name.
  EXPECT_FALSE(quor_log_level_from_string("Info", &level));
  EXPECT_FALSE(quor_log_level_from_string("", &level));
  EXPECT_EQ(level, QuorLogLevelWarn);
}

TEST(QuorLogTest, DefaultLevelIsStoredAsInfo) {
  quor_log_set_level(QuorLogLevelTrace);
  // quor_log_set_level stores Default as Info, so reading the level back never yields Default.
  quor_log_set_level(QuorLogLevelDefault);
  EXPECT_EQ(quor_log_get_level(), QuorLogLevelInfo);
}

TEST(QuorLogDeathTest, LevelAboveTraceCrashes) {
  // Sending log output to stderr lets EXPECT_EXIT match the quor_check failure text; the failed
  // check ends the process with the simulator's halt status.
  talovar_test_log_to_stderr();
  EXPECT_EXIT(quor_log_set_level(static_cast<QuorLogLevel>(7)),
              testing::ExitedWithCode(sim::kHaltExitStatus), "quor_check failed");
}

}  // namespace

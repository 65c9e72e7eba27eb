/*
 * Boots the simulated firmware, makes it crash in a thread, in an interrupt, before the scheduler
 * starts, inside a log handler and on running out of memory, then matches the captured log against
 * the expected crash report. report_pattern builds one regex out of the escaped fixed text, with
 * capture groups for the values that vary from run to run. Each test first requires the machine to
 * stop as Halted, then checks the whole report, or the part of the log from the report's marker
 * on. The interrupt cases schedule an interrupt 10 ms into the run while a thread sleeps.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

#include "firmware_fixture.h"
#include "firmware_test.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_log.h"
#include "quor/core/quor_memmgr.h"
#include "quor/quor.h"
#include "sim/machine.h"

namespace {

using talovar_test::Boot;
using talovar_test::BootStage;

using sim::StopReason;

// Puts a backslash before every regex metacharacter so that text like "[CRASH]" or "(" matches
// literally; "$&" in the replacement stands for the matched character.
std::string regex_escape(const std::string& text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

// The whole report. Groups: 1 lr, 2 heap total, 3 heap free, 4 heap watermark.
std::regex report_pattern(const std::string& origin, const std::string& message,
                          bool with_stack_watermark) {
  std::string pattern = regex_escape("\r\n\033[0;31m[CRASH]" + origin + message);
  // All twelve register lines must read 0, because the crash path records r0..r11 as 0 on the
  // simulated core.
  for (int i = 0; i < 12; ++i) pattern += regex_escape("\r\n\tr" + std::to_string(i) + " : 0");
  // lr is any lowercase hex value, since it comes from a host return address; this is capture
  // group 1.
  pattern += regex_escape("\r\n\tlr : ") + "([0-9a-f]+)";
  // Only crashes outside an interrupt print a stack watermark, so the interrupt tests pass false
  // here.
  if (with_stack_watermark) pattern += regex_escape("\r\n\tstack watermark: ") + "[0-9]+";
  pattern += regex_escape("\r\n\t     heap total: ") + "([0-9]+)";
  pattern += regex_escape("\r\n\t      heap free: ") + "([0-9]+)";
  pattern += regex_escape("\r\n\t heap watermark: ") + "([0-9]+)";
  // The weak default crash handler prints its line here, and the reset colour code closes the
  // report.
  pattern += regex_escape(
      "\r\n\nNo additional crash handler defined.\r\n"
      "\r\nSystem halted. Connect debugger for more info\r\n\033[0m\r\n");
  // The tests use regex_match, so the pattern must cover the whole string it is given, with
  // nothing before or after it.
  return std::regex(pattern);
}

// Runs until the device halts, has nothing left that could ever run (Deadlock), or the span
// has passed.
StopReason run() { return sim::Machine::instance().run_for(sim::kSec); }

TEST(QuorCrashTest, CheckInThreadNamesTheThreadAndShowsItsStackWatermark) {
  // The thread, named "Crasher", fails a check at once, so the report's origin is "[Crasher] ".
  Boot<BootStage::CoreRuntime>([] { quor_check(1 + 1 == 3); }, {.thread_name = "Crasher"});
  ASSERT_EQ(run(), StopReason::Halted);

  const std::string log = talovar_test_log_captured();
  std::smatch match;
  ASSERT_TRUE(std::regex_match(log, match, report_pattern("[Crasher] ", "quor_check failed", true)))
      << log;
  // Groups 2 to 4 are the heap figures; the test expects the total to equal the live heap total
  // and watermark <= free <= total.
  const size_t total = std::stoul(match[2]);
  const size_t free = std::stoul(match[3]);
  const size_t watermark = std::stoul(match[4]);
  EXPECT_EQ(total, memmgr_get_total_heap());
  EXPECT_LE(free, total);
  EXPECT_LE(watermark, free);
}

// Pairs a function that crashes with the message the report must carry.
struct MessageCase {
  void (*raise)();
  const char* message;
};

class QuorCrashMessageTest : public testing::TestWithParam<MessageCase> {};

TEST_P(QuorCrashMessageTest, ReportCarriesTheMessage) {
  // The lambda captures nothing, so it reads the parameter through GetParam when the thread body
  // runs.
  Boot<BootStage::CoreRuntime>([] { GetParam().raise(); }, {.thread_name = "Crasher"});
  ASSERT_EQ(run(), StopReason::Halted);
  const std::string log = talovar_test_log_captured();
  EXPECT_TRUE(std::regex_match(log, report_pattern("[Crasher] ", GetParam().message, true))) << log;
}

// quor_crash(nullptr) is reported as "Fatal Error", the assert code as "quor_assert failed", and
// quor_check_text reports its condition text, here "2 < 1".
INSTANTIATE_TEST_SUITE_P(
    Messages, QuorCrashMessageTest,
    testing::Values(MessageCase{[] { quor_assert(false); }, "quor_assert failed"},
                    MessageCase{[] { quor_crash(nullptr); }, "Fatal Error"},
                    MessageCase{[] { quor_crash("Kernel is Dead"); }, "Kernel is Dead"},
                    MessageCase{[] { quor_check_text(2 < 1); }, "2 < 1"}));

// irq is the IRQ number passed to run_in_isr; origin is the bracketed prefix the report must show.
struct InterruptCase {
  int irq;
  const char* origin;
};

class QuorCrashInterruptTest : public testing::TestWithParam<InterruptCase> {};

TEST_P(QuorCrashInterruptTest, NamesTheInterruptAndHasNoStackWatermark) {
  // The thread sleeps 10000 ticks so that it is blocked when the interrupt at 10 ms crashes.
  Boot<BootStage::CoreRuntime>([] { quor_delay_tick(10000); }, {.thread_name = "Sleeper"});
  sim::Machine::instance().run_in_isr([] { quor_check(false); }, 10 * sim::kMs, GetParam().irq);
  ASSERT_EQ(run(), StopReason::Halted);
  const std::string log = talovar_test_log_captured();
  EXPECT_TRUE(std::regex_match(log, report_pattern(GetParam().origin, "quor_check failed", false)))
      << log;
}

// An interrupt without a name is reported by its exception number (IRQ + 16).
INSTANTIATE_TEST_SUITE_P(Interrupts, QuorCrashInterruptTest,
                         testing::Values(InterruptCase{38, "[ISR USART0] "},
                                         InterruptCase{52, "[ISR EGPIO_PIN_0] "},
                                         InterruptCase{98, "[ISR 114] "}));

TEST(QuorCrashTest, CrashBeforeTheSchedulerIsFromMain) {
  // The crash happens in setup, before the scheduler starts, so the origin is "[main]"; the
  // watermark line still appears, reading 0 because there is no task.
  Boot<BootStage::CoreRuntime>({}, {.setup = [] { quor_crash("early"); }});
  ASSERT_EQ(run(), StopReason::Halted);
  const std::string log = talovar_test_log_captured();
  EXPECT_TRUE(std::regex_match(log, report_pattern("[main] ", "early", true))) << log;
}

// Crashes on its second call, in the middle of a log line (the log mutex is held).
int crash_countdown = 0;
void crashing_handler(const uint8_t*, size_t, void*) {
  // While the countdown is 0 the handler does nothing; armed with 2, the first call drops it to 1
  // and the second reaches 0 and crashes.
  if (crash_countdown > 0 && --crash_countdown == 0) quor_crash("in handler");
}

TEST(QuorCrashTest, ReportReachesTheLogWhenTheCrashHoldsTheLogMutex) {
  Boot<BootStage::CoreRuntime>([] {
    quor_log_add_handler(QuorLogHandler{crashing_handler, nullptr});
    // Arming it with 2 makes the crash come after the header has gone out, which the header check
    // below relies on.
    crash_countdown = 2;
    QUOR_LOG_I("Writer", "message");
  }, {.thread_name = "Writer"});
  ASSERT_EQ(run(), StopReason::Halted);
  // The header went out before the crash; the report follows it.
  const std::string header = "0 \033[0;32m[I][Writer] \033[0m";
  const std::string log = talovar_test_log_captured();
  // The report must follow the unfinished header directly, which shows the crash path wrote while
  // the writer held the log mutex.
  ASSERT_EQ(log.substr(0, header.size()), header) << log;
  EXPECT_TRUE(
      std::regex_match(log.substr(header.size()), report_pattern("[Writer] ", "in handler", true)))
      << log;
}

TEST(QuorCrashTest, OutOfMemoryWhileFormattingALogLineIsReported) {
  Boot<BootStage::CoreRuntime>([] {
    // Leave less free heap than the line needs, then log it.
    while (memmgr_get_free_heap() > 2048) memmgr_malloc(512);
    static char long_text[4096];
    // Only 4095 bytes are filled; the last byte keeps the zero of static initialisation and ends
    // the string.
    memset(long_text, 'x', sizeof(long_text) - 1);
    QUOR_LOG_I("Hog", "%s", long_text);
  }, {.thread_name = "Hog"});
  ASSERT_EQ(run(), StopReason::Halted);
  const std::string log = talovar_test_log_captured();
  // Whatever part of the line came out before the crash varies, so matching starts at the report's
  // marker.
  const size_t report = log.find("\r\n\033[0;31m[CRASH]");
  ASSERT_NE(report, std::string::npos) << log;
  EXPECT_TRUE(std::regex_match(log.substr(report), report_pattern("[Hog] ", "out of memory", true)))
      << log;
}

// Holds the log mutex for 100 ticks on its first call once armed.
bool hold_armed = false;
// Disarming before the delay makes only the first call block, leaving the writer inside the
// handler with its line unfinished.
void holding_handler(const uint8_t*, size_t, void*) {
  if (!hold_armed) return;
  hold_armed = false;
  quor_delay_tick(100);
}

TEST(QuorCrashTest, CheckInAnInterruptWhileAThreadWritesALineIsReported) {
  Boot<BootStage::CoreRuntime>([] {
    quor_log_add_handler(QuorLogHandler{holding_handler, nullptr});
    hold_armed = true;
    QUOR_LOG_I("Writer", "message");
  }, {.thread_name = "Writer"});
  // IRQ 38 is the one the interrupt cases report as USART0.
  sim::Machine::instance().run_in_isr([] { quor_check(false); }, 10 * sim::kMs, 38);
  ASSERT_EQ(run(), StopReason::Halted);
  const std::string log = talovar_test_log_captured();
  const size_t report = log.find("\r\n\033[0;31m[CRASH]");
  ASSERT_NE(report, std::string::npos) << log;
  EXPECT_TRUE(std::regex_match(log.substr(report),
                               report_pattern("[ISR USART0] ", "quor_check failed", false)))
      << log;
}

}  // namespace

/*
 * Tests the firmware's C library entry points on the simulated device. Each test boots the core
 * runtime with a thread body that calls the functions through their quor_fw_ names, then runs for
 * up to a second. It then checks the captured output, the return values or the crash log. Output
 * reaches a per-thread stdout callback when one is set, and the log otherwise; input comes from a
 * per-thread stdin callback.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "firmware_fixture.h"
#include "firmware_test.h"
#include "quor/core/quor_thread.h"
#include "sim/machine.h"

// The firmware's C library entry points, as the firmware image names them.
extern "C" {
int quor_fw_printf(const char* format, ...);
int quor_fw_puts(const char* text);
int quor_fw_putchar(int character);
int quor_fw_putc(int character, FILE* stream);
int quor_fw_fputc(int character, FILE* stream);
int quor_fw_fflush(FILE* stream);
int quor_fw_snprintf(char* buffer, size_t size, const char* format, ...);
int quor_fw_getchar(void);
int quor_fw_fgetc(FILE* stream);
void quor_fw_abort(void);
void quor_fw___assert_fail(const char* assertion, const char* file, unsigned int line,
                           const char* function);
}

namespace {

using talovar_test::Boot;
using talovar_test::BootStage;

using sim::StopReason;

// Runs until the device halts, has nothing left that could ever run (Deadlock), or the span
// has passed.
StopReason run() { return sim::Machine::instance().run_for(sim::kSec); }

std::string collected_stdout;
// Accumulates every byte that the thread's stdout callback receives.
void collect_stdout(const char* data, size_t size, void*) { collected_stdout.append(data, size); }

TEST(QuorStdioTest, PrintingGoesToTheThreadsStandardOutput) {
  std::vector<int> results;
  Boot<BootStage::CoreRuntime>([&results] {
    quor_thread_set_stdout_callback(collect_stdout, nullptr);
    // "42-ok|" is 6 characters, the first expected result.
    results.push_back(quor_fw_printf("%d-%s|", 42, "ok"));
    quor_fw_puts("line");
    results.push_back(quor_fw_putchar('a'));
    // putc and fputc ignore their stream, so 'b' and 'c' reach the thread's output even though
    // stderr is passed.
    quor_fw_putc('b', stderr);  // the stream is ignored
    quor_fw_fputc('c', stderr);
    // fflush returns 0 for any stream.
    results.push_back(quor_fw_fflush(stdout));
  }, {.thread_name = "Printer"});
  // The body returns normally, so any stop but a halt is expected; a halt would mean a crash.
  ASSERT_NE(run(), StopReason::Halted) << talovar_test_log_captured();
  EXPECT_EQ(collected_stdout, "42-ok|line\nabc");
  EXPECT_EQ(results, (std::vector<int>{6, 'a', 0}));
}

TEST(QuorStdioTest, WithoutAnOutputCallbackPrintingReachesTheLogWithoutHeader) {
  Boot<BootStage::CoreRuntime>([] { quor_fw_printf("hello %s\n", "log"); },
                               {.thread_name = "Printer"});
  ASSERT_NE(run(), StopReason::Halted) << talovar_test_log_captured();
  // With no callback set, the printed text appears in the log exactly as printed, with nothing
  // prepended.
  EXPECT_EQ(talovar_test_log_captured(), "hello log\n");
}

TEST(QuorStdioTest, SnprintfTruncatesAndReturnsTheFullLength) {
  char buffer[4] = {'x', 'x', 'x', 'x'};
  // The 4-byte buffer holds three digits and the terminator; 5 is the length the whole of "12345"
  // needs.
  EXPECT_EQ(quor_fw_snprintf(buffer, sizeof(buffer), "%d", 12345), 5);
  EXPECT_STREQ(buffer, "123");
}

// Hands out "xy" one byte per read, then nothing.
size_t stdin_offset = 0;
size_t read_xy(char* buffer, size_t size, QuorWait, void*) {
  static const char kInput[] = "xy";
  // Returns 0 once both bytes are out, which fgetc turns into EOF.
  if (size == 0 || stdin_offset >= 2) return 0;
  buffer[0] = kInput[stdin_offset++];
  return 1;
}

TEST(QuorStdioTest, ReadingTakesBytesFromTheThreadsStandardInput) {
  std::vector<int> read;
  Boot<BootStage::CoreRuntime>([&read] {
    // Read before any callback is set: fgetc answers EOF for any stream other than stdin without
    // reading.
    read.push_back(quor_fw_fgetc(stderr));  // not the standard input
    quor_thread_set_stdin_callback(read_xy, nullptr);
    read.push_back(quor_fw_getchar());
    read.push_back(quor_fw_fgetc(stdin));
    read.push_back(quor_fw_fgetc(stdin));  // input exhausted
  }, {.thread_name = "Reader"});
  ASSERT_NE(run(), StopReason::Halted) << talovar_test_log_captured();
  EXPECT_EQ(read, (std::vector<int>{EOF, 'x', 'y', EOF}));
}

TEST(QuorStdioTest, AbortCrashesWithAbortHandler) {
  Boot<BootStage::CoreRuntime>([] { quor_fw_abort(); }, {.thread_name = "Aborter"});
  // The crash path halts the device, unlike the tests that return normally.
  ASSERT_EQ(run(), StopReason::Halted);
  // The crash line names the crashing thread and the text passed to the crash path.
  EXPECT_NE(talovar_test_log_captured().find("[CRASH][Aborter] AbortHandler\r\n"), std::string::npos);
}

TEST(QuorStdioTest, FailedAssertionCrashesWithTheExpressionText) {
  Boot<BootStage::CoreRuntime>([] { quor_fw___assert_fail("count > 1", "f.c", 3, "f"); },
                               {.thread_name = "Asserter"});
  ASSERT_EQ(run(), StopReason::Halted);
  EXPECT_NE(talovar_test_log_captured().find("[CRASH][Asserter] count > 1\r\n"), std::string::npos);
}

}  // namespace

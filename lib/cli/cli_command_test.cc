/*
 * Tests the usage printer and the Ctrl+C or broken-pipe check. Each test body is handed to
 * cli_test::Boot and run with cli_test::RunToEnd. The printer's output is captured by routing the
 * thread's standard output into strings, and the check reads from one side of a pipe installed as
 * standard input while the test writes into the other side.
 */
#include "cli/cli_command.h"

#include <gtest/gtest.h>

#include <string>

#include "cli_test_support.h"
#include "quor/core/quor_thread.h"

namespace {

// Standard-output callback that appends each chunk it is given to the std::string passed as
// context, so the printed text can be compared whole.
void Append(const char* data, size_t size, void* context) {
  static_cast<std::string*>(context)->append(data, size);
}

struct UsageCase {
  const char* arg;
  const char* expected;
};

TEST(CliCommandTest, PrintUsageWithAndWithoutAnIllegalOption) {
  // Static so the captureless lambda can reach it; there is one string per case so the second
  // case's output is not appended to the first.
  static std::string printed[2];
  cli_test::Boot([] {
    const UsageCase cases[] = {
        {nullptr, "usage: top [interval]"},
        {"x", "top: illegal option -- x\r\nusage: top [interval]"},
    };
    for (size_t i = 0; i < 2; ++i) {
      quor_thread_set_stdout_callback(Append, &printed[i]);
      cli_print_usage("top", "[interval]", cases[i].arg);
      // Flushed before comparing, so the buffered text has reached Append.
      quor_thread_stdout_flush();
      EXPECT_EQ(printed[i], cases[i].expected);
    }
    quor_thread_set_stdout_callback(nullptr, nullptr);
  });
  cli_test::RunToEnd();
}

TEST(CliCommandTest, BrokenPipeOrCtrlCStopsALongRunningCommand) {
  cli_test::Boot([] {
    PipeSideBundle pipe = pipe_alloc(16, 1);
    // Bob's side becomes this thread's standard input, which the check requires.
    pipe_install_as_stdio(pipe.bobs_side);
    EXPECT_FALSE(cli_is_pipe_broken_or_is_etx_next_char(pipe.bobs_side));  // nothing waiting
    pipe_send(pipe.alices_side, "abc", 3);
    EXPECT_FALSE(cli_is_pipe_broken_or_is_etx_next_char(pipe.bobs_side));  // all consumed
    EXPECT_EQ(pipe_bytes_available(pipe.bobs_side), 0u);
    // Typed ahead of the Ctrl+C, and consumed with it in one check; what follows stays.
    pipe_send(pipe.alices_side, "a\x03z", 3);
    // The check consumes "a" and the ETX and then stops, so only "z" is left waiting.
    EXPECT_TRUE(cli_is_pipe_broken_or_is_etx_next_char(pipe.bobs_side));
    EXPECT_EQ(pipe_bytes_available(pipe.bobs_side), 1u);
    // Freeing Alice's side is what breaks Bob's pipe.
    pipe_free(pipe.alices_side);
    // Broken wins even with a character still waiting.
    EXPECT_TRUE(cli_is_pipe_broken_or_is_etx_next_char(pipe.bobs_side));
    // The broken state is tested before any read, so the "z" is still there.
    EXPECT_EQ(pipe_bytes_available(pipe.bobs_side), 1u);
    // The stdio callbacks still point at Bob's side and are cleared before it is freed.
    quor_thread_set_stdout_callback(nullptr, nullptr);
    quor_thread_set_stdin_callback(nullptr, nullptr);
    pipe_free(pipe.bobs_side);
  });
  cli_test::RunToEnd();
}

}  // namespace

/*
 * Tests for the general commands. Each boots the simulated system, opens a ShellSession on a
 * registry holding the six commands, types on the simulated terminal and checks the text that
 * comes back. One-shot commands are checked by the text between the echoed line and the next
 * prompt. The parameterized stop test times how long top and log take to end after Ctrl+C or a
 * hangup.
 */
#include "cli_commands_common/cli_commands.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "cli_test_support.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_log.h"

namespace {

using cli_test::ShellSession;

// The prompt printed after each command; it begins with the line break that uptime's output lacks.
const std::string kPrompt = "\r\n917>: ";

CliRegistry* CommonCommands() {
  CliRegistry* registry = cli_registry_alloc();
  cli_test::AddCommand(registry, "echo", cli_command_echo);
  cli_test::AddCommand(registry, "log", cli_command_log);
  cli_test::AddCommand(registry, "uptime", cli_command_uptime);
  cli_test::AddCommand(registry, "top", cli_command_top);
  cli_test::AddCommand(registry, "free", cli_command_free);
  cli_test::AddCommand(registry, "free_blocks", cli_command_free_blocks);
  return registry;
}

// What the command printed: between the echoed line and the next prompt.
std::string Output(const std::string& line, const std::string& terminal) {
  // Checks that the terminal text starts with the echoed line and ends with the prompt, then
  // returns what lies between. For example, "echo hi\r\nhi\r\n" plus the prompt yields "hi\r\n".
  const std::string head = line + "\r\n";
  EXPECT_EQ(terminal.rfind(head, 0), 0u) << terminal;
  EXPECT_GE(terminal.size(), head.size() + kPrompt.size()) << terminal;
  EXPECT_EQ(terminal.substr(terminal.size() - kPrompt.size()), kPrompt) << terminal;
  return terminal.substr(head.size(), terminal.size() - head.size() - kPrompt.size());
}

// Thirty ticks is enough for a command that prints once and returns.
std::string RunLine(ShellSession& session, const std::string& line, uint32_t ticks = 30) {
  return Output(line, session.terminal().Enter(line + "\r", ticks));
}

TEST(CliCommandEchoTest, PrintsTheArgumentsAsReceived) {
  cli_test::Boot([] {
    ShellSession session(CommonCommands());
    // Empty arguments print only the line break, and inner spaces are kept as typed.
    EXPECT_EQ(RunLine(session, "echo"), "\r\n");
    EXPECT_EQ(RunLine(session, "echo hello   world"), "hello   world\r\n");
  });
  cli_test::RunToEnd();
}

TEST(CliCommandUptimeTest, ShowsDaysHoursMinutesAndSeconds) {
  cli_test::Boot([] {
    // 1 day, 2 h, 3 min, 4 s and a bit.
    quor_delay_tick(((24 + 2) * 3600 + 3 * 60 + 4) * 1000 + 100 - quor_get_tick());
    ShellSession session(CommonCommands());
    EXPECT_EQ(RunLine(session, "uptime"), "Uptime: 01d 02h 03m 04s");
  });
  // The run limit of two simulated days leaves room for the delay.
  cli_test::RunToEnd(2 * 24 * 3600 * sim::kSec);
}

TEST(CliCommandTopTest, ZeroPrintsOneSnapshotWithoutMovingTheCursorHome) {
  cli_test::Boot([] {
    ShellSession session(CommonCommands());
    // An interval of 0 prints a single snapshot with no cursor-home sequence. The uptime is still
    // 0h0m0s this close to boot.
    const std::string output = RunLine(session, "top 0");
    const std::regex snapshot(
        "Threads: [0-9]+, ISR Time: [0-9]+\\.[0-9]{2}%, Uptime: 0h0m0s\033\\[0K\r\n"
        "Heap: total [0-9]+, free [0-9]+, minimum [0-9]+, max block [0-9]+\033\\[0K\r\n\033\\[0K\r\n"
        "AppID {13}Name {17}State {7}Prio  Stack start  Stack  Stack Min    Heap  %CPU\033\\[0K\r\n"
        "(.{17} .{20} .{10} [ 0-9]{5}   0x[0-9a-f]{8} [ 0-9]{6} [ 0-9]{10} [ 0-9]{7} [ .0-9]{5}"
        "\033\\[0K\r\n)+"
        "\033\\[0J");
    EXPECT_TRUE(std::regex_match(output, snapshot)) << output;
    // The command's own thread is in the table, named after it, and is the one running.
    EXPECT_NE(output.find(" top                  Running "), std::string::npos) << output;
    EXPECT_NE(output.find(" CliShell "), std::string::npos) << output;
  });
  cli_test::RunToEnd();
}

TEST(CliCommandTopTest, RefreshesFromTheTopLeftUntilCtrlC) {
  cli_test::Boot([] {
    ShellSession session(CommonCommands());
    cli_test::Terminal& terminal = session.terminal();
    terminal.Type("top 100\r");
    const std::string output = terminal.Read(250);
    // The first snapshot is homed, right after the echoed command line.
    EXPECT_EQ(output.rfind("top 100\r\n\033[1;1HThreads: ", 0), 0u) << output;
    size_t refreshes = 0;
    for (size_t at = output.find("\033[1;1H"); at != std::string::npos;
         at = output.find("\033[1;1H", at + 1)) {
      ++refreshes;
    }
    // A 250-tick read window with a 100-tick interval sees exactly three snapshots.
    EXPECT_EQ(refreshes, 3u);  // at 0, 100 and 200 ms
    terminal.Type("\x03");
    const std::string rest = terminal.Read(100);
    EXPECT_EQ(rest.substr(rest.size() - kPrompt.size()), kPrompt) << rest;
  });
  cli_test::RunToEnd();
}

// Every command that waits notices Ctrl+C and a lost terminal within 100 ms, whatever its
// interval and whatever was typed ahead of the Ctrl+C.
struct StopCase {
  const char* name;
  const char* line;
  size_t typed_ahead;  // bytes typed before the Ctrl+C (a paste into a running command)
  bool hangup;         // the terminal goes away instead of typing Ctrl+C
};

class CliCommandStopTest : public testing::TestWithParam<StopCase> {};

TEST_P(CliCommandStopTest, StopsWithinOneHundredMilliseconds) {
  // These are static because the lambda passed to Boot captures nothing. This is how the case gets
  // in and the elapsed time gets out.
  static StopCase param;
  static uint32_t elapsed = 0;
  param = GetParam();
  cli_test::Boot([] {
    ShellSession session(CommonCommands());
    cli_test::Terminal& terminal = session.terminal();
    terminal.Type(std::string(param.line) + "\r");
    // Lets the command settle into its waiting loop first; with top 15000 it sits in its first
    // interval.
    terminal.Read(550);
    // These bytes sit in the pipe ahead of the Ctrl+C, and the command must still notice the
    // Ctrl+C behind them.
    if (param.typed_ahead > 0) terminal.Type(std::string(param.typed_ahead, 'x'));
    const uint32_t start = quor_get_tick();
    if (param.hangup) {
      session.Hangup();
      session.Join();
      // On hangup the time measured is until the shell thread has ended.
      elapsed = quor_get_tick() - start;
      return;
    }
    terminal.Type("\x03");
    std::string rest;
    // Reads one tick at a time until the prompt appears, with a 100,000-tick cap so a hung command
    // cannot loop forever.
    while (rest.find(kPrompt) == std::string::npos && quor_get_tick() - start < 100000) {
      rest += terminal.Read(1);
    }
    elapsed = quor_get_tick() - start;
    EXPECT_EQ(rest.substr(rest.size() - kPrompt.size()), kPrompt);
  });
  cli_test::RunToEnd(200 * sim::kSec);
  // A 100-tick poll plus one tick of read granularity.
  EXPECT_LE(elapsed, 101u) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CliCommandStopTest,
    testing::Values(StopCase{"TopLongInterval", "top 15000", 0, false},
                    StopCase{"TopLongestInterval", "top 2147483647", 0, false},
                    StopCase{"TopLongIntervalHangup", "top 15000", 0, true},
                    StopCase{"TopAfterAPaste", "top 15000", 900, false},
                    StopCase{"LogAfterAPaste", "log", 900, false},
                    StopCase{"LogHangup", "log", 0, true}),
    [](const auto& info) { return info.param.name; });

TEST(CliCommandFreeTest, ListsHeapAndPoolFigures) {
  cli_test::Boot([] {
    ShellSession session(CommonCommands());
    const std::string output = RunLine(session, "free");
    const std::regex figures(
        "Free heap size: [0-9]+\r\nTotal heap size: 204956\r\nMinimum heap size: [0-9]+\r\n"
        "Maximum heap block: [0-9]+\r\nPool free: [0-9]+\r\nMaximum pool block: [0-9]+\r\n");
    EXPECT_TRUE(std::regex_match(output, figures)) << output;
  });
  cli_test::RunToEnd();
}

TEST(CliCommandFreeBlocksTest, ListsEveryFreeBlock) {
  cli_test::Boot([] {
    ShellSession session(CommonCommands());
    const std::string output = RunLine(session, "free_blocks");
    // Each line holds "A", an eight-digit uppercase hex address, "S" and a decimal size.
    EXPECT_TRUE(std::regex_match(output, std::regex("(A [0-9A-F]{8} S [0-9]+\r\n)+"))) << output;
  });
  cli_test::RunToEnd();
}

// The command's "\r" lines plus the "\n" that printf adds.
const std::string kLevelHelp =
    "<log> — start logging using the current level from the system settings\r\n"
    "<log error> — only critical errors and other important messages\r\n"
    "<log warn> — non-critical errors and warnings including <log error>\r\n"
    "<log info> — non-critical information including <log warn>\r\n"
    "<log default> — the default system log level (equivalent to <log info>)\r\n"
    "<log debug> — debug information including <log info> (may impact system performance)\r\n"
    "<log trace> — system traces including <log debug> (may impact system performance)\r\n";

TEST(CliCommandLogTest, AnUnknownLevelListsTheLevelsAndReturns) {
  cli_test::Boot([] {
    ShellSession session(CommonCommands());
    EXPECT_EQ(RunLine(session, "log ?"), kLevelHelp);
    // A failed parse returns before any level is set, so the default info level stays.
    EXPECT_EQ(quor_log_get_level(), QuorLogLevelInfo);
  });
  cli_test::RunToEnd();
}

const std::string kLogIntro =
    "Use <log ?> to list available log levels\r\nPress CTRL+C to stop...\r\n";

TEST(CliCommandLogTest, StreamsAtTheGivenLevelUntilCtrlCThenRestoresTheLevel) {
  cli_test::Boot([] {
    ShellSession session(CommonCommands());
    cli_test::Terminal& terminal = session.terminal();
    EXPECT_EQ(terminal.Enter("log debug\r"),
              "log debug\r\nCurrent log level: debug\r\n" + kLogIntro);
    EXPECT_EQ(quor_log_get_level(), QuorLogLevelDebug);
    QUOR_LOG_D("Probe", "fine detail");
    const std::string streamed = terminal.Read();
    // The log handler forwards the formatted line, colour reset included.
    EXPECT_NE(streamed.find("[D][Probe] \033[0mfine detail\r\n"), std::string::npos) << streamed;

    terminal.Type("\x03");
    const uint32_t start = quor_get_tick();
    std::string rest = terminal.Read(1);
    while (rest.find(kPrompt) == std::string::npos && quor_get_tick() - start < 1000) {
      rest += terminal.Read(1);
    }
    // After Ctrl+C nothing but the prompt arrives.
    EXPECT_EQ(rest, kPrompt);
    EXPECT_LE(quor_get_tick() - start, 101u);  // within one poll
    // The level set by the argument is undone on exit.
    EXPECT_EQ(quor_log_get_level(), QuorLogLevelInfo);
    QUOR_LOG_I("Probe", "after the command");
    // The handler was removed, so later log lines no longer reach the terminal.
    EXPECT_EQ(terminal.Read(), "");
  });
  cli_test::RunToEnd();
}

TEST(CliCommandLogTest, WithoutALevelStreamsAtTheCurrentOneUntilTheTerminalHangsUp) {
  cli_test::Boot([] {
    ShellSession session(CommonCommands());
    cli_test::Terminal& terminal = session.terminal();
    EXPECT_EQ(terminal.Enter("log\r"), "log\r\nCurrent log level: info\r\n" + kLogIntro);
    QUOR_LOG_D("Probe", "too fine");
    QUOR_LOG_W("Probe", "careful");
    const std::string streamed = terminal.Read();
    // At the info level, debug lines are filtered out before they reach the handler.
    EXPECT_EQ(streamed.find("too fine"), std::string::npos) << streamed;
    EXPECT_NE(streamed.find("[W][Probe] \033[0mcareful\r\n"), std::string::npos) << streamed;
    session.Hangup();
    session.Join();  // the command saw the broken pipe, and the shell ended
    // Logging after the command has ended must not reach its freed sink.
    QUOR_LOG_W("Probe", "nobody listens");
  });
  cli_test::RunToEnd();
}

}  // namespace

/*
 * Drives the netstat command through a shell session: options that print only the usage, the empty
 * table of a fresh stack, the sixteen pools of -s, and continuous mode refreshing each second
 * until Ctrl-C or a hang-up. Each test boots, starts the network stack first because the command
 * needs it, then runs to the end.
 */
#include "network/netstat_cli.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "cli_test_support.h"
#include "network/network.h"

namespace {

using cli_test::ShellSession;

// The shell prompt that follows each command's output; RunLine cuts it off.
const std::string kPrompt = "\r\n917>: ";
const std::string kUsage =
    "Usage: netstat [options]\r\n"
    "Print network stack state.\r\n"
    "Options:\r\n"
    "  -c, --continuous    Continuous output mode (refresh every 1s)\r\n"
    "  -s, --stats         Show lwIP buffer statistics\r\n"
    "  -h, --help          Show this help message\r\n";
// The column widths of the format strings: the protocol and queue columns padded to six
// characters, the addresses to twenty-two.
const std::string kTableHeader =
    "Proto  Recv-Q Send-Q Local Address          Foreign Address        State\033[0K\r\n";
const std::string kPoolHeader =
    "Pool                   Used  Total Watermark Errors  %Util\033[0K\r\n";

CliRegistry* Commands() {
  CliRegistry* registry = cli_registry_alloc();
  cli_test::AddCommand(registry, "netstat", netstat_cli_command);
  return registry;
}

// What the command printed: between the echoed line and the next prompt.
std::string RunLine(ShellSession& session, const std::string& line) {
  // Types the line and returns what the terminal shows within a wait of 50.
  const std::string terminal = session.terminal().Enter(line + "\r", 50);
  const std::string head = line + "\r\n";
  // rfind(head, 0) == 0 is a prefix test: the output starts with the echoed line.
  EXPECT_EQ(terminal.rfind(head, 0), 0u) << terminal;
  EXPECT_GE(terminal.size(), head.size() + kPrompt.size()) << terminal;
  // Without this guard, the substr below would start past the end of a short output.
  if (terminal.size() < head.size() + kPrompt.size()) return terminal;
  EXPECT_EQ(terminal.substr(terminal.size() - kPrompt.size()), kPrompt) << terminal;
  return terminal.substr(head.size(), terminal.size() - head.size() - kPrompt.size());
}

size_t Count(const std::string& text, const std::string& piece) {
  size_t count = 0;
  // The next search starts one character after a match, so overlapping matches are counted too.
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++count;
  }
  return count;
}

TEST(NetstatTest, OptionsThatPrintOnlyTheUsage) {
  cli_test::Boot([] {
    network_on_system_start();
    ShellSession session(Commands());
    EXPECT_EQ(RunLine(session, "netstat -h"), kUsage);
    // --help comes first, so -s is never looked at.
    EXPECT_EQ(RunLine(session, "netstat --help -s"), kUsage);
    // An unknown word stops the parsing: nothing after it runs, -c included.
    EXPECT_EQ(RunLine(session, "netstat -s --bogus -c"), "Unknown argument: --bogus\r\n" + kUsage);
    EXPECT_EQ(RunLine(session, "netstat x"), "Unknown argument: x\r\n" + kUsage);
  });
  cli_test::RunToEnd();
}

// A fresh stack has no TCP or UDP blocks, so only the header is printed.
TEST(NetstatTest, AFreshStackHasAnEmptyTable) {
  cli_test::Boot([] {
    network_on_system_start();
    ShellSession session(Commands());
    EXPECT_EQ(RunLine(session, "netstat"), kTableHeader);
  });
  cli_test::RunToEnd();
}

TEST(NetstatTest, StatsListSixteenPoolsByName) {
  cli_test::Boot([] {
    network_on_system_start();
    ShellSession session(Commands());
    for (const char* line : {"netstat -s", "netstat --stats"}) {
      const std::string output = RunLine(session, line);
      ASSERT_EQ(output.rfind(kPoolHeader, 0), 0u) << output;
      // Exactly sixteen rows, the pool count the command's static_assert requires.
      const std::regex rows("([A-Z_/0-9]+ +[0-9]+ +[0-9]+ +[0-9]+ +[0-9]+ +[0-9]+\033\\[0K\r\n){16}");
      EXPECT_TRUE(std::regex_match(output.substr(kPoolHeader.size()), rows)) << output;
      // The stack's own start-up has taken timeouts, which the pool shows.
      EXPECT_TRUE(std::regex_search(output, std::regex("\nSYS_TIMEOUT +[1-9]"))) << output;
      EXPECT_NE(output.find("\nPBUF_POOL "), std::string::npos) << output;
      EXPECT_NE(output.find("\nTCP_PCB_LISTEN "), std::string::npos) << output;
    }
  });
  cli_test::RunToEnd();
}

TEST(NetstatTest, ContinuousStatsRefreshEverySecondUntilCtrlC) {
  cli_test::Boot([] {
    network_on_system_start();
    ShellSession session(Commands());
    cli_test::Terminal& terminal = session.terminal();
    terminal.Type("netstat -c -s\r");
    // Refreshes at 0, 1 and 2 s fall inside 2500, so three refreshes are expected.
    const std::string output = terminal.Read(2500);
    EXPECT_EQ(output.rfind("netstat -c -s\r\n\033[1;1H" + kPoolHeader, 0), 0u) << output;
    EXPECT_EQ(Count(output, "\033[1;1H"), 3u) << output;  // at 0, 1 and 2 s
    EXPECT_EQ(Count(output, kPoolHeader), 3u) << output;
    EXPECT_EQ(Count(output, "\033[0J"), 3u) << output;
    // Ctrl-C in the middle of a wait ends the command within a tenth of a second.
    terminal.Type("\x03");
    // 110 covers one 100 ms stop check and a little more.
    const std::string rest = terminal.Read(110);
    ASSERT_GE(rest.size(), kPrompt.size()) << rest;
    EXPECT_EQ(rest.substr(rest.size() - kPrompt.size()), kPrompt) << rest;
    EXPECT_EQ(Count(rest, "\033[1;1H"), 0u) << rest;
  });
  cli_test::RunToEnd();
}

TEST(NetstatTest, ContinuousTableStopsWhenTheTerminalHangsUp) {
  cli_test::Boot([] {
    network_on_system_start();
    ShellSession session(Commands());
    cli_test::Terminal& terminal = session.terminal();
    terminal.Type("netstat --continuous\r");
    // Within 1500, refreshes at 0 and 1 s give two cursor-home codes.
    const std::string output = terminal.Read(1500);
    EXPECT_EQ(output.rfind("netstat --continuous\r\n\033[1;1H" + kTableHeader + "\033[0J", 0), 0u)
        << output;
    EXPECT_EQ(Count(output, "\033[1;1H"), 2u) << output;
    // The command sees the broken pipe and ends, and with it the shell: the join returns.
    session.Hangup();
    session.Join();
  });
  cli_test::RunToEnd();
}

}  // namespace

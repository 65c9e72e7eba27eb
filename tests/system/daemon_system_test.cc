// The link daemon between talovar-sim and several talovar-host commands, each a process of its
// own: one link to the device, channels shared out, released when a command ends or dies.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "child_process.h"

namespace {

using Process = system_test::ChildProcess;

class DaemonTest : public testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/talovar-daemon-XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
    // Commands find the daemon under TMPDIR; so does the daemon its default socket.
    const char* before = std::getenv("TMPDIR");
    if (before != nullptr) tmpdir_before_ = before;
    ::setenv("TMPDIR", dir_.c_str(), 1);

    sim_ = system_test::start_child(
        TALOVAR_SIM_PATH,
        {"--intercom", "unix:" + (dir_ / "sock").string(), "--once", "--log", (dir_ / "log").string()},
        STDERR_FILENO);
    const std::string listening = sim_.line_starting("talovar-sim: intercom on ");
    ASSERT_FALSE(listening.empty()) << "talovar-sim ended without listening";
    daemon_ = system_test::start_child(TALOVAR_HOST_PATH,
                                       {"daemon", "--connect", "unix:" + (dir_ / "sock").string()},
                                       STDERR_FILENO);
    ASSERT_NE(daemon_.line_starting("talovar-host daemon: serving"), "")
        << "the daemon did not start";
    ASSERT_TRUE(std::filesystem::exists(dir_ / "talovar-917-daemon.sock"));
  }

  void TearDown() override {
    daemon_.stop();
    sim_.stop();
    if (tmpdir_before_.empty()) {
      ::unsetenv("TMPDIR");
    } else {
      ::setenv("TMPDIR", tmpdir_before_.c_str(), 1);
    }
    std::filesystem::remove_all(dir_);
  }

  // A command through the daemon (no --connect); what it printed on `capture`, and its status.
  std::pair<int, std::string> command(const std::vector<std::string>& args, int capture = STDOUT_FILENO) {
    Process host = system_test::start_child(TALOVAR_HOST_PATH, args, capture);
    std::string printed = host.read_all();
    return {host.wait_for_exit(), printed};
  }

  // Stops the daemon as ./run does; it ends the link, so the simulator (--once) ends too.
  void stop_daemon() {
    ::kill(daemon_.pid, SIGTERM);
    EXPECT_EQ(daemon_.wait_for_exit(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "talovar-917-daemon.sock"));
    EXPECT_EQ(sim_.wait_for_exit(), 0);
  }

  std::string log() const {
    std::ifstream file(dir_ / "log");
    return std::string(std::istreambuf_iterator<char>(file), {});
  }

  static size_t count(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
  }

  std::filesystem::path dir_;
  std::string tmpdir_before_;
  Process sim_;
  Process daemon_;
};

const char* const kScanJson =
    R"({"access_points":[{"rssi":-48,"security":"wpa2","ssid":"Workshop"},)"
    R"({"rssi":-61,"security":"open","ssid":"Talovar Guest"},)"
    R"({"rssi":-74,"security":"wpa3","ssid":"Attic"}],"status":"ok"})"
    "\n";

TEST_F(DaemonTest, AShellAndWifiCommandsRunSideBySideAndABusyChannelIsRefused) {
  Process shell = system_test::start_child_with_input(TALOVAR_HOST_PATH, {"shell"}, STDOUT_FILENO);
  shell.type("echo one\r");
  EXPECT_EQ(shell.line_starting("one"), "one");

  EXPECT_EQ(command({"wifi", "scan", "--json"}), std::make_pair(0, std::string(kScanJson)));
  const auto [joined, joined_text] = command({"wifi", "connect", "Workshop", "--passphrase", "correct horse"});
  EXPECT_EQ(joined, 0) << joined_text;
  EXPECT_NE(joined_text.find("state    connected\nbssid    a0:b1:c2:00:00:01\n"), std::string::npos)
      << joined_text;
  // A later command learns the state from the report the daemon kept.
  EXPECT_EQ(command({"wifi", "status", "--json"}).second.substr(0, 39),
            R"({"bssid":"a0:b1:c2:00:00:01","channel":)");

  const auto [refused, said] = command({"run", "echo two"}, STDERR_FILENO);
  EXPECT_EQ(refused, 1);
  EXPECT_NE(said.find("channel Cli is in use by another client"), std::string::npos) << said;

  // The shell never noticed; netstat shows the stack the connect brought up.
  shell.type("echo three\r");
  EXPECT_EQ(shell.line_starting("three"), "three");
  shell.type("netstat -s\r");
  EXPECT_NE(shell.line_starting("MLD6_GROUP"), "");
  shell.end_input();
  EXPECT_EQ(shell.wait_for_exit(), 0);
  // Its channel is free again.
  EXPECT_EQ(command({"run", "echo four"}), std::make_pair(0, std::string("four\n")));
  stop_daemon();
}

TEST_F(DaemonTest, ACommandThatDiesReleasesItsChannelAndTheDeviceClosesItsShell) {
  Process shell = system_test::start_child_with_input(TALOVAR_HOST_PATH, {"shell"}, STDOUT_FILENO);
  shell.type("echo alive\r");
  ASSERT_EQ(shell.line_starting("alive"), "alive");
  ::kill(shell.pid, SIGKILL);
  shell.wait_for_exit();
  EXPECT_EQ(command({"run", "echo after"}), std::make_pair(0, std::string("after\n")));
  stop_daemon();
  // The dead shell's session was closed on the device, then the run's own.
  EXPECT_EQ(count(log(), "ProtocolDisconnect"), 2u) << log();
}

// The report comes once, at link start, long before anyone asks: the daemon keeps it for each.
TEST_F(DaemonTest, EveryInfoCommandGetsTheReportTheDeviceSentAtLinkStart) {
  const auto [first, report] = command({"info", "--json"});
  EXPECT_EQ(first, 0) << report;
  ASSERT_FALSE(report.empty());
  EXPECT_EQ(report.front(), '{') << report;
  EXPECT_EQ(command({"info", "--json"}), std::make_pair(0, report));
  stop_daemon();
}

TEST_F(DaemonTest, ASecondDaemonOnTheSameSocketRefusesToStart) {
  const auto [status, said] = command({"daemon", "--connect", "unix:" + (dir_ / "other").string()},
                                      STDERR_FILENO);
  EXPECT_EQ(status, 1);
  EXPECT_NE(said.find("already answers"), std::string::npos) << said;
  stop_daemon();
}

}  // namespace

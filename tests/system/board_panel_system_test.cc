// talovar-host board in a pseudo-terminal, against talovar-sim's control socket: what a person
// sees, and the terminal given back on every way out.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "child_process.h"

namespace {

using namespace std::chrono_literals;

// Nothing here waits for time to pass; these only bound a broken build.
constexpr auto kGenerous = 20s;

// The panel's leaving sequence ends with the return from the alternate screen.
constexpr const char kLeftScreen[] = "\033[?1049l";

class BoardPanelTest : public testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/talovar-board-XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
    control_ = "unix:" + (dir_ / "control").string();
    sim_ = system_test::start_child(
        TALOVAR_SIM_PATH, {"--realtime", "--control", control_, "--log", (dir_ / "log").string()},
        STDERR_FILENO);
    const auto deadline = std::chrono::steady_clock::now() + kGenerous;
    while (!std::filesystem::exists(dir_ / "control") && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(std::filesystem::exists(dir_ / "control"));
  }

  void TearDown() override {
    if (panel_ > 0) {
      ::kill(panel_, SIGKILL);
      ::waitpid(panel_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    sim_.stop();
    std::filesystem::remove_all(dir_);
  }

  // Starts the panel on a fresh pseudo-terminal in its ordinary (cooked) mode.
  void StartPanel() {
    screen_.clear();
    panel_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    ASSERT_GE(panel_, 0);
    if (panel_ == 0) {
      ::execl(TALOVAR_HOST_PATH, TALOVAR_HOST_PATH, "board", "--control", control_.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }

  // Reads the panel's output until `text` has appeared (true) or the panel ended (false).
  bool Await(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kGenerous;
    while (screen_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd fd = {master_, POLLIN, 0};
      if (::poll(&fd, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) return false;
      screen_.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }

  void Type(const std::string& keys) {
    ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // The panel's exit status once it ended, with its last output read.
  int AwaitExit() {
    Await("\x01never");  // drains until the panel closes its side
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + kGenerous;
    while (::waitpid(panel_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) return -1;
      std::this_thread::sleep_for(10ms);
    }
    panel_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // The pseudo-terminal is back in the mode it had: line editing and echo on.
  void ExpectTerminalRestored() {
    termios mode{};
    ASSERT_EQ(::tcgetattr(master_, &mode), 0);
    EXPECT_NE(mode.c_lflag & ICANON, 0u);
    EXPECT_NE(mode.c_lflag & ECHO, 0u);
    const size_t left = screen_.rfind(kLeftScreen);
    EXPECT_NE(left, std::string::npos) << "the panel never left the alternate screen";
    EXPECT_EQ(screen_.find("\033[?1049h", left == std::string::npos ? 0 : left),
              std::string::npos);
  }

  std::filesystem::path dir_;
  std::string control_;
  system_test::ChildProcess sim_;
  pid_t panel_ = -1;
  int master_ = -1;
  std::string screen_;
};

TEST_F(BoardPanelTest, ShowsTheLedAndPressesButtonsOnTheBoard) {
  StartPanel();
  ASSERT_TRUE(Await("LED #000000")) << screen_;
  Type("O");
  ASSERT_TRUE(Await("press ok")) << screen_;
  Type("4");
  ASSERT_TRUE(Await("switch apps")) << screen_;
  Type("\033[C");
  ASSERT_TRUE(Await("encoder +1")) << screen_;
  Type("O");
  ASSERT_TRUE(Await("release ok")) << screen_;
  Type("q");
  EXPECT_EQ(AwaitExit(), 0);
  ExpectTerminalRestored();
}

struct WayOut {
  const char* what;
  const char* keys;  // typed, or null
  int signal;        // sent, or 0
  int status;
};

TEST_F(BoardPanelTest, TheTerminalIsRestoredOnEveryWayOut) {
  const WayOut ways[] = {
      {"q", "q", 0, 0},          {"Esc", "\033", 0, 0},       {"Ctrl-C", "\x03", 0, 0},
      {"SIGTERM", nullptr, SIGTERM, 0}, {"SIGHUP", nullptr, SIGHUP, 0},
  };
  for (const WayOut& way : ways) {
    SCOPED_TRACE(way.what);
    StartPanel();
    ASSERT_TRUE(Await("LED #")) << screen_;
    if (way.keys != nullptr) Type(way.keys);
    if (way.signal != 0) ::kill(panel_, way.signal);
    EXPECT_EQ(AwaitExit(), way.status);
    ExpectTerminalRestored();
    ::close(master_);
    master_ = -1;
  }
}

TEST_F(BoardPanelTest, TheSimulatorGoingAwayEndsThePanelWithTheTerminalRestored) {
  StartPanel();
  ASSERT_TRUE(Await("LED #")) << screen_;
  sim_.stop();
  EXPECT_EQ(AwaitExit(), 1);
  ExpectTerminalRestored();
}

TEST_F(BoardPanelTest, NoSimulatorIsSaidPlainlyWithoutTakingTheScreen) {
  control_ = "unix:" + (dir_ / "nothing").string();
  StartPanel();
  EXPECT_EQ(AwaitExit(), 1);
  EXPECT_NE(screen_.find("talovar-host: control socket"), std::string::npos) << screen_;
  EXPECT_EQ(screen_.find("\033[?1049h"), std::string::npos);
}

}  // namespace

// talovar-host against talovar-sim, each a process of its own, over the simulator's intercom
// port on a Unix socket: what a person or a script sees.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Budgets only for a broken build: nothing below waits for a time to pass.
constexpr auto kGenerous = 60s;

struct Process {
  pid_t pid = -1;
  FILE* out = nullptr;  // the child's standard output, or standard error (see start)

  // The exit status, or -1 when it did not end in time (it is then killed) or died by a signal.
  int wait_for_exit() {
    const auto deadline = std::chrono::steady_clock::now() + kGenerous;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        pid = -1;
        return -1;
      }
      std::this_thread::sleep_for(10ms);
    }
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Ends a process a failed test left behind.
  void stop() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      pid = -1;
    }
    if (out != nullptr) std::fclose(out);
    out = nullptr;
  }

  std::string read_all() {
    std::string text;
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, out)) > 0) text.append(buffer, n);
    return text;
  }

  // The first line that starts with `prefix`, or empty when the output ended first.
  std::string line_starting(const std::string& prefix) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out) != nullptr) {
      std::string line(buffer);
      if (line.rfind(prefix, 0) == 0) return line.substr(0, line.find_last_not_of("\r\n") + 1);
    }
    return {};
  }
};

// Runs `program` with `args`; `capture` (STDOUT_FILENO or STDERR_FILENO) comes back on a pipe.
Process start(const char* program, const std::vector<std::string>& args, int capture) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], capture);
    ::close(fds[0]);
    ::close(fds[1]);
    std::vector<std::string> copies = args;
    std::vector<char*> argv{const_cast<char*>(program)};
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(program, argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  return Process{pid, ::fdopen(fds[0], "r")};
}

class HostToolTest : public testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/talovar-host-tool-XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
  }
  void TearDown() override {
    sim_.stop();
    std::filesystem::remove_all(dir_);
  }

  // A simulator serving one connection on a Unix socket; returns the connect string.
  std::string start_simulator() {
    sim_ = start(TALOVAR_SIM_PATH,
                 {"--intercom", "unix:" + (dir_ / "sock").string(), "--once", "--log",
                  (dir_ / "log").string()},
                 STDERR_FILENO);
    const std::string prefix = "talovar-sim: intercom on ";
    const std::string listening = sim_.line_starting(prefix);
    EXPECT_FALSE(listening.empty()) << "talovar-sim ended without listening";
    return listening.substr(prefix.size());
  }

  std::filesystem::path dir_;
  Process sim_;
};

TEST_F(HostToolTest, RunPrintsTheCommandsOutput) {
  const std::string endpoint = start_simulator();
  ASSERT_FALSE(endpoint.empty());
  Process host = start(TALOVAR_HOST_PATH, {"run", "--connect", endpoint, "echo hello"},
                       STDOUT_FILENO);
  const std::string printed = host.read_all();
  EXPECT_EQ(host.wait_for_exit(), 0);
  EXPECT_EQ(printed, "hello\n");
  // The tool disconnected, so the simulator (--once) ends with its device.
  EXPECT_EQ(sim_.wait_for_exit(), 0);
}

TEST_F(HostToolTest, RunFailsWhenTheLinkFails) {
  const std::string endpoint = start_simulator();
  ASSERT_FALSE(endpoint.empty());
  // Another build's hash: the handshake cannot succeed, however long it is given.
  Process host = start(TALOVAR_HOST_PATH,
                       {"run", "--connect", endpoint, "--control-string", "notours!",
                        "--link-timeout", "2", "echo hello"},
                       STDERR_FILENO);
  const std::string said = host.read_all();
  EXPECT_EQ(host.wait_for_exit(), 1);
  EXPECT_NE(said.find("talovar-host: link failed: "), std::string::npos) << said;
  EXPECT_EQ(sim_.wait_for_exit(), 0);
}

TEST_F(HostToolTest, RunFailsWhenNothingListens) {
  Process host = start(TALOVAR_HOST_PATH,
                       {"run", "--connect", "unix:" + (dir_ / "nothing").string(), "echo hello"},
                       STDERR_FILENO);
  const std::string said = host.read_all();
  EXPECT_EQ(host.wait_for_exit(), 1);
  EXPECT_NE(said.find("talovar-host: "), std::string::npos) << said;
}

}  // namespace

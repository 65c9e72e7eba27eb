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

#include "child_process.h"

namespace {

using namespace std::chrono_literals;

using Process = system_test::ChildProcess;

Process start(const char* program, const std::vector<std::string>& args, int capture) {
  return system_test::start_child(program, args, capture);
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

// The simulator's intercom port from the outside: talovar-sim as a separate process, the host
// library's Session connecting over TCP as a host program would.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "child_process.h"
#include "host/session.h"
#include "version/version.h"

namespace {

using namespace std::chrono_literals;
using talovar::host::FrameDirection;
using talovar::host::FrameEvent;

// Budgets only for a broken build: nothing below waits for a time to pass.
constexpr auto kGenerous = 60s;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// talovar-sim with its standard error on a pipe.
system_test::ChildProcess start_simulator(const std::vector<std::string>& args) {
  return system_test::start_child(TALOVAR_SIM_PATH, args, STDERR_FILENO);
}

TEST(IntercomPortTest, SessionOverTcpReachesTheDeviceAndTheSimulatorEndsWithIt) {
  char dir_template[] = "/tmp/talovar-intercom-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::filesystem::path dir = dir_template;
  system_test::ChildProcess sim = start_simulator({"--intercom", "tcp:127.0.0.1:0", "--once", "--log",
                                   (dir / "log").string(), "--trace", (dir / "trace").string(),
                                   "--state", (dir / "state").string()});
  const std::string prefix = "talovar-sim: intercom on ";
  const std::string listening = sim.line_starting(prefix);
  ASSERT_FALSE(listening.empty()) << "talovar-sim ended without listening";
  const std::string endpoint = listening.substr(prefix.size());

  talovar::host::LinkConfig config;
  config.control_string = version_get_githash(nullptr);
  config.sync_budget = std::chrono::duration_cast<std::chrono::nanoseconds>(kGenerous).count();
  auto session = talovar::host::open_session(endpoint, config);
  ASSERT_TRUE(session) << session.error();

  std::mutex mutex;
  std::condition_variable changed;
  bool device_heartbeat = false;
  (*session)->set_frame_observer([&](const FrameEvent& event) {
    if (event.direction != FrameDirection::FromDevice || event.summary != "Heartbeat") return;
    std::lock_guard lock(mutex);
    device_heartbeat = true;
    changed.notify_all();
  });
  const auto status = (*session)->connect();
  ASSERT_TRUE(status.ok()) << status.describe();
  {
    // The device sends its first heartbeat as soon as the link is up.
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, kGenerous, [&] { return device_heartbeat; }));
  }
  // The first heartbeat may come before the start-up's last services have started; the session's
  // end stops the simulator, so let the log reach its "Startup complete" first.
  for (auto waited = 0ms; waited < kGenerous && read_file(dir / "log").find("Startup complete") == std::string::npos;
       waited += 10ms) {
    std::this_thread::sleep_for(10ms);
  }
  (*session)->close();

  EXPECT_EQ(sim.wait_for_exit(), 0);
  const std::string trace = read_file(dir / "trace");
  EXPECT_NE(trace.find(" from-device Meta(11) size 2 check ok: Heartbeat\n"), std::string::npos)
      << trace;
  EXPECT_NE(trace.find(" to-device Meta(11) size 2 check ok: Heartbeat\n"), std::string::npos)
      << trace;
  const std::string log = read_file(dir / "log");
  EXPECT_NE(log.find("Startup complete"), std::string::npos) << log;
  EXPECT_EQ(log.find("[E]"), std::string::npos) << log;
  EXPECT_TRUE(std::filesystem::is_directory(dir / "state"));
  std::filesystem::remove_all(dir);
}

}  // namespace

// talovar-sim's command line as a person meets it: the options it lists, what it refuses and
// with which exit status.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"

namespace {

constexpr int kUsageError = 2;

struct Outcome {
  int status;
  std::string text;  // standard error and standard output, in that order
};

Outcome run_simulator(const std::vector<std::string>& args) {
  system_test::ChildProcess stderr_child = system_test::start_child(TALOVAR_SIM_PATH, args, STDERR_FILENO);
  Outcome outcome{0, stderr_child.read_all()};
  outcome.status = stderr_child.wait_for_exit();
  system_test::ChildProcess stdout_child = system_test::start_child(TALOVAR_SIM_PATH, args, STDOUT_FILENO);
  outcome.text += stdout_child.read_all();
  stdout_child.wait_for_exit();
  return outcome;
}

TEST(SimulatorCommandLineTest, HelpListsTheRunnersAndEveryModelsOptions) {
  const Outcome help = run_simulator({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* option : {"--run-for", "--seed", "--realtime", "--ratio", "--log", "--state",
                             "--control", "--intercom", "--once", "--trace", "--world"}) {
    EXPECT_NE(help.text.find(option), std::string::npos) << option << "\n" << help.text;
  }
}

struct RefusalCase {
  std::vector<std::string> args;
  const char* message;  // part of what is printed; empty: any
};

TEST(SimulatorCommandLineTest, EveryRefusedOptionEndsWithTheUsageStatusAndSaysWhy) {
  const RefusalCase cases[] = {
      {{"--run-for", "soon"}, "--run-for: not a duration: soon"},
      {{"--once"}, "--once and --trace need --intercom"},
      {{"--trace", "/tmp/never-written"}, "--once and --trace need --intercom"},
      {{"--control", "tcp:127.0.0.1:1"}, "--control: expected unix:PATH, got tcp:127.0.0.1:1"},
      {{"--intercom", "bogus"}, "--intercom: expected tcp:HOST:PORT, unix:PATH or pty"},
      // The simulator listens: a serial port is for the host to open.
      {{"--intercom", "/dev/ttyS0"}, "--intercom: expected tcp:HOST:PORT, unix:PATH or pty"},
      {{"--intercom", "tcp:127.0.0.1:65536"}, "--intercom: the port must be a number from 0"},
      {{"--state", "/proc/version/state"}, "--state: cannot create /proc/version/state"},
      {{"--log", "/proc/version/log"}, "cannot open log file /proc/version/log"},
      {{"--world", "/proc/version/none.json"}, "--world: cannot read /proc/version/none.json"},
      {{"--world", "/proc/version"}, "--world /proc/version: not valid JSON"},
      // Refused by the parser itself.
      {{"--ratio", "-1"}, "--ratio"},
      {{"--seed", "many"}, "--seed"},
      {{"--no-such-option"}, "--no-such-option"},
  };
  for (const RefusalCase& c : cases) {
    // A time limit, so that an option wrongly accepted ends the run instead of hanging it.
    std::vector<std::string> args = c.args;
    if (args.front() != "--run-for") args.insert(args.end(), {"--run-for", "1ms"});
    const Outcome outcome = run_simulator(args);
    SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : ""));
    EXPECT_EQ(outcome.status, kUsageError) << outcome.text;
    EXPECT_NE(outcome.text.find(c.message), std::string::npos) << outcome.text;
  }
}

TEST(SimulatorCommandLineTest, StateDirectoryIsCreatedBeforeTheDeviceRuns) {
  char dir_template[] = "/tmp/talovar-options-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::filesystem::path state = std::filesystem::path(dir_template) / "a" / "state";
  const Outcome run = run_simulator({"--run-for", "1ms", "--log", "/dev/null", "--state", state.string()});
  EXPECT_EQ(run.status, 0) << run.text;
  EXPECT_TRUE(std::filesystem::is_directory(state));
  std::filesystem::remove_all(dir_template);
}

}  // namespace

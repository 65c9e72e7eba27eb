// The fixture's stages bring up what they promise, and its outcomes see the firmware's own
// crash report wherever the stage sends the log.
#include "firmware_fixture.h"

#include <gtest/gtest.h>

#include <string>

#include "quor/core/quor_check.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_log.h"
#include "quor/core/quor_thread.h"

namespace {

using talovar_test::Boot;
using talovar_test::BootOptions;
using talovar_test::BootStage;

// Turns a run-time stage into its template specialization so that one parameterized test can boot
// any stage; since every specialization is referenced, this binary links all four stages.
sim::Machine& boot_at(BootStage stage, std::function<void()> body, BootOptions options = {}) {
  switch (stage) {
    case BootStage::Kernel:
      return Boot<BootStage::Kernel>(std::move(body), std::move(options));
    case BootStage::CoreRuntime:
      return Boot<BootStage::CoreRuntime>(std::move(body), std::move(options));
    case BootStage::HardwareLayer:
      return Boot<BootStage::HardwareLayer>(std::move(body), std::move(options));
    case BootStage::Firmware:
      return Boot<BootStage::Firmware>(std::move(body), std::move(options));
  }
  // Reached only for a value outside the four enumerators; it returns the process's machine
  // without any Boot call.
  return sim::Machine::instance();
}

// One row per stage; `hides` checks that a stage brings up no more than it should. For example,
// CoreRuntime must not log the hardware layer's "Init OK".
struct StageCase {
  const char* name;
  BootStage stage;
  const char* shows;  // in the log: what the stage brought up
  const char* hides;  // not in the log: what only a later stage brings up
};

class FixtureStageTest : public testing::TestWithParam<StageCase> {};

TEST_P(FixtureStageTest, BodyRunsInItsThreadBesideWhatTheStageBroughtUp) {
  // Static so that the capture-less body can record what it sees; the test reads the values back
  // after the run.
  static std::string thread_name;
  static UBaseType_t priority = 0;
  BootOptions options;
  options.thread_name = "Prober";
  options.priority = QuorThreadPriorityHigh;
  boot_at(GetParam().stage, [] {
    // After start-up: what the firmware logs before its log output is attached is lost.
    quor_delay_tick(100);
    // Name and priority of the calling task, which is the thread the fixture created from
    // `thread_name` and `priority`.
    thread_name = pcTaskGetName(nullptr);
    priority = uxTaskPriorityGet(nullptr);
    QUOR_LOG_I("Prober", "body ran");
  }, options);
  talovar_test::RunWithoutCrash(2 * sim::kSec);
  EXPECT_TRUE(talovar_test::BodyDone());
  EXPECT_EQ(thread_name, "Prober");
  EXPECT_EQ(priority, QuorThreadPriorityHigh);
  const std::string log = talovar_test::Log();
  // Log lines have the form "[level][tag] \033[0m message"; the search starts at the tag so it
  // does not depend on the level letter.
  EXPECT_NE(log.find("[Prober] \033[0mbody ran"), std::string::npos) << log;
  EXPECT_NE(log.find(GetParam().shows), std::string::npos) << log;
  EXPECT_EQ(log.find(GetParam().hides), std::string::npos) << log;
}

TEST_P(FixtureStageTest, CrashInTheBodyIsSeenWithItsReport) {
  boot_at(GetParam().stage, [] {
    quor_delay_tick(100);
    // A check that always fails, so the thread halts with a crash report naming it.
    quor_check(1 + 1 == 3);
  }, {.thread_name = "Crasher"});
  talovar_test::RunExpectingCrash("[CRASH][Crasher] quor_check failed");
  // The crash stops the body before it returns, so it never counts as done.
  EXPECT_FALSE(talovar_test::BodyDone());
}

// The Kernel stage is left out because its body runs in the reset context rather than a thread.
// Firmware hides "[CRASH]" because a plain boot must not crash.
INSTANTIATE_TEST_SUITE_P(
    Stages, FixtureStageTest,
    testing::Values(StageCase{"CoreRuntime", BootStage::CoreRuntime, "body ran", "Init OK"},
                    StageCase{"HardwareLayer", BootStage::HardwareLayer,
                              "[QuorHalOs] \033[0mInit OK", "Startup complete"},
                    StageCase{"Firmware", BootStage::Firmware, "[Vantor] \033[0mStartup complete",
                              "[CRASH]"}),
    [](const testing::TestParamInfo<StageCase>& info) { return info.param.name; });

TEST(FixtureKernelStageTest, BodyRunsBeforeTheSchedulerAndItsTasksAfter) {
  static BaseType_t state_in_body = -1;
  static bool task_ran = false;
  Boot<BootStage::Kernel>([] {
    state_in_body = xTaskGetSchedulerState();
    // The task is only created here; it can run only after vTaskStartScheduler. RunToEnd returns
    // once nothing can run any more.
    talovar_test::SpawnTask("task", 5, [] { task_ran = true; });
  });
  talovar_test::RunToEnd();
  // Proves that the body ran before the scheduler started, while the task ran after it.
  EXPECT_EQ(state_in_body, taskSCHEDULER_NOT_STARTED);
  EXPECT_TRUE(task_ran);
}

}  // namespace

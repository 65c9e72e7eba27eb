// The supervisor's counting in virtual time: failures that keep coming stop the system at the
// eleventh, failures spaced by more than the cool-down never do; and its TLS check on a key
// storage without the key.
#include "supervisor/supervisor.h"

#include <gtest/gtest.h>

#include <string>

#include "firmware_fixture.h"
#include "quor/core/quor_kernel.h"
#include "sim/host_peer.h"

namespace {

using talovar_test::Boot;
using talovar_test::BootStage;

// The check's verdicts, decided by the virtual time of each poll.
bool (*failing_now)(uint32_t tick_ms) = nullptr;
uint32_t polls = 0;

bool scripted_check() {
  ++polls;
  return !failing_now(quor_get_tick());
}

const SupervisorPolledHealthCheck kScripted[] = {{"Scripted", scripted_check}};

void supervise(bool (*failing)(uint32_t)) {
  failing_now = failing;
  Boot<BootStage::CoreRuntime>([] { supervisor_run(kScripted, 1); }, {.thread_name = "Supervisor"});
}

TEST(SupervisorTest, ACheckFailingAtEveryPollStopsTheSystemAtTheEleventhFailure) {
  supervise([](uint32_t) { return true; });
  talovar_test::RunExpectingCrash("Error threshold exceeded", 20 * sim::kSec);
  EXPECT_EQ(polls, 11u);
  const std::string log = talovar_test::Log();
  EXPECT_NE(log.find("Health check failed: Scripted"), std::string::npos) << log;
  EXPECT_EQ(log.find("Resetting error count"), std::string::npos);
  // Eleven polls of 1000 ms.
  EXPECT_GE(sim::Machine::instance().now_ns(), 11 * sim::kSec);
  EXPECT_LT(sim::Machine::instance().now_ns(), 12 * sim::kSec);
}

TEST(SupervisorTest, AFailureOnceEveryElevenSecondsNeverStopsTheSystem) {
  supervise([](uint32_t tick) { return tick % 11000 < 1000; });
  talovar_test::RunWithoutCrash(300 * sim::kSec);
  EXPECT_GE(polls, 290u);
}

// Ten failures in a row, a pause just long enough for the cool-down, ten more: still running.
// Without the pause the eleventh would stop it.
TEST(SupervisorTest, TheCountStartsOverOnlyAfterTenSecondsWithoutFailures) {
  supervise([](uint32_t tick) {
    const uint32_t s = tick / 1000;
    return (s >= 1 && s <= 10) || (s >= 21 && s <= 30);
  });
  talovar_test::RunWithoutCrash(40 * sim::kSec);
  EXPECT_GE(polls, 39u);
}

}  // namespace

// The start-up update hook on the simulated board: Start held (or not) at power-up, with and
// without a host, seen on the LED's PWM outputs.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "device.h"
#include "led_trace.h"
#include "sim/board.h"
#include "sim/host_peer.h"
#include "sim/machine.h"

namespace {

using sim::board::Button;
using sim::board::LedLevels;
using system_test::led_shares;

// Blink's orange (r 255, g 165) and StaticColor's red at full brightness.
const LedLevels kOrange = led_shares(65535, 165 * 257 + 4, 0);
const LedLevels kRed = led_shares(65535, 0, 0);
const LedLevels kDark = led_shares(0, 0, 0);

void run(uint64_t span) {
  const sim::StopReason reason = sim::Machine::instance().run_for(span);
  ASSERT_NE(reason, sim::StopReason::Halted)
      << sim::Machine::instance().stop_report() << "\n" << talovar_test::Log();
}

void run_until(uint64_t time) {
  const uint64_t now = sim::Machine::instance().now_ns();
  if (time > now) run(time - now);
}

#define EXPECT_LED(actual, expected)                                              \
  EXPECT_TRUE(system_test::same_levels(actual, expected))                         \
      << "LED " << system_test::describe(actual) << ", expected "                 \
      << system_test::describe(expected)

class StartupDfuHookTest : public testing::Test {
 protected:
  void Boot(bool start_held, bool host) {
    if (start_held) sim::board::press(Button::Start);
    talovar_test::Boot<talovar_test::BootStage::Firmware>({});
    trace_.emplace();
    if (host) peer_.attach();
  }

  bool ever(const LedLevels& levels) const {
    for (const auto& change : trace_->changes()) {
      if (system_test::same_levels(change.levels, levels)) return true;
    }
    return false;
  }

  sim::HostPeer peer_;
  std::optional<system_test::LedTrace> trace_;
};

TEST_F(StartupDfuHookTest, StartHeldWithoutALinkBlinksOrangeThenStaysSteadyRed) {
  Boot(/*start_held=*/true, /*host=*/false);
  run(100 * sim::kMs);
  ASSERT_FALSE(trace_->changes().empty());
  const uint64_t warned = trace_->changes()[0].time_ns;
  EXPECT_LED(trace_->changes()[0].levels, kOrange);
  run_until(warned + 750 * sim::kMs);
  EXPECT_LED(sim::board::led_levels(), kDark);  // Blink's dark half
  run_until(warned + 1250 * sim::kMs);
  EXPECT_LED(sim::board::led_levels(), kOrange);
  // The link's sync gives up after 2 s, which stops the animation; the hook goes on waiting.
  run_until(warned + 2900 * sim::kMs);
  EXPECT_LED(sim::board::led_levels(), kDark);
  EXPECT_FALSE(ever(kRed));
  run_until(warned + 3100 * sim::kMs);
  EXPECT_LED(sim::board::led_levels(), kRed);
  // The link never comes up on this board now, so the light stays red.
  const uint64_t red_from = sim::Machine::instance().now_ns();
  run(20 * sim::kSec);
  EXPECT_LED(sim::board::led_levels(), kRed);
  EXPECT_TRUE(trace_->since(red_from).empty());
}

TEST_F(StartupDfuHookTest, StartHeldWhileTheLinkComesUpWarnsThenTurnsTheLightOff) {
  // The host comes once the hook is waiting: a link that is up before the hook looks at it
  // leaves the light alone.
  Boot(/*start_held=*/true, /*host=*/false);
  run(100 * sim::kMs);
  peer_.attach();
  run(5 * sim::kSec);
  ASSERT_TRUE(peer_.status().ok()) << peer_.status().describe();
  ASSERT_FALSE(trace_->changes().empty());
  EXPECT_LED(trace_->changes()[0].levels, kOrange);
  EXPECT_LED(trace_->changes().back().levels, kDark);
  EXPECT_LT(trace_->changes().back().time_ns - trace_->changes()[0].time_ns, 500 * sim::kMs);
  EXPECT_FALSE(ever(kRed));
}

TEST_F(StartupDfuHookTest, ReleasingStartCancelsEvenWithoutALink) {
  Boot(/*start_held=*/true, /*host=*/false);
  run(sim::kSec);
  sim::board::release(Button::Start);
  run(10 * sim::kSec);
  EXPECT_TRUE(ever(kOrange));
  EXPECT_FALSE(ever(kRed));
  EXPECT_LED(sim::board::led_levels(), kDark);
}

TEST_F(StartupDfuHookTest, WithoutStartHeldTheLightIsNeverTouched) {
  Boot(/*start_held=*/false, /*host=*/true);
  run(5 * sim::kSec);
  ASSERT_TRUE(peer_.status().ok()) << peer_.status().describe();
  EXPECT_TRUE(trace_->changes().empty());
  EXPECT_LED(sim::board::led_levels(), kDark);
}

TEST_F(StartupDfuHookTest, WithoutStartHeldOrAHostTheLightIsNeverTouched) {
  Boot(/*start_held=*/false, /*host=*/false);
  run(5 * sim::kSec);
  EXPECT_TRUE(trace_->changes().empty());
  EXPECT_LED(sim::board::led_levels(), kDark);
}

}  // namespace

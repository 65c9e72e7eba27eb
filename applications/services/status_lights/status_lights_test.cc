// The status light on the simulated board: commands from the host on channel StatusLights (and
// from a local service), checked at the LED's PWM outputs.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device.h"
#include "led_trace.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_record.h"
#include "sim/board.h"
#include "sim/host_peer.h"
#include "sim/machine.h"
#include "status_lights/status_lights.h"
#include "toolbox/color.h"

namespace {

using Bytes = std::vector<uint8_t>;
using sim::board::LedLevels;
using system_test::led_shares;

constexpr uint64_t kLinkUp = sim::kSec;
// A command crosses the line and is handled well within this.
constexpr uint64_t kSettle = 20 * sim::kMs;
// Ticks fall on the kernel's 1 ms ticks, so the first period after a command may be short by
// up to one tick.
constexpr uint64_t kTickGrain = sim::kMs;

void run(uint64_t span) {
  const sim::StopReason reason = sim::Machine::instance().run_for(span);
  ASSERT_NE(reason, sim::StopReason::Halted)
      << sim::Machine::instance().stop_report() << "\n" << talovar_test::Log();
}

uint64_t now() { return sim::Machine::instance().now_ns(); }

Bytes run_preset(StatusLightsPreset preset, uint8_t r, uint8_t g, uint8_t b) {
  return {StatusLightsCommandIdRunPreset, static_cast<uint8_t>(preset), b, g, r, 255};
}

Bytes set_brightness(uint8_t percent) {
  return {StatusLightsCommandIdSetBrightness, percent, 0, 0, 0, 0};
}

// The PWM level of a colour component at full brightness.
uint16_t full_level(uint8_t component) {
  return component == 0 ? 0 : static_cast<uint16_t>(component * 257 + 4);
}

#define EXPECT_LED(actual, expected)                                              \
  EXPECT_TRUE(system_test::same_levels(actual, expected))                         \
      << "LED " << system_test::describe(actual) << ", expected "                 \
      << system_test::describe(expected)

class StatusLightsTest : public testing::Test {
 protected:
  void SetUp() override {
    talovar_test::Boot<talovar_test::BootStage::Firmware>({});
    trace_.emplace();
    peer_.open_channel(IntercomChannelIdStatusLights);
    peer_.attach();
    run(kLinkUp);
    ASSERT_TRUE(peer_.status().ok()) << peer_.status().describe();
    ASSERT_TRUE(peer_.channel_ready(IntercomChannelIdStatusLights));
  }

  // Sends a command and returns the time it was sent.
  uint64_t send(const Bytes& command) {
    const uint64_t at = now();
    peer_.send(IntercomChannelIdStatusLights, command);
    return at;
  }

  sim::HostPeer peer_;
  std::optional<system_test::LedTrace> trace_;
};

TEST_F(StatusLightsTest, BlinkShowsTheColourFirstThenAlternatesEveryHalfSecond) {
  const uint64_t sent = send(run_preset(StatusLightsPresetBlink, 255, 0, 0));
  run(2200 * sim::kMs);
  const auto changes = trace_->since(sent);
  ASSERT_GE(changes.size(), 5u);
  const LedLevels red = led_shares(65535, 0, 0);
  const LedLevels dark = led_shares(0, 0, 0);
  EXPECT_LT(changes[0].time_ns - sent, kSettle);
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_LED(changes[i].levels, i % 2 == 0 ? red : dark) << " change " << i;
    if (i == 0) continue;
    const uint64_t expected = changes[0].time_ns + i * 500 * sim::kMs;
    EXPECT_LE(changes[i].time_ns, expected) << i;
    EXPECT_GT(changes[i].time_ns + kTickGrain, expected) << i;
  }
  // The timer is exact; the level changes once the tick's code has run, which takes CPU time.
  EXPECT_NEAR(static_cast<double>(changes[2].time_ns - changes[1].time_ns), 500.0 * sim::kMs, kTickGrain);
}

TEST_F(StatusLightsTest, FadeLightsOnlyTopBitComponentsAlongA256TickTriangle) {
  // Green 100 has its top bit clear: only red fades, and red's own value does not scale it.
  const uint64_t sent = send(run_preset(StatusLightsPresetFade, 200, 100, 0));
  run(2700 * sim::kMs);
  const auto changes = trace_->since(sent);
  // Every tick shows a new level: 256 in one cycle, then the next cycle begins.
  ASSERT_GE(changes.size(), 258u);
  for (unsigned t = 0; t < 258; ++t) {
    const unsigned step = t % 256;
    const auto level = static_cast<uint8_t>(step < 128 ? step + 1 : 255 - step);
    EXPECT_LED(changes[t].levels, led_shares(full_level(level), 0, 0)) << " tick " << t;
  }
  // 10 ms per tick: the cycle takes 2.56 s and peaks (level 128) at tick 127.
  // (Within the CPU time the tick's own code takes before the level changes.)
  EXPECT_NEAR(static_cast<double>(changes[256].time_ns - changes[1].time_ns), 2550.0 * sim::kMs, kTickGrain);
  EXPECT_NEAR(static_cast<double>(changes[128].time_ns - changes[127].time_ns), 10.0 * sim::kMs, kTickGrain);
}

struct BrightnessCase {
  uint8_t percent;
  uint16_t red;    // component 255
  uint16_t green;  // component 128
  uint16_t blue;   // component 1
};

TEST_F(StatusLightsTest, BrightnessFollowsItsCurveAndNeverDarkensALitComponent) {
  // level = component * 257 * (percent / 100)^1.85 + 4.5, truncated; dark stays dark.
  const BrightnessCase cases[] = {
      {100, 65535, 32900, 261}, {75, 38493, 19324, 155}, {50, 18183, 9129, 75},
      {20, 3341, 1679, 17},     {1, 17, 11, 4},          {0, 4, 4, 4},
  };
  send(run_preset(StatusLightsPresetStaticColor, 255, 128, 1));
  run(kSettle);
  for (const BrightnessCase& c : cases) {
    send(set_brightness(c.percent));
    run(kSettle);
    EXPECT_LED(sim::board::led_levels(), led_shares(c.red, c.green, c.blue))
        << " at " << int{c.percent} << " %";
  }
  send(run_preset(StatusLightsPresetStaticColor, 0, 255, 0));
  run(kSettle);
  EXPECT_LED(sim::board::led_levels(), led_shares(0, 4, 0));
}

TEST_F(StatusLightsTest, BrightnessSetBeforeAnyPresetIsKeptForTheNextOne) {
  send(set_brightness(50));
  run(kSettle);
  EXPECT_LED(sim::board::led_levels(), led_shares(0, 0, 0));
  send(run_preset(StatusLightsPresetStaticColor, 255, 128, 1));
  run(kSettle);
  EXPECT_LED(sim::board::led_levels(), led_shares(18183, 9129, 75));
  // Brightness outlives presets.
  send(run_preset(StatusLightsPresetBlink, 255, 0, 0));
  run(kSettle);
  EXPECT_LED(sim::board::led_levels(), led_shares(18183, 0, 0));
}

TEST_F(StatusLightsTest, OffDarkensAndStopsTheAnimationAndBrightnessDoesNotRelightIt) {
  send(run_preset(StatusLightsPresetFade, 255, 255, 255));
  run(300 * sim::kMs);
  send(run_preset(StatusLightsPresetOff, 255, 255, 255));
  run(kSettle);
  const uint64_t off = now();
  EXPECT_LED(sim::board::led_levels(), led_shares(0, 0, 0));
  send(set_brightness(80));
  run(2 * sim::kSec);
  EXPECT_LED(sim::board::led_levels(), led_shares(0, 0, 0));
  // Nothing ticks any more.
  EXPECT_TRUE(trace_->since(off).empty());
}

TEST_F(StatusLightsTest, AnotherPresetReplacesTheRunningOneFromItsFirstTick) {
  send(run_preset(StatusLightsPresetBlink, 0, 0, 255));
  run(700 * sim::kMs);  // Blink is dark now
  const uint64_t sent = send(run_preset(StatusLightsPresetBlink, 0, 255, 0));
  run(kSettle);
  EXPECT_LED(sim::board::led_levels(), led_shares(0, 65535, 0));
  run(2 * sim::kSec);
  for (const auto& change : trace_->since(sent)) {
    EXPECT_EQ(change.levels.blue, 0.0) << "the old preset still ticks at " << change.time_ns;
  }
}

TEST_F(StatusLightsTest, RainbowIgnoresTheColourAndStepsTheHueEvery16Ms) {
  const uint64_t sent = send(run_preset(StatusLightsPresetRainbowGradient, 255, 255, 255));
  run(kSettle);
  const auto first = trace_->since(sent);
  ASSERT_FALSE(first.empty());
  const uint64_t start = first[0].time_ns;
  // Sample every tick in the middle of its period, over more than one turn of the hue.
  for (unsigned k = 0; k < 300; ++k) {
    const uint64_t at = start + k * 16 * sim::kMs + 8 * sim::kMs;
    if (at > now()) run(at - now());
    const Color c = color_hsv_to_rgb(ColorHsv{static_cast<uint8_t>(k + 1), 255, 16, 255});
    EXPECT_LED(sim::board::led_levels(), led_shares(full_level(c.r), full_level(c.g), full_level(c.b)))
        << " tick " << k;
  }
}

TEST_F(StatusLightsTest, AnIntercomErrorStopsTheAnimationAndDarkensTheLed) {
  send(run_preset(StatusLightsPresetFade, 255, 0, 0));
  run(300 * sim::kMs);
  // A corrupted frame ends the link (a framing error).
  sim::board::intercom_corrupt_next_byte();
  send(set_brightness(100));
  // The device logs the broken frame in full before it gives up the link.
  run(sim::kSec);
  ASSERT_NE(talovar_test::Log().find("[E][Intercom]"), std::string::npos) << talovar_test::Log();
  const uint64_t after = now();
  EXPECT_LED(sim::board::led_levels(), led_shares(0, 0, 0));
  run(2 * sim::kSec);
  EXPECT_TRUE(trace_->since(after).empty());
  EXPECT_LED(sim::board::led_levels(), led_shares(0, 0, 0));
}

struct BadCommand {
  const char* what;
  Bytes message;
  const char* reason;
};

TEST_F(StatusLightsTest, CommandsTheHostGotWrongAreRefusedAndLoggedNeverAHalt) {
  send(run_preset(StatusLightsPresetStaticColor, 0, 255, 0));
  run(kSettle);
  const LedLevels green = led_shares(0, 65535, 0);
  const BadCommand cases[] = {
      {"five bytes", {0, 1, 0, 0, 255}, "size is not 6 bytes"},
      {"seven bytes", {0, 1, 0, 0, 255, 255, 0}, "size is not 6 bytes"},
      {"one byte", {1}, "size is not 6 bytes"},
      {"preset 5", {0, 5, 0, 0, 255, 255}, "preset above 4"},
      {"preset 255", {0, 255, 0, 0, 255, 255}, "preset above 4"},
      {"brightness 101", {1, 101, 0, 0, 0, 0}, "brightness above 100"},
      {"brightness 255", {1, 255, 0, 0, 0, 0}, "brightness above 100"},
      {"id 2", {2, 0, 0, 0, 0, 0}, "unknown command id"},
      {"id 255", {255, 1, 0, 0, 255, 255}, "unknown command id"},
  };
  for (const BadCommand& c : cases) {
    send(c.message);
    // Warnings about the host come at most once a second.
    run(sim::kSec);
    const std::string line =
        std::string("[StatusLights] \033[0mRefused a command from the host: ") + c.reason;
    EXPECT_NE(talovar_test::Log().find(line), std::string::npos) << c.what;
    EXPECT_LED(sim::board::led_levels(), green) << " after " << c.what;
  }
  // Still listening.
  send(set_brightness(0));
  run(kSettle);
  EXPECT_LED(sim::board::led_levels(), led_shares(0, 4, 0));
  EXPECT_TRUE(peer_.status().ok());
}

// A host sending nothing but bad commands gets one warning a second, and the next one says how
// many were left out; the light still obeys.
TEST_F(StatusLightsTest, AFloodOfBadCommandsIsLoggedOnceASecondWithTheCountLeftOut) {
  for (int i = 0; i < 50; ++i) send({2, 0, 0, 0, 0, 0});
  run(500 * sim::kMs);
  send({2, 0, 0, 0, 0, 0});
  run(sim::kSec);
  send({2, 0, 0, 0, 0, 0});
  run(kSettle);
  const std::string log = talovar_test::Log();
  size_t refused = 0;
  for (size_t at = log.find("Refused a command"); at != std::string::npos; at = log.find("Refused a command", at + 1)) {
    ++refused;
  }
  EXPECT_EQ(refused, 2u) << log;
  EXPECT_NE(log.find("[StatusLights] \033[0m50 more commands refused or dropped"), std::string::npos) << log;
  send(run_preset(StatusLightsPresetStaticColor, 0, 255, 0));
  run(kSettle);
  EXPECT_LED(sim::board::led_levels(), led_shares(0, 65535, 0));
}

TEST(StatusLightsLocalTest, LocalCallersQueueTheSameCommandsWithoutALink) {
  std::atomic<bool> done = false;
  talovar_test::Boot<talovar_test::BootStage::Firmware>([&done] {
    auto* lights = static_cast<StatusLights*>(quor_record_open(RECORD_STATUS_LIGHTS));
    status_lights_run_preset(lights, StatusLightsPresetStaticColor, Color{0, 0, 255, 255});
    done = true;
  });
  run(100 * sim::kMs);
  ASSERT_TRUE(done);
  EXPECT_LED(sim::board::led_levels(), led_shares(65535, 0, 0));
}

TEST(StatusLightsLocalTest, APresetAboveFourFromALocalCallerIsAProgrammingError) {
  talovar_test::Boot<talovar_test::BootStage::Firmware>([] {
    auto* lights = static_cast<StatusLights*>(quor_record_open(RECORD_STATUS_LIGHTS));
    // After start-up has finished logging: a crash while a thread is mid-line loses its report.
    quor_delay_tick(100);
    status_lights_run_preset(lights, static_cast<StatusLightsPreset>(5), Color{});
  });
  EXPECT_EQ(sim::Machine::instance().run_for(sim::kSec), sim::StopReason::Halted)
      << sim::Machine::instance().stop_report();
  EXPECT_NE(talovar_test::Log().find("quor_check failed"), std::string::npos) << talovar_test::Log();
}

}  // namespace

// The input service on the simulated board: contacts and the encoder moved by the board's
// controls, events seen where users see them (published on "input_events", sent on channel
// Input, and the absolute state).
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "device.h"
#include "input/input.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_pubsub.h"
#include "quor/core/quor_record.h"
#include "sim/board.h"
#include "sim/host_peer.h"
#include "sim/machine.h"

namespace {

using sim::board::Button;
using sim::board::SwitchPosition;

constexpr uint64_t kLinkUp = sim::kSec;
// Debouncing takes 20 ms; this covers it and the trip to the host.
constexpr uint64_t kSettle = 100 * sim::kMs;

struct Event {
  uint8_t device;
  uint8_t a;  // button, position, or the delta's low byte
  uint8_t b;  // action, zero, or the delta's high byte

  static Event button(InputButton button, InputAction action) {
    return {InputDeviceButton, static_cast<uint8_t>(button), static_cast<uint8_t>(action)};
  }
  static Event position(InputSwitchPosition position) {
    return {InputDeviceSwitch, static_cast<uint8_t>(position), 0};
  }
  int16_t delta() const { return static_cast<int16_t>(a | b << 8); }
  bool operator==(const Event&) const = default;
};

void PrintTo(const Event& e, std::ostream* os) {
  *os << "{device " << int{e.device} << ", " << int{e.a} << ", " << int{e.b} << "}";
}

// What the device's side saw: every published event and the absolute state, kept up to date by
// a thread of the test's own.
std::vector<Event>& published() {
  static std::vector<Event> events;
  return events;
}
std::atomic<uint8_t> held_buttons;
std::atomic<uint8_t> switch_position;

void on_published(const void* message, void* /*context*/) {
  const auto* e = static_cast<const InputCommonEvent*>(message);
  const auto* bytes = reinterpret_cast<const uint8_t*>(e);
  published().push_back({bytes[0], bytes[2], bytes[3]});
}

void watch_inputs() {
  auto* input = static_cast<Input*>(quor_record_open(RECORD_INPUT));
  quor_pubsub_subscribe(static_cast<QuorPubSub*>(quor_record_open(RECORD_INPUT_EVENTS)),
                        on_published, nullptr);
  for (;;) {
    const InputAbsoluteState state = input_get_absolute_state(input);
    held_buttons = state.buttons;
    switch_position = state.switch_position;
    quor_delay_tick(1);
  }
}

void run(uint64_t span) {
  const sim::StopReason reason = sim::Machine::instance().run_for(span);
  ASSERT_NE(reason, sim::StopReason::Halted)
      << sim::Machine::instance().stop_report() << "\n" << talovar_test::Log();
}

uint64_t now() { return sim::Machine::instance().now_ns(); }

void at(uint64_t time, std::function<void()> fn) {
  sim::Machine::instance().schedule(time, std::move(fn));
}

class InputTest : public testing::Test {
 protected:
  // Boots the device with the board as it is now; the host's side opens channel Input unless
  // told otherwise.
  void Boot(bool host_opens_input = true, bool attach = true) {
    talovar_test::Boot<talovar_test::BootStage::Firmware>(watch_inputs);
    if (host_opens_input) peer_.open_channel(IntercomChannelIdInput);
    if (attach) peer_.attach();
    run(kLinkUp);
  }

  // Events the host received on channel Input.
  std::vector<Event> sent() const {
    const std::vector<uint8_t>& bytes = peer_.received(IntercomChannelIdInput);
    EXPECT_EQ(bytes.size() % InputCommonEventSize, 0u);
    std::vector<Event> events;
    for (size_t i = 0; i + InputCommonEventSize <= bytes.size(); i += InputCommonEventSize) {
      EXPECT_EQ(input_event_check(&bytes[i], InputCommonEventSize), InputEventCheckOk);
      events.push_back({bytes[i], bytes[i + 2], bytes[i + 3]});
    }
    return events;
  }

  // Forgets what was seen so far.
  void Mark() {
    published().clear();
    sent_before_ = sent().size();
  }
  std::vector<Event> sent_since_mark() const {
    const std::vector<Event> all = sent();
    return {all.begin() + static_cast<long>(sent_before_), all.end()};
  }

  sim::HostPeer peer_;
  size_t sent_before_ = 0;
};

TEST_F(InputTest, KeysHeldAtPowerUpAreReportedTwiceOnceMoreWhenTheChannelOpens) {
  sim::board::press(Button::Ok);
  Boot();
  // The board starts with the switch at Zemo: its contact is closed as well.
  const std::vector<Event> expected = {
      Event::button(InputButtonOk, InputActionPress), Event::position(InputSwitchPositionZemo),
      Event::button(InputButtonOk, InputActionPress), Event::position(InputSwitchPositionZemo)};
  EXPECT_EQ(published(), expected);
  EXPECT_EQ(sent(), expected);
  EXPECT_EQ(held_buttons, InputButtonMaskOk);
  EXPECT_EQ(switch_position, InputSwitchPositionZemo);
}

struct ContactCase {
  const char* what;
  // Offsets from the start and whether the contact closes.
  std::vector<std::pair<uint64_t, bool>> moves;
  int bounces;
  std::vector<Event> expected;
};

TEST_F(InputTest, OnlyContactsSteadyFor20MsAreReported) {
  Boot();
  const ContactCase cases[] = {
      {"a 10 ms glitch", {{0, true}, {10 * sim::kMs, false}}, 0, {}},
      {"a 30 ms press",
       {{0, true}, {30 * sim::kMs, false}},
       0,
       {Event::button(InputButtonBack, InputActionPress),
        Event::button(InputButtonBack, InputActionRelease)}},
      {"a bouncing press and release",
       {{0, true}, {200 * sim::kMs, false}},
       20,
       {Event::button(InputButtonBack, InputActionPress),
        Event::button(InputButtonBack, InputActionRelease)}},
      {"two glitches 15 ms apart", {{0, true}, {15 * sim::kMs, false}, {30 * sim::kMs, true}, {40 * sim::kMs, false}}, 0, {}},
  };
  for (const ContactCase& c : cases) {
    Mark();
    const uint64_t start = now();
    for (const auto& [offset, closes] : c.moves) {
      const int bounces = c.bounces;
      at(start + offset, [closes, bounces] {
        if (closes) {
          sim::board::press(Button::Back, bounces);
        } else {
          sim::board::release(Button::Back, bounces);
        }
      });
    }
    run(c.moves.back().first + kSettle);
    EXPECT_EQ(published(), c.expected) << c.what;
    EXPECT_EQ(sent_since_mark(), c.expected) << c.what;
    EXPECT_EQ(held_buttons, 0) << c.what;
  }
}

TEST_F(InputTest, APressIsReportedAfterTwentyMsAndHeldInTheAbsoluteState) {
  Boot();
  Mark();
  const uint64_t pressed_at = now();
  sim::board::press(Button::Start);
  run(19 * sim::kMs);
  EXPECT_TRUE(published().empty());
  run(kSettle);
  ASSERT_EQ(published(), std::vector<Event>{Event::button(InputButtonStart, InputActionPress)});
  EXPECT_EQ(held_buttons, InputButtonMaskStart);
  EXPECT_LT(now() - pressed_at, 20 * sim::kMs + kSettle);
  sim::board::press(Button::Ok);
  run(kSettle);
  EXPECT_EQ(held_buttons, InputButtonMaskStart | InputButtonMaskOk);
  sim::board::release(Button::Start);
  run(kSettle);
  EXPECT_EQ(held_buttons, InputButtonMaskOk);
}

TEST_F(InputTest, TheSwitchReportsOnlyTheNewPosition) {
  Boot();
  Mark();
  sim::board::set_switch(SwitchPosition::Apps);
  run(kSettle);
  EXPECT_EQ(switch_position, InputSwitchPositionApps);
  sim::board::set_switch(SwitchPosition::Settings);
  run(kSettle);
  const std::vector<Event> expected = {Event::position(InputSwitchPositionApps),
                                       Event::position(InputSwitchPositionSettings)};
  EXPECT_EQ(published(), expected);
  EXPECT_EQ(sent_since_mark(), expected);
  EXPECT_EQ(switch_position, InputSwitchPositionSettings);
}

TEST_F(InputTest, EncoderTurnsAreSignedNonZeroDeltasThatAddUp) {
  Boot();
  for (int steps : {3, -2, 7}) {
    Mark();
    sim::board::turn_encoder(steps);
    run(kSettle + static_cast<uint64_t>(std::abs(steps)) * sim::kMs);
    int total = 0;
    for (const Event& e : sent_since_mark()) {
      ASSERT_EQ(e.device, InputDeviceEncoder);
      EXPECT_NE(e.delta(), 0);
      total += e.delta();
    }
    EXPECT_EQ(total, steps);
    EXPECT_EQ(published(), sent_since_mark());
  }
}

TEST_F(InputTest, WithTheLinkDownEventsArePublishedLocallyAndNeverSentLater) {
  Boot();
  sim::board::intercom_corrupt_next_byte();
  peer_.send(IntercomChannelIdInput, {1, 2, 3});
  run(sim::kSec);  // the device logs the broken frame, then gives up the link
  ASSERT_NE(talovar_test::Log().find("[E][Intercom]"), std::string::npos);
  Mark();
  sim::board::press(Button::Back);
  run(kSettle);
  sim::board::set_switch(SwitchPosition::Off);
  run(kSettle);
  EXPECT_EQ(published(), (std::vector<Event>{Event::button(InputButtonBack, InputActionPress),
                                             Event::position(InputSwitchPositionOff)}));
  EXPECT_EQ(held_buttons, InputButtonMaskBack);
  EXPECT_EQ(switch_position, InputSwitchPositionOff);
  run(5 * sim::kSec);
  EXPECT_TRUE(sent_since_mark().empty());
}

TEST_F(InputTest, WithoutAHostTheButtonsStillWorkLocally) {
  Boot(/*host_opens_input=*/false, /*attach=*/false);
  run(2 * sim::kSec);  // the link's sync gives up
  Mark();
  sim::board::press(Button::Ok);
  run(kSettle);
  sim::board::release(Button::Ok);
  run(kSettle);
  EXPECT_EQ(published(), (std::vector<Event>{Event::button(InputButtonOk, InputActionPress),
                                             Event::button(InputButtonOk, InputActionRelease)}));
}

TEST_F(InputTest, AHostThatNeverOpensTheChannelDoesNotHoldTheServiceUp) {
  Boot(/*host_opens_input=*/false);
  ASSERT_TRUE(peer_.status().ok());
  Mark();
  // Far more events than the queue holds.
  for (int i = 0; i < 40; ++i) {
    sim::board::press(Button::Ok);
    run(60 * sim::kMs);
    sim::board::release(Button::Ok);
    run(60 * sim::kMs);
  }
  EXPECT_EQ(published().size(), 80u);
  EXPECT_EQ(talovar_test::Log().find("Dropped"), std::string::npos);
}

TEST_F(InputTest, AFloodWhileTheLinkStallsDropsEventsWithAWarningNeverAHalt) {
  Boot();
  Mark();
  // The host stops reading: sends stall until the link's time-out ends it.
  sim::board::intercom_stop_reading(true);
  sim::board::turn_encoder(5);
  run(10 * sim::kMs);
  sim::board::turn_encoder(200);
  run(3 * sim::kSec);
  EXPECT_NE(talovar_test::Log().find("[W][Input] \033[0mDropped "), std::string::npos)
      << talovar_test::Log();
  // The service is still there.
  Mark();
  sim::board::press(Button::Back);
  run(kSettle);
  EXPECT_EQ(published(), std::vector<Event>{Event::button(InputButtonBack, InputActionPress)});
}

}  // namespace

/*
 * Decodes input events from the device's bytes and renders them as text or JSON.
 * InputClient::receive appends bytes to partial_, decodes each complete InputCommonEventSize
 * record, counts rejected records and keeps the reason, and holds any trailing fragment for the
 * next call. partial_ and the counters share mutex_.
 */
#include "host/input_client.h"

#include <cstring>

namespace talovar::host {

const char* input_button_name(InputButton button) {
  switch (button) {
    case InputButtonOk:
      return "ok";
    case InputButtonBack:
      return "back";
    case InputButtonStart:
      return "start";
    default:
      return "?";
  }
}

const char* input_switch_position_name(InputSwitchPosition position) {
  switch (position) {
    case InputSwitchPositionZemo:
      return "zemo";
    case InputSwitchPositionStatus:
      return "status";
    case InputSwitchPositionOff:
      return "off";
    case InputSwitchPositionApps:
      return "apps";
    case InputSwitchPositionSettings:
      return "settings";
    default:
      return "?";
  }
}

std::optional<InputEvent> InputEvent::decode(std::span<const std::uint8_t> bytes) {
  // Validated before copying; only the fields that belong to the event's device are filled in, and
  // the others are left as InputEvent initializes them.
  if (input_event_check(bytes.data(), bytes.size()) != InputEventCheckOk) return std::nullopt;
  InputCommonEvent wire;
  std::memcpy(&wire, bytes.data(), sizeof wire);
  InputEvent event;
  event.device = static_cast<InputDevice>(wire.device);
  switch (event.device) {
    case InputDeviceButton:
      event.button = static_cast<InputButton>(wire.button_event.button);
      event.action = static_cast<InputAction>(wire.button_event.action);
      break;
    case InputDeviceSwitch:
      event.position = static_cast<InputSwitchPosition>(wire.switch_position);
      break;
    // Every device other than button and switch is treated as an encoder.
    default:
      // Both ends are little-endian, as the wire is.
      event.delta = wire.encoder_delta;
      break;
  }
  return event;
}

std::string InputEvent::text() const {
  switch (device) {
    case InputDeviceButton:
      return std::string("button ") + input_button_name(button) +
             (action == InputActionPress ? " press" : " release");
    case InputDeviceSwitch:
      return std::string("switch ") + input_switch_position_name(position);
    default:
      // Positive deltas get an explicit plus sign: 3 prints "encoder +3", -2 prints "encoder -2"
      // and 0 prints "encoder 0".
      return std::string("encoder ") + (delta > 0 ? "+" : "") + std::to_string(delta);
  }
}

std::string InputEvent::json() const {
  switch (device) {
    case InputDeviceButton:
      // The names come from the fixed strings above, so no JSON escaping is needed.
      return std::string(R"({"device":"button","button":")") + input_button_name(button) +
             R"(","action":")" + (action == InputActionPress ? "press" : "release") + "\"}";
    case InputDeviceSwitch:
      return std::string(R"({"device":"switch","position":")") +
             input_switch_position_name(position) + "\"}";
    default:
      return R"({"device":"encoder","delta":)" + std::to_string(delta) + "}";
  }
}

void InputClient::receive(std::span<const std::uint8_t> bytes) {
  std::vector<InputEvent> events;
  {
    const std::lock_guard lock(mutex_);
    partial_.insert(partial_.end(), bytes.begin(), bytes.end());
    std::size_t at = 0;
    // Steps through whole records only; a rejected record is still skipped by its full size, so
    // later records stay aligned.
    for (; at + InputCommonEventSize <= partial_.size(); at += InputCommonEventSize) {
      const std::span<const std::uint8_t> one(partial_.data() + at, InputCommonEventSize);
      if (auto event = InputEvent::decode(one)) {
        events.push_back(*event);
      } else {
        ++malformed_;
        last_problem_ = input_event_check_text(input_event_check(one.data(), one.size()));
      }
    }
    // Erases what was consumed, leaving fewer than InputCommonEventSize bytes for the next call.
    partial_.erase(partial_.begin(), partial_.begin() + static_cast<std::ptrdiff_t>(at));
  }
  // Callbacks run after the lock is released, so on_event_ can call malformed() or last_problem(),
  // which take the same lock.
  for (const InputEvent& event : events) on_event_(event);
}

std::size_t InputClient::malformed() const {
  const std::lock_guard lock(mutex_);
  return malformed_;
}

std::string InputClient::last_problem() const {
  const std::lock_guard lock(mutex_);
  return last_problem_;
}

}  // namespace talovar::host

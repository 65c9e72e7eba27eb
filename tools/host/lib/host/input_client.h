// The host's end of channel Input (wire/input.h): the device's input events, decoded.
//
//   InputClient input([](const InputEvent& event) { puts(event.text().c_str()); });
//   session.open_channel(IntercomChannelIdInput, [&](auto bytes) { input.receive(bytes); });
//
// The channel is a byte stream: events are cut every 4 bytes however the frames fall.
#pragma once

#include <wire/input.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace talovar::host {

struct InputEvent {
  InputDevice device = InputDeviceButton;
  InputButton button = InputButtonOk;            // Button
  InputAction action = InputActionPress;         // Button
  InputSwitchPosition position = InputSwitchPositionZemo;  // Switch
  std::int16_t delta = 0;                        // Encoder

  // Checks and decodes one 4-byte event; nullopt for anything the device never sends.
  static std::optional<InputEvent> decode(std::span<const std::uint8_t> bytes);

  // For people: "button ok press", "switch apps", "encoder +3".
  std::string text() const;
  // For scripts, one JSON object: {"device":"button","button":"ok","action":"press"},
  // {"device":"switch","position":"apps"}, {"device":"encoder","delta":3}.
  std::string json() const;

  bool operator==(const InputEvent&) const = default;
};

// Names as the tool and the simulator's controls use them: "ok", "back", "start"; "zemo",
// "status", "off", "apps", "settings".
const char* input_button_name(InputButton button);
const char* input_switch_position_name(InputSwitchPosition position);

class InputClient {
 public:
  using EventHandler = std::function<void(const InputEvent& event)>;

  explicit InputClient(EventHandler on_event) : on_event_(std::move(on_event)) {}

  // Bytes received on the channel. Complete events go to the handler (on this thread, without
  // a lock held); a malformed one is counted and skipped.
  void receive(std::span<const std::uint8_t> bytes);

  std::size_t malformed() const;
  std::string last_problem() const;

 private:
  EventHandler on_event_;
  mutable std::mutex mutex_;
  std::vector<std::uint8_t> partial_;
  std::size_t malformed_ = 0;
  std::string last_problem_;
};

}  // namespace talovar::host

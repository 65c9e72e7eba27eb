// The host's end of channel Matter (wire/matter.h): the frames the host sends, and what the
// node has told it (backend ready, switch state, fabric count, commissioning status, pairing
// codes), put together from the frames it sends.
//
//   MatterClient matter;
//   session.open_channel(IntercomChannelIdMatter, [&](auto payload) { matter.receive(payload); });
//   send(matter_initialization_frame(1, "rev A", declaration));
//   ... once matter.state().backend_ready: send(matter_switch_state_frame(true));
//
// Each message must be exactly one 538-byte frame of a type the node sends; anything else is
// refused and counted. Text fields are read only up to their field's end.
#pragma once

#include <wire/matter.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace talovar::host {

using MatterFrameBytes = std::array<std::uint8_t, MatterIntercomFrameSize>;

// Initialization: the hardware version (its text cut to 19 characters) and the certification
// declaration (at most 512 bytes; nullopt when it is longer).
std::optional<MatterFrameBytes> matter_initialization_frame(std::uint8_t hardware_version, std::string_view hardware_text,
                                                            std::span<const std::uint8_t> declaration);
MatterFrameBytes matter_switch_state_frame(bool on);
MatterFrameBytes matter_startup_mode_frame(MatterSwitchStartupMode mode);
MatterFrameBytes matter_commission_frame();
MatterFrameBytes matter_reset_frame();

// "off", "on", "toggle", "last" (the tool's names).
std::optional<MatterSwitchStartupMode> matter_startup_mode_named(std::string_view name);

struct MatterPairingCodes {
  std::string qr_code;
  std::string manual_code;
};

struct MatterNodeState {
  bool backend_ready = false;
  std::optional<bool> switch_on;  // the last SwitchState the node sent
  std::optional<unsigned> fabric_count;
  MatterCommissioningStatus commissioning = MatterCommissioningStatusNeverStarted;
  std::optional<MatterPairingCodes> pairing_codes;
  unsigned switch_reports = 0;  // SwitchState frames heard
};

class MatterClient {
 public:
  // One message received on the channel. Any thread.
  void receive(std::span<const std::uint8_t> payload);

  MatterNodeState state() const;
  std::size_t refused() const;
  std::string last_problem() const;

 private:
  void refuse(std::string problem);

  mutable std::mutex mutex_;
  MatterNodeState state_;
  std::size_t refused_ = 0;
  std::string last_problem_;
};

// "off", "on" or "unknown"; "started", "complete", "failed" or "never started".
std::string_view matter_switch_text(std::optional<bool> on);
std::string_view matter_commissioning_text(MatterCommissioningStatus status);

}  // namespace talovar::host

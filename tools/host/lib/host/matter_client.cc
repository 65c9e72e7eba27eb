/*
 * Builds the byte frames the host sends on the Matter channel, and folds the frames the node sends
 * into a `MatterNodeState`. Every outgoing frame is a zero-filled 538-byte array with its type in
 * byte 0. Frames that carry one value put it in byte 2. The initialization frame instead copies
 * the in-memory layout of a `MatterIntercomFrame`. `MatterClient::receive` checks each incoming
 * message's size, type and value, then updates the state under `mutex_`. The accessors return
 * copies taken under that same lock, so readers on other threads see whole updates.
 */
#include "host/matter_client.h"

#include <algorithm>
#include <cstring>

namespace talovar::host {

namespace {

// Every byte but the type stays zero, which is all the commission and reset frames carry.
MatterFrameBytes empty_frame(MatterIntercomFrameType type) {
  MatterFrameBytes bytes{};
  bytes[0] = static_cast<std::uint8_t>(type);
  return bytes;
}

// The text of a NUL-terminated field, never past its end.
std::string field_text(const std::uint8_t* field, std::size_t size) {
  const auto* begin = reinterpret_cast<const char*>(field);
  // `strnlen` stops at `size` when the field has no NUL, so the text never runs into the next
  // field.
  return std::string(begin, strnlen(begin, size));
}

}  // namespace

std::optional<MatterFrameBytes> matter_initialization_frame(std::uint8_t hardware_version, std::string_view hardware_text,
                                                            std::span<const std::uint8_t> declaration) {
  // At most 512 bytes per the header; a 513-byte declaration gives nullopt rather than a cut copy.
  if (declaration.size() > MatterCertificateDeclarationMax) return std::nullopt;
  // Zero-initialized so the hardware text is always NUL-terminated and unused declaration bytes
  // are zero.
  MatterIntercomFrame frame = {};
  frame.type = MatterIntercomFrameTypeInitialization;
  frame.initialization.hardware_version_num = hardware_version;
  // Copies at most size-1 bytes, so the last byte stays the zero from initialization; a
  // 33-character text keeps its first 19.
  std::memcpy(frame.initialization.hardware_version_str, hardware_text.data(),
              std::min(hardware_text.size(), std::size_t{MatterHardwareVersionStrSize - 1}));
  if (!declaration.empty()) std::memcpy(frame.initialization.cd.data, declaration.data(), declaration.size());
  frame.initialization.cd.length = static_cast<std::uint16_t>(declaration.size());
  MatterFrameBytes bytes;
  // The frame's first 538 bytes as they lie in memory; the test reads the declaration length low
  // byte first at offsets 536 and 537.
  std::memcpy(bytes.data(), &frame, bytes.size());
  return bytes;
}

MatterFrameBytes matter_switch_state_frame(bool on) {
  MatterFrameBytes bytes = empty_frame(MatterIntercomFrameTypeSwitchState);
  bytes[2] = on ? MatterSwitchStateOn : MatterSwitchStateOff;
  return bytes;
}

MatterFrameBytes matter_startup_mode_frame(MatterSwitchStartupMode mode) {
  MatterFrameBytes bytes = empty_frame(MatterIntercomFrameTypeSwitchStartupMode);
  bytes[2] = static_cast<std::uint8_t>(mode);
  return bytes;
}

MatterFrameBytes matter_commission_frame() { return empty_frame(MatterIntercomFrameTypeCommission); }
MatterFrameBytes matter_reset_frame() { return empty_frame(MatterIntercomFrameTypeReset); }

std::optional<MatterSwitchStartupMode> matter_startup_mode_named(std::string_view name) {
  if (name == "off") return MatterSwitchStartupModeOff;
  if (name == "on") return MatterSwitchStartupModeOn;
  if (name == "toggle") return MatterSwitchStartupModeToggle;
  if (name == "last") return MatterSwitchStartupModeLast;
  return std::nullopt;
}

void MatterClient::receive(std::span<const std::uint8_t> payload) {
  // Counted through `refuse`, which takes the lock itself, so this check runs before the lock
  // below.
  if (payload.size() != MatterIntercomFrameSize) {
    refuse("frame of " + std::to_string(payload.size()) + " bytes, not 538");
    return;
  }
  const std::uint8_t type = payload[0];
  const std::uint8_t first = payload[2];
  std::lock_guard lock(mutex_);
  switch (type) {
    case MatterIntercomFrameTypeBackendReady:
      state_.backend_ready = true;
      return;
    case MatterIntercomFrameTypeSwitchState:
      // Any other value, such as the unknown state, falls to the refusal below and leaves
      // `switch_reports` unchanged.
      if (first != MatterSwitchStateOn && first != MatterSwitchStateOff) break;
      state_.switch_on = first == MatterSwitchStateOn;
      ++state_.switch_reports;
      return;
    case MatterIntercomFrameTypePairingCodes:
      // The QR field starts at byte 2 and the manual code at byte 258; each is cut at its NUL or
      // its field's end.
      state_.pairing_codes = MatterPairingCodes{field_text(&payload[2], MatterQrCodeSize),
                                                field_text(&payload[258], MatterManualCodeSize)};
      return;
    case MatterIntercomFrameTypeCommissionStatus:
      // The node may report only started, complete or failed; never-started and anything at or
      // past MAX are refused.
      if (first == MatterCommissioningStatusNeverStarted || first >= MatterCommissioningStatusMAX) break;
      state_.commissioning = static_cast<MatterCommissioningStatus>(first);
      return;
    case MatterIntercomFrameTypeFabricCountUpdate:
      state_.fabric_count = first;
      return;
    default:
      break;
  }
  // Counted here directly because the lock is already held, and `refuse` would lock `mutex_` a
  // second time.
  ++refused_;
  last_problem_ = "frame of type " + std::to_string(type) + " with value " + std::to_string(first);
}

void MatterClient::refuse(std::string problem) {
  std::lock_guard lock(mutex_);
  ++refused_;
  last_problem_ = std::move(problem);
}

MatterNodeState MatterClient::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::size_t MatterClient::refused() const {
  std::lock_guard lock(mutex_);
  return refused_;
}

std::string MatterClient::last_problem() const {
  std::lock_guard lock(mutex_);
  return last_problem_;
}

std::string_view matter_switch_text(std::optional<bool> on) {
  if (!on) return "unknown";
  return *on ? "on" : "off";
}

std::string_view matter_commissioning_text(MatterCommissioningStatus status) {
  switch (status) {
    case MatterCommissioningStatusStarted:
      return "started";
    case MatterCommissioningStatusComplete:
      return "complete";
    case MatterCommissioningStatusFailed:
      return "failed";
    default:
      // Never-started and any value outside the enumeration both read as "never started".
      return "never started";
  }
}

}  // namespace talovar::host

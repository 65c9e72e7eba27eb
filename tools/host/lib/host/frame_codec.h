// Building and checking intercom frames on the host side, and naming them for people.
#pragma once

#include <wire/intercom_frame.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace talovar::host {

// A frame carrying min(payload.size(), 1019) bytes on `channel_id`, with its check. Unused
// payload bytes are zero.
IntercomFrame make_frame(std::uint8_t channel_id, std::span<const std::uint8_t> payload);

// A meta-channel frame; `channel_id` is the announced channel (0 for a heartbeat).
IntercomFrame make_meta_frame(IntercomMetaFrameType type, std::uint8_t channel_id);

// The frame as the 1024 bytes on the wire, and back.
std::span<const std::uint8_t, IntercomFrameSize> frame_bytes(const IntercomFrame& frame);
IntercomFrame frame_from_bytes(std::span<const std::uint8_t, IntercomFrameSize> bytes);

// The meaningful payload. Never reaches past the frame, even when data_size is out of range.
std::span<const std::uint8_t> frame_payload(const IntercomFrame& frame);

// Why a received frame cannot be accepted (intercom_frame_check's verdict, with the numbers),
// or an empty text when it can.
std::string frame_problem(const IntercomFrame& frame);

// The log name of a service channel, "Meta" for the meta channel, "?" beyond.
std::string_view channel_name(unsigned channel_id);

// One line for traces: the meta frame decoded, or the start of the payload in hex, or what is
// wrong with the frame.
std::string describe_frame(const IntercomFrame& frame);

}  // namespace talovar::host

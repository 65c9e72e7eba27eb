/*
 * Builds intercom frames from payloads, converts them to and from their 1024 wire bytes, and turns
 * intercom_frame_check's verdict into text. make_meta_frame builds on make_frame, so both clamp
 * the size and set the check the same way. describe_frame calls frame_problem first and decodes
 * only frames that pass.
 */
#include "host/frame_codec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace talovar::host {
namespace {

// How much of a payload a trace line shows.
constexpr size_t kDescribeBytes = 16;

// Formats up to two unsigned numbers into at most 63 characters; a format that uses only one
// number ignores b.
std::string format(const char* fmt, unsigned a, unsigned b = 0) {
  char text[64];
  std::snprintf(text, sizeof text, fmt, a, b);
  return text;
}

}  // namespace

IntercomFrame make_frame(std::uint8_t channel_id, std::span<const std::uint8_t> payload) {
  IntercomFrame frame;
  // Zeroing the whole struct, padding included, makes unused payload bytes zero and gives equal
  // frames identical wire bytes.
  std::memset(&frame, 0, sizeof frame);
  // Longer payloads are cut, not rejected: 1100 bytes give data_size 1019.
  const size_t size = std::min<size_t>(payload.size(), IntercomFrameDataSizeMax);
  frame.channel_id = channel_id;
  frame.data_size = static_cast<std::uint16_t>(size);
  if (size > 0) std::memcpy(frame.data, payload.data(), size);
  // The check is computed last, once channel_id, data_size and data are final.
  frame.check = intercom_frame_compute_check(&frame);
  return frame;
}

IntercomFrame make_meta_frame(IntercomMetaFrameType type, std::uint8_t channel_id) {
  IntercomMetaFrame meta;
  meta.type = static_cast<std::uint8_t>(type);
  meta.channel_ready.channel_id = channel_id;
  return make_frame(IntercomChannelIdMax,
                    std::span(reinterpret_cast<const std::uint8_t*>(&meta), sizeof meta));
}

// A view into the frame itself, valid only while the frame lives.
std::span<const std::uint8_t, IntercomFrameSize> frame_bytes(const IntercomFrame& frame) {
  return std::span<const std::uint8_t, IntercomFrameSize>(
      reinterpret_cast<const std::uint8_t*>(&frame), IntercomFrameSize);
}

IntercomFrame frame_from_bytes(std::span<const std::uint8_t, IntercomFrameSize> bytes) {
  IntercomFrame frame;
  std::memcpy(&frame, bytes.data(), IntercomFrameSize);
  return frame;
}

std::span<const std::uint8_t> frame_payload(const IntercomFrame& frame) {
  // The clamp keeps a corrupt data_size such as 0xFFFF from yielding more than 1019 bytes.
  return std::span(frame.data, std::min<size_t>(frame.data_size, IntercomFrameDataSizeMax));
}

std::string frame_problem(const IntercomFrame& frame) {
  switch (intercom_frame_check(&frame)) {
    case IntercomFrameCheckAccepted:
      return {};
    case IntercomFrameCheckSizeTooLarge:
      return format("data_size %u above 1019", frame.data_size);
    case IntercomFrameCheckWrongCheck:
      return format("check 0x%04X, expected 0x%04X", frame.check,
                    intercom_frame_compute_check(&frame));
    case IntercomFrameCheckNoSuchChannel:
      return format("channel %u does not exist", frame.channel_id);
    case IntercomFrameCheckMetaSize:
      return format("meta frame of %u bytes", frame.data_size);
    case IntercomFrameCheckMetaType:
      return format("meta frame type %u unknown", frame.data[0]);
    case IntercomFrameCheckMetaChannel:
      return format("ChannelReady for channel %u", frame.data[1]);
  }
  // Reached for a verdict outside the listed cases.
  return "unknown problem";
}

std::string_view channel_name(unsigned channel_id) {
  if (channel_id < IntercomChannelIdMax) {
    return intercom_channel_name(static_cast<std::uint8_t>(channel_id));
  }
  return channel_id == IntercomChannelIdMax ? "Meta" : "?";
}

std::string describe_frame(const IntercomFrame& frame) {
  std::string problem = frame_problem(frame);
  if (!problem.empty()) return problem;
  // Only frames that frame_problem accepted get here, so the meta type has already been checked. A
  // meta frame that is not a heartbeat is read as ChannelReady, with the announced channel in
  // data[1].
  if (frame.channel_id == IntercomChannelIdMax) {
    if (frame.data[0] == IntercomMetaFrameTypeHeartbeat) return "Heartbeat";
    return "ChannelReady " + std::string(channel_name(frame.data[1]));
  }
  const auto payload = frame_payload(frame);
  if (payload.empty()) return "(empty)";
  std::string line;
  // Shows at most kDescribeBytes bytes: a 17-byte payload prints as 16 hex pairs followed by "
  // ...".
  for (size_t i = 0; i < std::min(payload.size(), kDescribeBytes); ++i) {
    if (i > 0) line += ' ';
    line += format("%02X", payload[i]);
  }
  if (payload.size() > kDescribeBytes) line += " ...";
  return line;
}

}  // namespace talovar::host

/*
 * Builds and parses the messages on the daemon's socket, and names its default socket places.
 * daemon_message writes a 4-byte header followed by the payload, cut to kDaemonPayloadMax.
 * DaemonMessageReader appends fed bytes and hands out whole messages; an unknown type or too long
 * a length stops it for good. Both default sockets sit in the same temporary directory.
 */
#include "host/daemon_protocol.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace talovar::host {

namespace {

// True for exactly the ten DaemonMessageType values; any other byte, such as 0x7F, falls out of
// the switch.
bool known_type(std::uint8_t type) {
  switch (static_cast<DaemonMessageType>(type)) {
    case DaemonMessageType::Hello:
    case DaemonMessageType::Open:
    case DaemonMessageType::Close:
    case DaemonMessageType::Data:
    case DaemonMessageType::Welcome:
    case DaemonMessageType::Opened:
    case DaemonMessageType::Refused:
    case DaemonMessageType::Ready:
    case DaemonMessageType::DeviceData:
    case DaemonMessageType::LinkEnded:
      return true;
  }
  return false;
}

std::string temporary_directory() {
  // An unset or empty TMPDIR falls back to /tmp.
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

}  // namespace

std::vector<std::uint8_t> daemon_message(DaemonMessageType type, std::uint8_t channel,
                                         std::span<const std::uint8_t> payload) {
  // A longer payload is cut rather than refused, so the length always fits the header and passes
  // the reader's bound.
  const std::size_t length = std::min(payload.size(), kDaemonPayloadMax);
  const DaemonMessageHeader header = {static_cast<std::uint8_t>(type), channel,
                                      static_cast<std::uint16_t>(length)};
  std::vector<std::uint8_t> message(sizeof header + length);
  std::memcpy(message.data(), &header, sizeof header);
  if (length != 0) std::memcpy(message.data() + sizeof header, payload.data(), length);
  return message;
}

std::vector<std::uint8_t> daemon_text_message(DaemonMessageType type, std::uint8_t channel,
                                              std::string_view text) {
  return daemon_message(
      type, channel,
      std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

void DaemonMessageReader::feed(std::span<const std::uint8_t> bytes) {
  // Once broken, further bytes are ignored and next() keeps returning nothing.
  if (broken()) return;
  // Consumed bytes go only when they are most of the buffer, so a stream of small messages
  // does not move the rest for each one.
  if (at_ > 0 && at_ * 2 >= buffer_.size()) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(at_));
    at_ = 0;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<DaemonMessage> DaemonMessageReader::next() {
  // Type and length are checked as soon as the header is in, so a bad header breaks the stream
  // without waiting for its payload.
  if (broken() || buffer_.size() - at_ < sizeof(DaemonMessageHeader)) return std::nullopt;
  DaemonMessageHeader header;
  std::memcpy(&header, buffer_.data() + at_, sizeof header);
  if (!known_type(header.type)) {
    problem_ = "unknown message type " + std::to_string(header.type);
    return std::nullopt;
  }
  if (header.length > kDaemonPayloadMax) {
    problem_ = "a message of " + std::to_string(header.length) + " bytes";
    return std::nullopt;
  }
  // An incomplete payload gives nothing yet, without setting a problem; at_ stays put, so the same
  // header is read again after the next feed.
  if (buffer_.size() - at_ < sizeof header + header.length) return std::nullopt;
  DaemonMessage message;
  message.type = static_cast<DaemonMessageType>(header.type);
  message.channel = header.channel;
  const auto start = buffer_.begin() + static_cast<std::ptrdiff_t>(at_ + sizeof header);
  message.payload.assign(start, start + header.length);
  // Only at_ moves; consumed bytes are removed later by feed.
  at_ += sizeof header + header.length;
  return message;
}

std::string default_daemon_socket_path() { return temporary_directory() + "/talovar-917-daemon.sock"; }

std::string default_intercom_endpoint() {
  return "unix:" + temporary_directory() + "/talovar-917-intercom.sock";
}

}  // namespace talovar::host

// What the link daemon and its clients say over the daemon's Unix stream socket.
//
// Every message is a 4-byte header and `length` payload bytes:
//   offset 0  type     DaemonMessageType
//   offset 1  channel  IntercomChannelId (0..10) for channel messages, else 0
//   offset 2  length   payload bytes, little-endian, at most 1019
//
// Client -> daemon: Hello (first, payload: the protocol version byte), Open, Close, Data (one
// channel message of 1..1019 bytes: sent to the device as one frame).
// Daemon -> client: Welcome (payload: the version byte), Opened (the channel is this client's;
// frames the daemon kept for a newcomer come just before it), Refused (payload: why, e.g. the channel is another
// client's), Ready (the device has announced the channel), DeviceData (one frame the device
// sent), LinkEnded (payload: the link's error text; the daemon goes away after it).
#pragma once

#include <wire/intercom_frame.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talovar::host {

inline constexpr std::uint8_t kDaemonProtocolVersion = 1;

enum class DaemonMessageType : std::uint8_t {
  Hello = 0x01,
  Open = 0x02,
  Close = 0x03,
  Data = 0x04,
  Welcome = 0x81,
  Opened = 0x82,
  Refused = 0x83,
  Ready = 0x84,
  DeviceData = 0x85,
  LinkEnded = 0x86,
};

struct __attribute__((packed)) DaemonMessageHeader {
  std::uint8_t type;
  std::uint8_t channel;
  std::uint16_t length;
};
static_assert(sizeof(DaemonMessageHeader) == 4);
static_assert(offsetof(DaemonMessageHeader, length) == 2);

inline constexpr std::size_t kDaemonPayloadMax = IntercomFrameDataSizeMax;

struct DaemonMessage {
  DaemonMessageType type = DaemonMessageType::Hello;
  std::uint8_t channel = 0;
  std::vector<std::uint8_t> payload;

  std::string_view text() const {
    return std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size());
  }
};

// The bytes of one message; a payload longer than 1019 bytes is cut (callers keep within it).
std::vector<std::uint8_t> daemon_message(DaemonMessageType type, std::uint8_t channel = 0,
                                         std::span<const std::uint8_t> payload = {});
std::vector<std::uint8_t> daemon_text_message(DaemonMessageType type, std::uint8_t channel,
                                              std::string_view text);

// Cuts messages out of the socket's byte stream however reads split it. A header announcing more
// than 1019 bytes, or a type this side does not know, breaks the stream for good.
class DaemonMessageReader {
 public:
  void feed(std::span<const std::uint8_t> bytes);
  // The next whole message, or nothing (yet, or because the stream broke).
  std::optional<DaemonMessage> next();
  bool broken() const { return !problem_.empty(); }
  const std::string& problem() const { return problem_; }

 private:
  std::vector<std::uint8_t> buffer_;
  std::size_t at_ = 0;
  std::string problem_;
};

// Where the daemon listens unless told otherwise: ${TMPDIR:-/tmp}/talovar-917-daemon.sock.
std::string default_daemon_socket_path();
// Where a command connects directly when no daemon answers and it was given no place:
// unix:${TMPDIR:-/tmp}/talovar-917-intercom.sock.
std::string default_intercom_endpoint();

}  // namespace talovar::host

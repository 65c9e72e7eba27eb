// The link daemon's core: which client owns which channel, what goes where, what is kept for
// later, without sockets, threads of its own or a clock. The daemon feeds it the clients'
// messages and the device's frames and carries out what it returns.
//
// - One owner per channel at a time; opening another client's channel is refused with a reason.
// - A client that goes (or is dropped) releases its channels; when it had a shell open on
//   channel Cli, the device gets a Disconnect so that it closes the session. Until the device's
//   own Disconnect answers it, what the device sends on Cli is the old session's and goes to
//   nobody, and what a new owner sends there waits (for at most a few seconds of ticks), so the
//   answer cannot end the newcomer's shell.
// - Output for each client waits in a buffer of its own, bounded: the device's frames never wait
//   for a client. A frame on WifiData that finds the buffer full is dropped (a busy Ethernet port
//   drops too); any other overflow drops the client, since its stream would have a hole.
// - Frames of channel SlInfo (the device's information at link start) are kept, bounded, and
//   replayed to every client that opens SlInfo; the last state report on WifiControl is replayed
//   to a client that opens WifiControl, so it knows where the link stands.
//
// Thread-safe: every call may come from any thread.
#pragma once

#include <wire/intercom_frame.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/daemon_protocol.h"

namespace talovar::host {

class DaemonHub {
 public:
  using ClientId = std::uint64_t;

  struct Limits {
    std::size_t client_buffer_bytes = 256 * 1024;
    std::size_t kept_info_frames = 256;  // a whole information report, one property a frame
    // How many tick()s a closing shell may hold a newcomer's messages, and how many it holds.
    std::size_t closing_ticks = 100;
    std::size_t held_messages = 64;
  };

  // One channel message for the device, to be sent in order.
  struct DeviceMessage {
    IntercomChannelId channel;
    std::vector<std::uint8_t> payload;
    bool operator==(const DeviceMessage&) const = default;
  };

  struct Outcome {
    std::vector<DeviceMessage> to_device;
    bool close = false;  // the client broke the protocol: end its connection
  };

  // `log` (may be null) gets a line for what the daemon's operator should know.
  explicit DaemonHub(Limits limits, std::function<void(const std::string&)> log = {});
  DaemonHub() : DaemonHub(Limits{}) {}

  ClientId add_client();
  Outcome from_client(ClientId client, const DaemonMessage& message);
  // The client's connection ended: its channels go, and what the device must hear then.
  std::vector<DeviceMessage> remove_client(ClientId client);

  // What the device sent; returns what must go to the device now (held messages).
  std::vector<DeviceMessage> from_device(IntercomChannelId channel,
                                         std::span<const std::uint8_t> payload);
  // Called regularly (every 20 ms by the daemon); returns held messages whose wait ran out.
  std::vector<DeviceMessage> tick();
  void channel_ready(IntercomChannelId channel);
  void link_ended(std::string_view text);

  // The bytes waiting for the client (empty: none yet); nothing once the client was dropped or
  // removed, or its last message after the link ended was taken: close its connection.
  std::optional<std::vector<std::uint8_t>> take_output(ClientId client);
  // The same, waiting up to `timeout` for something to arrive.
  std::optional<std::vector<std::uint8_t>> wait_output(ClientId client,
                                                       std::chrono::milliseconds timeout);

  // Frames of the device that found nobody to take them, or a full buffer.
  std::size_t frames_dropped() const;
  std::optional<ClientId> owner(IntercomChannelId channel) const;

 private:
  struct Client {
    bool said_hello = false;
    bool dropped = false;
    bool finishing = false;  // told that the link ended: close once that is written
    std::uint32_t ready_told = 0;  // a bit per channel
    std::vector<std::uint8_t> output;
  };

  // With the lock held.
  void send_locked(ClientId id, Client& client, std::vector<std::uint8_t> message,
                   bool droppable = false);
  void refuse_locked(ClientId id, Client& client, std::uint8_t channel, std::string_view why);
  void open_locked(ClientId id, Client& client, std::uint8_t channel);
  void release_locked(ClientId id, std::vector<DeviceMessage>& to_device);
  void end_shell_locked(std::vector<DeviceMessage>& to_device);
  void log_locked(const std::string& line) const;

  const Limits limits_;
  const std::function<void(const std::string&)> log_;

  mutable std::mutex mutex_;
  std::condition_variable output_ready_;
  ClientId next_id_ = 1;
  std::map<ClientId, Client> clients_;
  std::optional<ClientId> owners_[IntercomChannelIdMax];
  std::uint32_t ready_ = 0;  // channels the device has announced, a bit each
  bool shell_open_ = false;  // a Spawn went to the device and no Disconnect either way since
  bool shell_closing_ = false;  // the daemon ended a shell; the device has not answered yet
  std::size_t closing_ticks_ = 0;
  std::vector<DeviceMessage> held_;  // a newcomer's Cli messages while the old shell closes
  std::vector<std::vector<std::uint8_t>> kept_info_;
  std::vector<std::uint8_t> last_wifi_report_;
  std::optional<std::string> link_ended_;
  std::size_t frames_dropped_ = 0;
};

}  // namespace talovar::host

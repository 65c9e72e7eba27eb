/*
 * Shares one device link among many daemon clients. Every entry point takes mutex_ and works on
 * plain state. Callers pass in client messages, device frames, readiness, the end of the link and
 * periodic ticks. They get back messages for the device and drain each client's queued output
 * bytes. A channel has at most one owner. When the CLI's owner leaves with a shell still open, the
 * hub sends the device a Disconnect. It holds a newcomer's CLI messages until the device answers,
 * or until the tick limit runs out. SlInfo frames and the latest Wi-Fi report are kept and
 * replayed to whoever opens those channels later.
 */
#include "host/daemon_hub.h"

#include <wire/cli.h>
#include <wire/wifi.h>

#include <utility>

namespace talovar::host {

namespace {

std::string channel_text(std::uint8_t channel) {
  const char* name = intercom_channel_name(channel);
  return name != nullptr ? std::string("channel ") + name : "channel " + std::to_string(channel);
}

// A report is a payload of exactly WifiResponseSize whose type byte is BackendInfo.
bool is_wifi_report(std::span<const std::uint8_t> payload) {
  return payload.size() == WifiResponseSize &&
         payload[offsetof(WifiResponse, type)] == WifiRequestTypeBackendInfo;
}

// Empty yields nullopt, which never equals a message type, so empty payloads match no check.
std::optional<std::uint8_t> cli_type(std::span<const std::uint8_t> payload) {
  if (payload.empty()) return std::nullopt;
  return cli_intercom_status_type(payload[0]);
}

}  // namespace

DaemonHub::DaemonHub(Limits limits, std::function<void(const std::string&)> log)
    : limits_(limits), log_(std::move(log)) {}

// Ids only increase and are never reused. The client starts with no Hello and no channels.
DaemonHub::ClientId DaemonHub::add_client() {
  const std::lock_guard lock(mutex_);
  const ClientId id = next_id_++;
  clients_[id];
  return id;
}

// Unknown or dropped clients get an empty outcome, so anything still in flight from them has no
// effect.
DaemonHub::Outcome DaemonHub::from_client(ClientId id, const DaemonMessage& message) {
  const std::lock_guard lock(mutex_);
  Outcome outcome;
  const auto found = clients_.find(id);
  if (found == clients_.end() || found->second.dropped) return outcome;
  Client& client = found->second;
  const std::uint8_t channel = message.channel;
  if (!client.said_hello) {
    // The first message must be a Hello carrying exactly one byte equal to this daemon's version.
    // Anything else is refused on channel 0 and the connection closed.
    if (message.type != DaemonMessageType::Hello || message.payload.size() != 1 ||
        message.payload[0] != kDaemonProtocolVersion) {
      refuse_locked(id, client, 0,
                    "this daemon speaks protocol version " +
                        std::to_string(kDaemonProtocolVersion) + " and expects Hello first");
      outcome.close = true;
      return outcome;
    }
    client.said_hello = true;
    send_locked(id, client,
                daemon_message(DaemonMessageType::Welcome, 0,
                               std::span(&kDaemonProtocolVersion, 1)));
    // A client that connects after the link ended gets Welcome then LinkEnded. Being marked
    // finishing makes take_output end it once drained.
    if (link_ended_) {
      send_locked(id, client, daemon_text_message(DaemonMessageType::LinkEnded, 0, *link_ended_));
      client.finishing = true;
    }
    return outcome;
  }
  switch (message.type) {
    case DaemonMessageType::Open:
      if (channel >= IntercomChannelIdMax) {
        refuse_locked(id, client, channel, "there is no channel " + std::to_string(channel));
      } else if (owners_[channel] && *owners_[channel] != id) {
        refuse_locked(id, client, channel, channel_text(channel) + " is in use by another client");
      } else {
        open_locked(id, client, channel);
      }
      return outcome;
    case DaemonMessageType::Close:
      // Close from a non-owner is ignored without a reply. Closing the CLI may send the device a
      // Disconnect.
      if (channel < IntercomChannelIdMax && owners_[channel] == id) {
        owners_[channel].reset();
        client.ready_told &= ~(1u << channel);
        if (channel == IntercomChannelIdCli) end_shell_locked(outcome.to_device);
      }
      return outcome;
    case DaemonMessageType::Data:
      if (channel >= IntercomChannelIdMax || owners_[channel] != id) {
        refuse_locked(id, client, channel, channel_text(channel) + " is not open here");
        return outcome;
      }
      if (message.payload.empty()) {
        refuse_locked(id, client, channel, "an empty message");
        return outcome;
      }
      if (channel == IntercomChannelIdCli) {
        const auto type = cli_type(message.payload);
        // Spawn and Disconnect are tracked even when the message is held, so the shell state
        // matches what the device will see.
        if (type == CliIntercomMessageTypeSpawn) shell_open_ = true;
        if (type == CliIntercomMessageTypeDisconnect) shell_open_ = false;
        if (shell_closing_) {
          // At most limits_.held_messages are held. Past that the client is refused rather than
          // made to wait without limit.
          if (held_.size() < limits_.held_messages) {
            held_.push_back({IntercomChannelIdCli, message.payload});
          } else {
            refuse_locked(id, client, channel, "the previous shell is still closing");
          }
          return outcome;
        }
      }
      outcome.to_device.push_back({static_cast<IntercomChannelId>(channel), message.payload});
      return outcome;
    default:
      // Only message types the daemon itself sends reach here, and the client is closed for
      // sending one.
      log_locked("client " + std::to_string(id) + " sent a message only the daemon sends");
      outcome.close = true;
      return outcome;
  }
}

// Order matters: kept data, then Opened, then Ready. A client that hears Opened has everything
// kept so far, and Ready never comes before Opened.
void DaemonHub::open_locked(ClientId id, Client& client, std::uint8_t channel) {
  const bool already = owners_[channel] == id;
  owners_[channel] = id;
  // A repeat Open gets Opened again, without a replay of kept data or a repeated Ready.
  if (already) {
    send_locked(id, client, daemon_message(DaemonMessageType::Opened, channel));
    return;
  }
  // What was kept goes first: once the client hears Opened, it has all of it.
  if (channel == IntercomChannelIdSlInfo) {
    for (const auto& frame : kept_info_) {
      send_locked(id, client, daemon_message(DaemonMessageType::DeviceData, channel, frame));
    }
  } else if (channel == IntercomChannelIdWifiControl && !last_wifi_report_.empty()) {
    send_locked(id, client,
                daemon_message(DaemonMessageType::DeviceData, channel, last_wifi_report_));
  }
  send_locked(id, client, daemon_message(DaemonMessageType::Opened, channel));
  // Setting ready_told here keeps channel_ready from sending this client a second Ready.
  if ((ready_ & (1u << channel)) != 0) {
    client.ready_told |= 1u << channel;
    send_locked(id, client, daemon_message(DaemonMessageType::Ready, channel));
  }
}

// Returns any device messages the release produced, such as the Disconnect of an open shell, for
// the caller to send. The notify lets a wait_output on this id return nullopt.
std::vector<DaemonHub::DeviceMessage> DaemonHub::remove_client(ClientId id) {
  const std::lock_guard lock(mutex_);
  std::vector<DeviceMessage> to_device;
  release_locked(id, to_device);
  clients_.erase(id);
  output_ready_.notify_all();
  return to_device;
}

void DaemonHub::release_locked(ClientId id, std::vector<DeviceMessage>& to_device) {
  for (std::uint8_t channel = 0; channel < IntercomChannelIdMax; ++channel) {
    if (owners_[channel] != id) continue;
    owners_[channel].reset();
    if (channel == IntercomChannelIdCli) end_shell_locked(to_device);
  }
}

// Messages from the next CLI owner are held until the device answers this Disconnect or the tick
// limit passes.
void DaemonHub::end_shell_locked(std::vector<DeviceMessage>& to_device) {
  // The device keeps a shell for the host until told otherwise; nobody would ever end it.
  if (!shell_open_) return;
  shell_open_ = false;
  shell_closing_ = true;
  closing_ticks_ = 0;
  to_device.push_back(
      {IntercomChannelIdCli, {cli_intercom_status_pack(CliIntercomMessageTypeDisconnect, 0)}});
}

// Ticks count only while a shell is closing. With closing_ticks 3, the first two ticks return
// nothing and the third gives up and releases the held messages.
std::vector<DaemonHub::DeviceMessage> DaemonHub::tick() {
  const std::lock_guard lock(mutex_);
  if (!shell_closing_ || ++closing_ticks_ < limits_.closing_ticks) return {};
  log_locked("the device did not answer the Disconnect of a closed shell; going on");
  shell_closing_ = false;
  return std::exchange(held_, {});
}

// Returns held CLI messages for the device once a closing shell is answered; otherwise it returns
// nothing and any output goes to the owner's queue.
std::vector<DaemonHub::DeviceMessage> DaemonHub::from_device(IntercomChannelId channel,
                                                             std::span<const std::uint8_t> payload) {
  const std::lock_guard lock(mutex_);
  if (channel >= IntercomChannelIdMax) return {};
  if (channel == IntercomChannelIdCli && shell_closing_) {
    // The old session's last words; its Disconnect ends the wait of a newcomer's messages.
    if (cli_type(payload) != CliIntercomMessageTypeDisconnect) return {};
    shell_closing_ = false;
    return std::exchange(held_, {});
  }
  // Only the first kept_info_frames SlInfo frames are kept. Later ones are still passed to the
  // owner but are not replayed.
  if (channel == IntercomChannelIdSlInfo && kept_info_.size() < limits_.kept_info_frames) {
    kept_info_.emplace_back(payload.begin(), payload.end());
  }
  if (channel == IntercomChannelIdWifiControl && is_wifi_report(payload)) {
    last_wifi_report_.assign(payload.begin(), payload.end());
  }
  if (channel == IntercomChannelIdCli && cli_type(payload) == CliIntercomMessageTypeDisconnect) {
    shell_open_ = false;
  }
  const auto owner = owners_[channel];
  const auto found = owner ? clients_.find(*owner) : clients_.end();
  // Frames with no owner, or whose owner was dropped, are only counted.
  if (found == clients_.end() || found->second.dropped) {
    ++frames_dropped_;
    return {};
  }
  // Only WifiData frames may be dropped when the owner's buffer is full.
  send_locked(*owner, found->second, daemon_message(DaemonMessageType::DeviceData, channel, payload),
              channel == IntercomChannelIdWifiData);
  return {};
}

// ready_ stays set after the owner changes, so open_locked can tell later owners.
void DaemonHub::channel_ready(IntercomChannelId channel) {
  const std::lock_guard lock(mutex_);
  if (channel >= IntercomChannelIdMax) return;
  ready_ |= 1u << channel;
  const auto owner = owners_[channel];
  if (!owner) return;
  Client& client = clients_[*owner];
  if ((client.ready_told & (1u << channel)) != 0) return;
  client.ready_told |= 1u << channel;
  send_locked(*owner, client, daemon_message(DaemonMessageType::Ready, channel));
}

// Only the first end counts. Clients still in the handshake learn of it when their Hello arrives.
void DaemonHub::link_ended(std::string_view text) {
  const std::lock_guard lock(mutex_);
  if (link_ended_) return;
  link_ended_ = std::string(text);
  for (auto& [id, client] : clients_) {
    if (!client.said_hello) continue;
    // Past the bound if need be: it is the last thing the client hears.
    const auto message = daemon_text_message(DaemonMessageType::LinkEnded, 0, text);
    client.output.insert(client.output.end(), message.begin(), message.end());
    client.finishing = true;
  }
  output_ready_.notify_all();
}

// nullopt tells the caller to stop serving this client: it is gone, dropped, or finishing with
// nothing left. An empty vector only means nothing is pending yet. A finishing client first gets
// its remaining output, then nullopt on the next call.
std::optional<std::vector<std::uint8_t>> DaemonHub::take_output(ClientId id) {
  const std::lock_guard lock(mutex_);
  const auto found = clients_.find(id);
  if (found == clients_.end() || found->second.dropped) return std::nullopt;
  if (found->second.output.empty() && found->second.finishing) return std::nullopt;
  return std::exchange(found->second.output, {});
}

// Same results as take_output, but it waits up to `timeout` for output, a drop, removal or
// finishing.
std::optional<std::vector<std::uint8_t>> DaemonHub::wait_output(ClientId id,
                                                                std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  output_ready_.wait_for(lock, timeout, [&] {
    const auto found = clients_.find(id);
    return found == clients_.end() || found->second.dropped || !found->second.output.empty() ||
           found->second.finishing;
  });
  const auto found = clients_.find(id);
  if (found == clients_.end() || found->second.dropped) return std::nullopt;
  if (found->second.output.empty() && found->second.finishing) return std::nullopt;
  return std::exchange(found->second.output, {});
}

std::size_t DaemonHub::frames_dropped() const {
  const std::lock_guard lock(mutex_);
  return frames_dropped_;
}

std::optional<DaemonHub::ClientId> DaemonHub::owner(IntercomChannelId channel) const {
  const std::lock_guard lock(mutex_);
  return channel < IntercomChannelIdMax ? owners_[channel] : std::nullopt;
}

void DaemonHub::send_locked(ClientId id, Client& client, std::vector<std::uint8_t> message,
                            bool droppable) {
  // The bound counts bytes still waiting plus the new message. With a limit of 1000, 900 waiting
  // and a 200-byte message, it is over. A droppable frame is then skipped; any other message drops
  // the whole client and throws away its queue.
  if (client.output.size() + message.size() > limits_.client_buffer_bytes) {
    if (droppable) {
      ++frames_dropped_;
      return;
    }
    client.dropped = true;
    client.output.clear();
    log_locked("client " + std::to_string(id) + " dropped: it does not read what it asked for");
    output_ready_.notify_all();
    return;
  }
  client.output.insert(client.output.end(), message.begin(), message.end());
  output_ready_.notify_all();
}

void DaemonHub::refuse_locked(ClientId id, Client& client, std::uint8_t channel,
                              std::string_view why) {
  // Refused is never droppable, so a client that keeps drawing refusals without reading them gets
  // dropped.
  send_locked(id, client, daemon_text_message(DaemonMessageType::Refused, channel, why));
}

// Runs with mutex_ held, so the log callback must not call back into the hub.
void DaemonHub::log_locked(const std::string& line) const {
  if (log_) log_(line);
}

}  // namespace talovar::host

// The device's channels as a program uses them, whoever holds the link: a Session of the
// program's own, or the link daemon's through a DaemonClient.
#pragma once

#include <wire/intercom_frame.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <span>
#include <string>

#include "host/link_status.h"

namespace talovar::host {

inline constexpr std::chrono::milliseconds kForever = std::chrono::milliseconds::max();

class HostConnection {
 public:
  using ReceiveCallback = std::function<void(std::span<const std::uint8_t> payload)>;

  virtual ~HostConnection() = default;

  // Waits until the link is operational or has failed; returns the status.
  virtual LinkStatus connect() = 0;
  // Installs the callback for what the device sends on the channel and takes the channel. Empty
  // when done; else why not (another program holds the channel).
  virtual std::string open_channel(IntercomChannelId id, ReceiveCallback callback) = 0;
  // Waits until the device has announced the channel; false at the time-out or when the link
  // ended.
  // Gives the channel back: what the device sends there is dropped from now on (through the
  // daemon, another program may take it).
  virtual void close_channel(IntercomChannelId id) = 0;
  virtual bool wait_channel_ready(IntercomChannelId id, std::chrono::milliseconds timeout) = 0;
  // Sends `bytes` on the channel in frames of at most 1019 bytes (one channel message each);
  // returns the count handed on: all of them, fewer on a time-out or the end of the link.
  virtual std::size_t send(IntercomChannelId id, std::span<const std::uint8_t> bytes,
                           std::chrono::milliseconds timeout) = 0;
  virtual LinkStatus status() const = 0;
  // Ends this program's use of the link. Idempotent.
  virtual void close() = 0;
};

}  // namespace talovar::host

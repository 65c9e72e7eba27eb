// The host MCU on the simulated board: the host library's link core (tools/host, Link) wired to
// USART0's other end and driven by the machine's virtual clock.
//
// The peer asserts its RTS (the device's CTS) while attached; the device's RTS is the link's
// presence signal. What the link writes goes onto the line at the speed programmed into USART0
// and waits while the device's RTS is de-asserted; the link sees at most two frames queued on
// the line, so its own send time-out still notices a device that stopped reading. Deadlines the
// link asks for become machine events.
//
// Threading: call everything from the controller's thread between runs, or on the CPU (inside
// a Machine::schedule or post_external function). Callbacks run on the CPU thread. One peer at
// a time can be attached.
#pragma once

#include <wire/intercom_frame.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/frame_event.h"
#include "host/link.h"
#include "host/link_config.h"
#include "host/link_status.h"
#include "host/send_queue.h"

namespace sim {

// The handshake text the firmware in this process carries (its git hash).
std::string firmware_control_string();
// The protocol's defaults with the firmware's control string.
talovar::host::LinkConfig firmware_link_config();

class HostPeer {
 public:
  // A frame that crossed the line, as the host saw it.
  struct Frame {
    talovar::host::FrameDirection direction;
    uint64_t time_ns;  // handed to the line (to the device), or last byte in (from the device)
    uint8_t channel_id;
    uint16_t data_size;
    bool check_ok;
    std::string summary;  // one line: the decode, or what is wrong
    std::vector<uint8_t> payload;
  };

  explicit HostPeer(talovar::host::LinkConfig config = firmware_link_config());
  ~HostPeer();
  HostPeer(const HostPeer&) = delete;
  HostPeer& operator=(const HostPeer&) = delete;

  // Connects to USART0 (asserting RTS) and starts the link at the current virtual time: the
  // presence test, then the handshake.
  void attach();
  // Disconnects: the device's CTS reads de-asserted again and queued bytes are dropped.
  void detach();

  // Opens the channel on the host's side and announces it (once the link is up). The first form
  // collects every payload in received(id); the second hands each to `callback`.
  void open_channel(IntercomChannelId id);
  void open_channel(IntercomChannelId id, talovar::host::Link::ReceiveCallback callback);
  // Sends `data` once the device has opened the channel. `timeout_ns` (from now; kNever: none)
  // bounds the whole send; `done` gets the bytes handed to the line.
  void send(IntercomChannelId id, std::vector<uint8_t> data, uint64_t timeout_ns = UINT64_MAX,
            talovar::host::SendDone done = {});
  // Bytes straight onto the line, outside the protocol (noise, a hand-made frame).
  void send_raw(std::span<const uint8_t> bytes);

  const talovar::host::LinkStatus& status() const;
  bool channel_ready(IntercomChannelId id) const;
  // Every payload received on a channel opened with the first form of open_channel, in order.
  const std::vector<uint8_t>& received(IntercomChannelId id) const;
  // Every frame in both directions, in order (while recording, the default).
  const std::vector<Frame>& frames() const;
  void record_frames(bool record);

  talovar::host::Link& link();

 private:
  class Line;
  std::shared_ptr<Line> line_;
};

}  // namespace sim

// The host's end of the intercom as an event-driven core: no threads, no clock, no I/O of its
// own. Whoever drives it feeds it the bytes and the RTS level of the device, tells it the time,
// and carries its output to the wire through a ByteSink. The same core therefore runs on the
// simulator's virtual timeline (an in-process peer) and, inside Session, on the wall clock.
//
// Driving contract:
//   - start(now) once; then poll(now) no later than the time it returned last, and again
//     whenever the sink can take bytes it refused before; on_bytes() whenever bytes arrive;
//     set_peer_present() whenever the RTS level may have changed (it is sampled in poll()).
//   - `now` never goes backwards across calls.
//   - Callbacks (receive, send completion, observers) run inside these calls. Receive and send
//     completion callbacks may call back into the link; observers and the sink must not.
//   - Not thread-safe: one caller at a time.
#pragma once

#include <wire/intercom_frame.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "host/byte_output.h"
#include "host/frame_event.h"
#include "host/link_config.h"
#include "host/link_status.h"
#include "host/send_queue.h"
#include "host/sync.h"
#include "host/time.h"

namespace talovar::host {

class Link {
 public:
  // The payload of one frame; valid during the call only.
  using ReceiveCallback = std::function<void(std::span<const std::uint8_t> payload)>;
  using StatusObserver = std::function<void(const LinkStatus&)>;

  Link(LinkConfig config, ByteSink sink);
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  void set_frame_observer(FrameObserver observer) { frame_observer_ = std::move(observer); }
  void set_status_observer(StatusObserver observer) { status_observer_ = std::move(observer); }

  // Begins the presence test (the first RTS reading is taken now).
  void start(TimeNs now);
  // The device's RTS as the host sees it on CTS: true while asserted (a socket peer counts as
  // present while connected).
  void set_peer_present(bool present) { sync_.set_peer_present(present); }
  void on_bytes(std::span<const std::uint8_t> bytes, TimeNs now);
  // Does what is due at `now`; returns when it next wants to be polled (kNever: only on events).
  TimeNs poll(TimeNs now);
  // Ends the link for a reason outside the protocol: the transport broke (TransportFailed,
  // with its text) or the program is done (Closed). No effect on a link that already ended.
  void stop(LinkError error, std::string text);

  // Installs the callback (replacing an earlier one) and announces the channel to the device,
  // once per link; before the link is operational the announcement waits for it. Frames for a
  // channel without a callback are dropped. Ids above 10 are ignored.
  void open_channel(IntercomChannelId id, ReceiveCallback callback, TimeNs now);
  // Whether the device has announced the channel; stays true for the life of the link.
  bool channel_ready(IntercomChannelId id) const;

  // Queues `data` for `id`: once the device has announced the channel, the data goes out in
  // frames of at most 1019 bytes, in order, taking turns with other sends. `done` receives
  // the count handed to the link: all of it, a part when `deadline` passed between frames or
  // the link ended, 0 when the channel never became ready by `deadline` (kNever: no limit).
  // `done` may run before send() returns.
  void send(IntercomChannelId id, std::vector<std::uint8_t> data, TimeNs deadline, SendDone done,
            TimeNs now);

  const LinkStatus& status() const { return status_; }
  // Bytes the sink has refused so far and that wait for the next poll().
  bool output_pending() const { return !output_.empty(); }

 private:
  void after_sync(TimeNs now);
  void begin_operation(TimeNs now);
  void handle_frame(TimeNs now);
  void pump(TimeNs now);
  void write_frame(const IntercomFrame& frame, TimeNs now);
  void queue_heartbeat(TimeNs now);
  // Ends the link with the protocol's text for `error`.
  void fail(LinkError error, std::string detail);
  void end(LinkError error, std::string text, std::string detail);
  void set_state(LinkState state, std::string text);
  void run_finished_sends();
  void observe(FrameDirection direction, const IntercomFrame& frame, TimeNs now,
               const std::string& problem);

  const LinkConfig config_;
  ByteOutput output_;
  Sync sync_;
  LinkStatus status_;
  FrameObserver frame_observer_;
  StatusObserver status_observer_;

  std::array<ReceiveCallback, IntercomChannelIdMax> callbacks_;
  ReadyChannels announced_;  // by this side
  ReadyChannels ready_;      // by the device
  SendQueue queue_;

  std::array<std::uint8_t, IntercomFrameSize> rx_{};
  std::size_t rx_fill_ = 0;
  TimeNs last_rx_ = 0;        // last complete frame from the device (or begin of operation)
  TimeNs frame_started_ = 0;  // when the frame still in output_ was handed to the sink
  TimeNs next_heartbeat_ = 0;
};

}  // namespace talovar::host

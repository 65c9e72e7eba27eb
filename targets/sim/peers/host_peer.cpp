/*
 * Implements HostPeer through a Line that is both USART0's intercom peer and the owner of the host
 * library's Link. Bytes from the device come in through on_byte. Link output goes out through
 * to_line, which puts at most kLineWindow bytes on the line and tells the link how many it took.
 * poll turns the link's next deadline into a machine event. HostPeer owns the Line through a
 * shared_ptr, and scheduled events hold only a weak_ptr, so an event that fires after the peer is
 * gone does nothing. Received payloads and the frame log live on the Line.
 */
#include "sim/host_peer.h"

#include <algorithm>
#include <utility>

#include "sim/intercom_line.h"
#include "sim/machine.h"
#include "version/version.h"

namespace sim {

namespace host = talovar::host;

namespace {

// Bytes the link may have on the line at once: two frames, so that the line never runs dry
// between two polls, yet a device that stops reading holds the link's next frame back.
constexpr size_t kLineWindow = 2 * IntercomFrameSize;
// While the link has bytes the line refused, it is offered room this often (about 110 byte
// times at 11,250,000 baud, far less than the window).
constexpr uint64_t kDrainPollInterval = 100 * kUs;

}  // namespace

std::string firmware_control_string() { return version_get_githash(nullptr); }

// Every setting keeps the LinkConfig default except the control string.
host::LinkConfig firmware_link_config() {
  host::LinkConfig config;
  config.control_string = firmware_control_string();
  return config;
}

class HostPeer::Line final : public Usart0Peer, public std::enable_shared_from_this<Line> {
 public:
  explicit Line(host::LinkConfig config)
      : link_(std::move(config), [this](std::span<const uint8_t> bytes) { return to_line(bytes); }) {
    link_.set_frame_observer([this](const host::FrameEvent& event) { observe(event); });
  }

  // attached_ is set first so that to_line accepts the bytes the link writes as soon as it starts.
  // Presence starts from the device's current RTS, and poll books the link's first deadline.
  void attach() {
    attached_ = true;
    attach_intercom_peer(this);
    link_.set_peer_present(intercom_device_rts());
    link_.start(now());
    poll();
  }

  // A second detach, or the destructor's, does nothing. Once attached_ is false, to_line takes no
  // more bytes.
  void detach() {
    if (!attached_) return;
    attached_ = false;
    attach_intercom_peer(nullptr);
    link_.stop(host::LinkError::TransportFailed, "detached from the board");
  }

  // Bytes are fed to the link one at a time at the machine's current time, not at the time passed
  // in.
  void on_byte(uint8_t byte, uint64_t /*time_ns*/) override {
    link_.on_bytes(std::span(&byte, 1), now());
    poll();
  }

  void on_device_rts(bool asserted, uint64_t /*time_ns*/) override {
    link_.set_peer_present(asserted);
    poll();
  }

  // Runs what is due and books the next poll.
  void poll() {
    const uint64_t time = now();
    uint64_t next = link_.poll(time);
    // While the link holds bytes the line refused, a poll is due within kDrainPollInterval even if
    // the link itself asks for nothing sooner.
    if (link_.output_pending()) next = std::min(next, time + kDrainPollInterval);
    // A new event is booked only when it is earlier than the one already booked, so events do not
    // pile up. When the link returns kNever and nothing is booked, nothing is scheduled.
    if (next >= scheduled_) return;
    scheduled_ = next;
    std::weak_ptr<Line> self = weak_from_this();
    Machine::instance().schedule(next, [self, next] {
      const auto line = self.lock();
      if (!line) return;
      // Only the event that matches scheduled_ clears it. Example: an event at 500 is booked, then
      // one at 300; the 300 event clears scheduled_ and rebooks, and when the 500 event fires it
      // leaves scheduled_ alone and just polls.
      if (next == line->scheduled_) line->scheduled_ = kNever;
      line->poll();
    });
  }

  host::Link& link() { return link_; }
  // Indexed by channel id and filled only by the first form of open_channel.
  std::array<std::vector<uint8_t>, IntercomChannelIdMax> received;
  std::vector<Frame> frames;
  bool recording = true;

 private:
  static uint64_t now() { return Machine::instance().now_ns(); }

  size_t to_line(std::span<const uint8_t> bytes) {
    if (!attached_) return 0;
    const size_t queued = intercom_peer_queued();
    // The room is the window minus what is already queued. With IntercomFrameSize + 10 bytes
    // queued, IntercomFrameSize - 10 more are taken; with a full window, nothing is.
    const size_t room = queued >= kLineWindow ? 0 : kLineWindow - queued;
    const size_t take = std::min(room, bytes.size());
    if (take > 0) intercom_peer_send(bytes.data(), take);
    return take;
  }

  // Frames are logged only while recording is on, and each payload is copied into the Frame's own
  // vector.
  void observe(const host::FrameEvent& event) {
    if (!recording) return;
    frames.push_back(Frame{event.direction, event.time, event.channel_id, event.data_size,
                           event.check_ok, event.summary,
                           std::vector<uint8_t>(event.payload.begin(), event.payload.end())});
  }

  host::Link link_;
  bool attached_ = false;
  uint64_t scheduled_ = kNever;  // the earliest poll booked on the machine
};

HostPeer::HostPeer(host::LinkConfig config) : line_(std::make_shared<Line>(std::move(config))) {}

// Destruction always detaches, so the board's intercom peer is unhooked even when the owner never
// called detach.
HostPeer::~HostPeer() { line_->detach(); }

void HostPeer::attach() { line_->attach(); }
void HostPeer::detach() { line_->detach(); }

void HostPeer::open_channel(IntercomChannelId id) {
  Line* line = line_.get();
  open_channel(id, [line, id](std::span<const uint8_t> payload) {
    // Payloads are appended in arrival order, so received(id) holds everything that has arrived on
    // the channel, joined together.
    auto& sink = line->received[id];
    sink.insert(sink.end(), payload.begin(), payload.end());
  });
}

void HostPeer::open_channel(IntercomChannelId id, host::Link::ReceiveCallback callback) {
  line_->link().open_channel(id, std::move(callback), Machine::instance().now_ns());
  // Polling at once lets the link act on the new channel, for example by announcing it, without
  // waiting for an earlier booked poll.
  line_->poll();
}

void HostPeer::send(IntercomChannelId id, std::vector<uint8_t> data, uint64_t timeout_ns,
                    host::SendDone done) {
  const uint64_t now = Machine::instance().now_ns();
  // time_after turns the relative time-out into an absolute deadline from now. Polling afterwards
  // lets the send start right away.
  line_->link().send(id, std::move(data), host::time_after(now, timeout_ns), std::move(done), now);
  line_->poll();
}

void HostPeer::send_raw(std::span<const uint8_t> bytes) {
  // These bytes go around the link and its window, so the link's frame observer never sees them
  // and they are not in frames().
  intercom_peer_send(bytes.data(), bytes.size());
}

const host::LinkStatus& HostPeer::status() const { return line_->link().status(); }

bool HostPeer::channel_ready(IntercomChannelId id) const { return line_->link().channel_ready(id); }

const std::vector<uint8_t>& HostPeer::received(IntercomChannelId id) const {
  // at() throws for a channel id outside the array, and gives an empty vector for a channel that
  // has received nothing.
  return line_->received.at(id);
}

const std::vector<HostPeer::Frame>& HostPeer::frames() const { return line_->frames; }

void HostPeer::record_frames(bool record) { line_->recording = record; }

host::Link& HostPeer::link() { return line_->link(); }

}  // namespace sim

/*
 * Drives one host link from start to failure. start() and poll() run the presence test and
 * handshake through Sync, and after_sync() turns each Sync outcome into a LinkState. Once the link
 * is Operational, bytes from on_bytes() are cut into fixed-size frames for handle_frame().
 * Outgoing data waits in SendQueue; pump() writes one frame at a time into ByteOutput, the next
 * only once the sink took the last whole, then expires overdue sends and runs their completions.
 * Every ending goes through end(), which discards unsent bytes and completes queued sends, so a
 * later error leaves the first status in place.
 */
#include "host/link.h"

#include <algorithm>
#include <cstdio>

#include "host/frame_codec.h"

namespace talovar::host {
namespace {

// Whole seconds print as an integer and anything else with %g: a 15-second limit gives "15", and
// 1.5 seconds gives "1.5".
std::string seconds_text(TimeNs time) {
  char text[32];
  if (time % kSecond == 0) {
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(time / kSecond));
  } else {
    std::snprintf(text, sizeof text, "%g", static_cast<double>(time) / kSecond);
  }
  return text;
}

}  // namespace

// sync_ is built from config_ rather than the moved-from argument; this relies on config_ being
// declared before sync_.
Link::Link(LinkConfig config, ByteSink sink)
    : config_(std::move(config)),
      output_(std::move(sink)),
      sync_(config_.control_string, config_.sync_budget) {}

void Link::start(TimeNs now) {
  // Only the first call does anything; a started or ended link ignores it.
  if (status_.state != LinkState::Idle) return;
  set_state(LinkState::Presence, "waiting for presence");
  sync_.start(now, output_);
  // The first outcome may already change the state, for example a failure reported by Sync at
  // once.
  after_sync(now);
}

void Link::on_bytes(std::span<const std::uint8_t> bytes, TimeNs now) {
  if (status_.state == LinkState::Presence || status_.state == LinkState::Handshake) {
    // Sync consumes what belongs to presence and handshake and returns how many bytes it took.
    // Bytes after the handshake then fall through to framing in the same call if the link just
    // became Operational.
    bytes = bytes.subspan(sync_.on_bytes(bytes, now, output_));
    after_sync(now);
  }
  // Framing is by byte count alone: every 1024 bytes are one frame.
  while (!bytes.empty() && status_.state == LinkState::Operational) {
    // Example: with 1000 bytes already held, 1500 arriving bytes fill the frame with 24, hand it
    // over, and keep 476 for the next one.
    const std::size_t take = std::min(bytes.size(), rx_.size() - rx_fill_);
    std::copy_n(bytes.begin(), take, rx_.begin() + rx_fill_);
    rx_fill_ += take;
    bytes = bytes.subspan(take);
    // The state is checked again on each pass because handle_frame() may end the link; the rest of
    // the bytes are then dropped.
    if (rx_fill_ == rx_.size()) {
      rx_fill_ = 0;
      handle_frame(now);
    }
  }
  // Receive callbacks may have queued sends, and ready_ may have gained a channel, so queued
  // frames get a chance to go out.
  pump(now);
}

TimeNs Link::poll(TimeNs now) {
  if (status_.state == LinkState::Presence || status_.state == LinkState::Handshake) {
    sync_.poll(now, output_);
    output_.flush();
    after_sync(now);
    // Sends whose deadline passed before the link is operational, such as those on channels never
    // announced, complete here.
    queue_.expire(now);
    run_finished_sends();
    if (status_.state != LinkState::Operational) {
      // When Sync just reported Done, this falls through so the operational checks and the first
      // heartbeat deadline apply in the same call.
      return status_.failed() ? kNever : std::min(sync_.next_deadline(), queue_.next_deadline());
    }
  }
  if (status_.state != LinkState::Operational) return kNever;

  // flush() is false while bytes of the current frame still wait, so the timeout counts from when
  // that frame was handed to the sink.
  if (!output_.flush() && now - frame_started_ >= config_.send_timeout) {
    fail(LinkError::SendTimedOut, "a frame was not taken within " +
                                      std::to_string(config_.send_timeout / kMillisecond) + " ms");
    return kNever;
  }
  if (now - last_rx_ >= config_.silence_limit) {
    fail(LinkError::DeviceSilent, "");
    return kNever;
  }
  // queue_heartbeat() also moves next_heartbeat_ forward, so one poll queues at most one
  // heartbeat.
  if (now >= next_heartbeat_) queue_heartbeat(now);
  pump(now);
  // pump() runs send completions, which may stop the link.
  if (status_.state != LinkState::Operational) return kNever;

  TimeNs deadline = std::min(
      {next_heartbeat_, time_after(last_rx_, config_.silence_limit), queue_.next_deadline()});
  // The send timeout matters only while a frame is held; otherwise it would ask for a needless
  // wake-up.
  if (output_pending())
    deadline = std::min(deadline, time_after(frame_started_, config_.send_timeout));
  return deadline;
}

// The caller's text becomes the status text and the detail stays empty, so describe() returns that
// text alone.
void Link::stop(LinkError error, std::string text) { end(error, std::move(text), ""); }

void Link::open_channel(IntercomChannelId id, ReceiveCallback callback, TimeNs now) {
  if (id >= IntercomChannelIdMax) return;
  // The callback is installed even on an ended link, but such a link delivers no more frames.
  callbacks_[id] = std::move(callback);
  if (announced_.test(id) || status_.failed()) return;
  announced_.set(id);
  const IntercomFrame frame = make_meta_frame(IntercomMetaFrameTypeChannelReady, id);
  const auto payload = frame_payload(frame);
  // A meta frame with no deadline and no completion. pump() writes nothing before Operational, so
  // an announcement made early waits in the queue.
  queue_.push(IntercomChannelIdMax, {payload.begin(), payload.end()}, kNever, false, {});
  pump(now);
}

bool Link::channel_ready(IntercomChannelId id) const {
  return id < IntercomChannelIdMax && ready_.test(id);
}

void Link::send(IntercomChannelId id, std::vector<std::uint8_t> data, TimeNs deadline,
                SendDone done, TimeNs now) {
  // Nothing is queued: done learns of 0 bytes before send() returns.
  if (id >= IntercomChannelIdMax || status_.failed()) {
    if (done) done(0);
    return;
  }
  queue_.push(id, std::move(data), deadline, true, std::move(done));
  pump(now);
  if (status_.state != LinkState::Operational) {
    queue_.expire(now);
    run_finished_sends();
  }
}

void Link::after_sync(TimeNs now) {
  // States are set only on change, so the status observer sees each transition once even though
  // after_sync runs on every call.
  switch (sync_.outcome()) {
    case Sync::Outcome::Presence:
      break;
    case Sync::Outcome::Handshake:
      if (status_.state != LinkState::Handshake) set_state(LinkState::Handshake, "handshake");
      break;
    case Sync::Outcome::Done:
      if (status_.state != LinkState::Operational) begin_operation(now);
      break;
    case Sync::Outcome::NoPresence:
      // The Sync detail becomes the status detail, for example which character of the control
      // string differed.
      fail(LinkError::NoPresence, sync_.detail());
      break;
    case Sync::Outcome::HandshakeFailed:
      fail(LinkError::HandshakeFailed, sync_.detail());
      break;
  }
}

void Link::begin_operation(TimeNs now) {
  // Silence is measured from here, not from time 0, so a long handshake does not count against the
  // device.
  last_rx_ = now;
  set_state(LinkState::Operational, "ok");
  // The first heartbeat goes out now, behind the announcements of channels opened earlier.
  queue_heartbeat(now);
  pump(now);
}

void Link::queue_heartbeat(TimeNs now) {
  const IntercomFrame frame = make_meta_frame(IntercomMetaFrameTypeHeartbeat, 0);
  const auto payload = frame_payload(frame);
  queue_.push(IntercomChannelIdMax, {payload.begin(), payload.end()}, kNever, false, {});
  // With a heartbeat_interval of kNever, only the heartbeat queued when operation begins goes out.
  next_heartbeat_ = time_after(now, config_.heartbeat_interval);
}

void Link::handle_frame(TimeNs now) {
  const IntercomFrame frame = frame_from_bytes(rx_);
  const std::string problem = frame_problem(frame);
  // The observer sees even a corrupt frame, with the problem as its summary.
  observe(FrameDirection::FromDevice, frame, now, problem);
  last_rx_ = now;
  if (!problem.empty()) {
    fail(LinkError::CorruptFrame, problem);
    return;
  }
  if (frame.channel_id == IntercomChannelIdMax) {
    // Heartbeats only keep the silence check quiet.
    if (frame.data[0] == IntercomMetaFrameTypeChannelReady) ready_.set(frame.data[1]);
    return;
  }
  // A copy, so that a callback that replaces itself does not destroy the running function.
  const ReceiveCallback callback = callbacks_[frame.channel_id];
  if (callback) callback(frame_payload(frame));
}

void Link::pump(TimeNs now) {
  // One frame at a time: the next is cut only when the sink has taken the last one whole.
  while (status_.state == LinkState::Operational && output_.flush()) {
    // next_frame() gets ready_ so it yields data only for channels the device announced.
    const auto frame = queue_.next_frame(now, ready_);
    if (!frame) break;
    write_frame(*frame, now);
  }
  // Expiry comes after writing, so a send whose frame went out this call counts its bytes before
  // its deadline ends it.
  queue_.expire(now);
  run_finished_sends();
}

void Link::write_frame(const IntercomFrame& frame, TimeNs now) {
  observe(FrameDirection::ToDevice, frame, now, {});
  // Starts the send timeout checked in poll().
  frame_started_ = now;
  output_.write(frame_bytes(frame));
}

void Link::fail(LinkError error, std::string detail) {
  std::string text;
  // TransportFailed and Closed have texts here as well, though stop() passes the caller's text
  // through end() directly. None leaves the text empty.
  switch (error) {
    case LinkError::NoPresence:
      text = "no presence";
      break;
    case LinkError::HandshakeFailed:
      text = "handshake failed: version mismatch";
      break;
    case LinkError::CorruptFrame:
      text = "corrupt frame";
      break;
    case LinkError::DeviceSilent:
      text = "device silent for " + seconds_text(config_.silence_limit) + " s";
      break;
    case LinkError::SendTimedOut:
      text = "send timed out";
      break;
    case LinkError::TransportFailed:
      text = "transport failed";
      break;
    case LinkError::Closed:
      text = "closed";
      break;
    case LinkError::None:
      break;
  }
  end(error, std::move(text), std::move(detail));
}

void Link::end(LinkError error, std::string text, std::string detail) {
  if (status_.failed()) return;
  // Unsent bytes are dropped so that no part of a frame reaches the wire after the end.
  output_.discard();
  // The error and detail are stored before set_state(), so the observer sees the complete final
  // status.
  status_.error = error;
  status_.detail = std::move(detail);
  set_state(LinkState::Failed, std::move(text));
  // Cancelled sends report what was already handed over: bytes of frames already written count,
  // and a send never started reports 0.
  queue_.cancel_all();
  run_finished_sends();
}

void Link::set_state(LinkState state, std::string text) {
  status_.state = state;
  status_.text = std::move(text);
  // The observer runs on every call, with the status already updated.
  if (status_observer_) status_observer_(status_);
}

void Link::run_finished_sends() {
  for (auto& finished : queue_.take_finished()) finished();
}

void Link::observe(FrameDirection direction, const IntercomFrame& frame, TimeNs now,
                   const std::string& problem) {
  if (!frame_observer_) return;
  // check_ok is computed from the frame itself, independently of whether frame_problem found a
  // problem.
  frame_observer_(FrameEvent{
      .direction = direction,
      .time = now,
      .channel_id = frame.channel_id,
      .channel_name = channel_name(frame.channel_id),
      .data_size = frame.data_size,
      .check_ok = intercom_frame_is_valid(&frame),
      .summary = problem.empty() ? describe_frame(frame) : problem,
      .payload = frame_payload(frame),
  });
}

}  // namespace talovar::host

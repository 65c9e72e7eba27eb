/*
 * Holds pending sends in a deque and hands them out one frame at a time. `next_frame` takes the
 * first eligible request, cuts one frame from its unsent bytes and puts it back at the tail if
 * bytes remain. When a send ends by completing, expiring or being cancelled, `finish` moves its
 * callback, bound to the byte count, into `finished_`. The queue itself never runs those
 * callbacks. They run only when the caller collects them with `take_finished`.
 */
#include "host/send_queue.h"

#include <algorithm>

#include "host/frame_codec.h"

namespace talovar::host {

void SendQueue::push(std::uint8_t channel_id, std::vector<std::uint8_t> data, TimeNs deadline,
                     bool wait_for_ready, SendDone done) {
  Request request{channel_id, std::move(data), 0, deadline, wait_for_ready, std::move(done)};
  // An empty send ends at once with 0 bytes sent and is never queued.
  if (request.data.empty()) {
    finish(request);
    return;
  }
  waiting_.push_back(std::move(request));
}

std::optional<IntercomFrame> SendQueue::next_frame(TimeNs now, const ReadyChannels& ready) {
  const auto eligible = [&](const Request& r) {
    // A deadline exactly equal to `now` still lets the request send here, although `expire` at
    // that same `now` ends it.
    return now <= r.deadline && (!r.wait_for_ready || ready.test(r.channel_id));
  };
  // Requests that are not eligible keep their places; the search takes the first eligible one in
  // queue order.
  const auto it = std::find_if(waiting_.begin(), waiting_.end(), eligible);
  if (it == waiting_.end()) return std::nullopt;

  Request request = std::move(*it);
  waiting_.erase(it);
  const IntercomFrame frame =
      make_frame(request.channel_id, std::span(request.data).subspan(request.sent));
  request.sent += frame.data_size;
  if (request.sent == request.data.size()) {
    finish(request);
  } else {
    // Takes its turn again behind the others.
    waiting_.push_back(std::move(request));
  }
  return frame;
}

void SendQueue::expire(TimeNs now) {
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    if (now >= it->deadline) {
      finish(*it);
      it = waiting_.erase(it);
    } else {
      ++it;
    }
  }
}

void SendQueue::cancel_all() {
  for (auto& request : waiting_) finish(request);
  waiting_.clear();
}

std::vector<std::function<void()>> SendQueue::take_finished() {
  std::vector<std::function<void()>> finished;
  finished.swap(finished_);
  return finished;
}

TimeNs SendQueue::next_deadline() const {
  TimeNs deadline = kNever;
  for (const auto& request : waiting_) deadline = std::min(deadline, request.deadline);
  return deadline;
}

void SendQueue::finish(Request& request) {
  if (request.done) {
    // The count is captured now, so an expired send reports what had gone out before its deadline.
    finished_.push_back([done = std::move(request.done), sent = request.sent] { done(sent); });
  }
  // A moved-from `std::function` has an unspecified state; clearing it guarantees the callback is
  // handed on at most once.
  request.done = nullptr;
}

}  // namespace talovar::host

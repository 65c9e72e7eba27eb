/*
 * Runs an intercom link over a transport on two background threads. The I/O thread polls the
 * transport and an eventfd, drives the link's timers and feeds it the bytes it reads. The delivery
 * thread hands received payloads to the program's callbacks outside the lock. All shared state is
 * guarded by `mutex_`. After each link step, `settle` notifies `changed_`, which the blocking
 * public calls wait on. `connect` starts the threads once; `close` stops the link, joins both
 * threads and only then drops the transport.
 */
#include "host/session.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "host/endpoint.h"
#include "host/quiet_thread.h"

namespace talovar::host {
namespace {

// Bytes taken from the transport per wake-up.
constexpr std::size_t kReadChunk = 64 * 1024;

// poll()'s time-out for a deadline: rounded up, so that the wait never ends just before it.
int poll_timeout(TimeNs deadline, TimeNs now) {
  // -1 makes `poll` wait with no time limit.
  if (deadline == kNever) return -1;
  if (deadline <= now) return 0;
  // Example: 1.5 ms left gives (1,500,000 + 999,999) / 1,000,000 = 2 ms.
  const TimeNs ms = (deadline - now + kMillisecond - 1) / kMillisecond;
  return static_cast<int>(std::min<TimeNs>(ms, INT_MAX));
}

}  // namespace

Session::Session(std::unique_ptr<Transport> transport, LinkConfig config)
    : transport_(std::move(transport)),
      wake_fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      link_(std::move(config), [this](std::span<const std::uint8_t> bytes) {
        // Runs inside the link with the lock held, so an error is only recorded here; `settle`
        // stops the link afterwards.
        const IoResult result = transport_->write(bytes);
        // Only the first transport error is kept.
        if (!result.error.empty() && transport_error_.empty()) transport_error_ = result.error;
        return result.bytes;
      }) {}

Session::~Session() {
  close();
  ::close(wake_fd_);
}

void Session::set_frame_observer(FrameObserver observer) {
  const std::lock_guard lock(mutex_);
  link_.set_frame_observer(std::move(observer));
}

LinkStatus Session::connect() {
  std::unique_lock lock(mutex_);
  // Stopping the link here makes the check below fail, so no threads start and the wait returns at
  // once with the failed status.
  if (!transport_) link_.stop(LinkError::TransportFailed, "no transport");
  // Starts only once; later calls, and calls made after a stop, just wait for the outcome.
  if (!started_ && !stopping_ && !link_.status().failed()) {
    started_ = true;
    link_.set_peer_present(transport_->peer_present());
    link_.start(now());
    settle();
    io_thread_ = start_quiet_thread([this] { run_io(); });
    delivery_thread_ = start_quiet_thread([this] { run_delivery(); });
  }
  // Wakes through `changed_`, which `settle` notifies after each link step.
  changed_.wait(lock, [this] {
    const LinkState state = link_.status().state;
    return state == LinkState::Operational || state == LinkState::Failed;
  });
  return link_.status();
}

std::string Session::open_channel(IntercomChannelId id, ReceiveCallback callback) {
  // An empty string means success.
  if (id >= IntercomChannelIdMax) return "there is no channel " + std::to_string(id);
  {
    const std::lock_guard lock(mutex_);
    // Stored before the channel opens, so the delivery thread already finds the callback for the
    // first payload.
    callbacks_[id] = std::move(callback);
    link_.open_channel(
        id,
        [this, id](std::span<const std::uint8_t> payload) {
          // Runs inside the link with the lock held; the delivery thread calls the program.
          inbox_.emplace_back(id, std::vector<std::uint8_t>(payload.begin(), payload.end()));
          inbox_changed_.notify_one();
        },
        now());
    settle();
  }
  // Called after the lock is released, so the I/O thread re-plans its wait with the new output.
  wake_io_thread();
  return {};
}

void Session::close_channel(IntercomChannelId id) {
  if (id >= IntercomChannelIdMax) return;
  const std::lock_guard lock(mutex_);
  // Only the program callback is cleared; payloads still arrive and the delivery thread drops
  // them.
  callbacks_[id] = nullptr;
}

bool Session::wait_channel_ready(IntercomChannelId id, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  const auto ready = [&] { return link_.channel_ready(id) || link_.status().failed(); };
  if (timeout == kForever) {
    changed_.wait(lock, ready);
  } else {
    // A negative timeout becomes zero, which checks the condition once.
    changed_.wait_for(lock, std::max(timeout, std::chrono::milliseconds(0)), ready);
  }
  // Checked again, since `wait_for` may have returned on timeout.
  return link_.channel_ready(id) && !link_.status().failed();
}

std::size_t Session::send(IntercomChannelId id, std::span<const std::uint8_t> bytes,
                          std::chrono::milliseconds timeout) {
  struct Outcome {
    bool done = false;
    std::size_t sent = 0;
  };
  // Shared between this call and the callback the link holds.
  const auto outcome = std::make_shared<Outcome>();
  std::unique_lock lock(mutex_);
  link_.send(
      id, std::vector<std::uint8_t>(bytes.begin(), bytes.end()), deadline_after(timeout),
      [outcome](std::size_t sent) {
        outcome->done = true;
        outcome->sent = sent;
      },
      now());
  settle();
  lock.unlock();
  // The I/O thread must learn the new deadline and any bytes the transport refused.
  wake_io_thread();
  lock.lock();
  // Returns the count the link reported to the callback.
  changed_.wait(lock, [&] { return outcome->done; });
  return outcome->sent;
}

LinkStatus Session::status() const {
  const std::lock_guard lock(mutex_);
  return link_.status();
}

LinkStatus Session::wait_until_ended(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  const auto ended = [this] { return link_.status().failed(); };
  if (timeout == kForever) {
    changed_.wait(lock, ended);
  } else {
    changed_.wait_for(lock, std::max(timeout, std::chrono::milliseconds(0)), ended);
  }
  return link_.status();
}

void Session::close() {
  {
    const std::lock_guard lock(mutex_);
    // A second call, including the one from the destructor, returns here.
    if (stopping_) return;
    stopping_ = true;
    link_.stop(LinkError::Closed, "closed");
    settle();
    // Lets the delivery thread see `stopping_` and exit; payloads still in the inbox are not
    // delivered.
    inbox_changed_.notify_all();
  }
  wake_io_thread();
  // Joined without the lock, which both threads need in order to finish.
  if (io_thread_.joinable()) io_thread_.join();
  if (delivery_thread_.joinable()) delivery_thread_.join();
  // The device learns of the end from the connection closing. Nothing touches the transport
  // once the link has ended and the threads are gone.
  const std::lock_guard lock(mutex_);
  transport_.reset();
}

TimeNs Session::now() const {
  // Nanoseconds since `origin_`, on the monotonic clock.
  return static_cast<TimeNs>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now() - origin_)
                                 .count());
}

TimeNs Session::deadline_after(std::chrono::milliseconds timeout) const {
  if (timeout == kForever) return kNever;
  // A negative timeout is clamped to zero, giving a deadline of now.
  return time_after(now(),
                    static_cast<TimeNs>(std::max<std::int64_t>(timeout.count(), 0)) * kMillisecond);
}

void Session::settle() {
  // Turns an error recorded by the write callback into a stop, once.
  if (!transport_error_.empty() && !link_.status().failed()) {
    link_.stop(LinkError::TransportFailed, transport_error_);
  }
  changed_.notify_all();
}

void Session::wake_io_thread() {
  const std::uint64_t one = 1;
  // Adds to the eventfd counter, which makes `wake_fd_` readable and ends the I/O thread's `poll`.
  [[maybe_unused]] const ssize_t written = ::write(wake_fd_, &one, sizeof one);
}

void Session::run_io() {
  std::vector<std::uint8_t> buffer(kReadChunk);
  bool wrote_last_time = false;
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const TimeNs now = this->now();
    link_.set_peer_present(transport_->peer_present());
    // Lets the link run its timers and write output, and gives the next deadline for the wait.
    const TimeNs deadline = link_.poll(now);
    settle();
    const bool active = !link_.status().failed();
    // A transport may report room and still take nothing (a serial port whose driver queue is
    // full); then retry every millisecond instead of spinning on POLLOUT.
    const bool want_write = active && link_.output_pending();
    // Stalled when the last wait reported POLLOUT yet output is still pending.
    const bool stalled = want_write && wrote_last_time;
    const short events = POLLIN | (want_write && !stalled ? POLLOUT : 0);
    int timeout = poll_timeout(deadline, now);
    // In that case the wait is capped at 1 ms, so the link retries the write soon.
    if (stalled && (timeout < 0 || timeout > 1)) timeout = 1;
    lock.unlock();

    // `poll` ignores a negative fd, so a failed link waits only on the wake fd.
    pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {active ? transport_->fd() : -1, events, 0}};
    const int ready = ::poll(fds, 2, timeout);
    if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
      std::uint64_t count;
      // Reading resets the eventfd counter, so the next wait blocks again.
      [[maybe_unused]] const ssize_t got = ::read(wake_fd_, &count, sizeof count);
    }
    wrote_last_time = ready > 0 && (fds[1].revents & POLLOUT) != 0;

    lock.lock();
    // Reads only when the transport fd reported input, a hang-up or an error; `read` turns the
    // last two into an error result.
    if (stopping_ || ready <= 0 || (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    const IoResult result = transport_->read(buffer);
    if (!result.error.empty()) {
      link_.stop(LinkError::TransportFailed, result.error);
    } else if (result.bytes > 0) {
      // Uses a fresh time, since the wait may have lasted a while.
      link_.on_bytes(std::span(buffer).first(result.bytes), this->now());
    }
    settle();
  }
}

void Session::run_delivery() {
  std::unique_lock lock(mutex_);
  while (true) {
    inbox_changed_.wait(lock, [this] { return stopping_ || !inbox_.empty(); });
    // `stopping_` is checked before the inbox, so pending payloads are dropped.
    if (stopping_) return;
    auto [id, payload] = std::move(inbox_.front());
    inbox_.pop_front();
    // Copied under the lock, so a concurrent `close_channel` does not affect a call already made.
    const ReceiveCallback callback = callbacks_[id];
    lock.unlock();
    // Called without the lock, so a callback may call back into the session, for example `send`.
    if (callback) callback(payload);
    lock.lock();
  }
}

Result<std::unique_ptr<Session>> open_session(std::string_view connect_string, LinkConfig config) {
  // The connect string is parsed first, and any error from it, or from opening the transport, is
  // returned unchanged.
  const auto endpoint = parse_endpoint(connect_string);
  if (!endpoint) return Result<std::unique_ptr<Session>>::failure(endpoint.error());
  auto transport = open_transport(*endpoint);
  if (!transport) return Result<std::unique_ptr<Session>>::failure(transport.error());
  return std::make_unique<Session>(std::move(*transport), std::move(config));
}

}  // namespace talovar::host

// The intercom for programs: a blocking, thread-safe facade that owns a transport and runs the
// link core on the wall clock in an I/O thread of its own.
//
//   auto session = open_session("unix:/tmp/talovar.sock", {.control_string = "1a2b3c4d"});
//   if (!session) fail(session.error());
//   const LinkStatus status = (*session)->connect();
//   if (!status.ok()) fail(status.describe());
//   (*session)->open_channel(IntercomChannelIdCli, [](std::span<const uint8_t> bytes) {...});
//   (*session)->send(IntercomChannelIdCli, bytes, std::chrono::seconds(1));
//
// Receive callbacks run on a delivery thread of their own, one at a time in arrival order, so
// they may block and may call send(). Every call may come from any thread, except that close()
// and the destructor must not be called from a receive callback, and a frame observer must not
// call the session at all.
#pragma once

#include <wire/intercom_frame.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "host/frame_event.h"
#include "host/host_connection.h"
#include "host/link.h"
#include "host/link_config.h"
#include "host/link_status.h"
#include "host/result.h"
#include "host/transport.h"

namespace talovar::host {

class Session : public HostConnection {
 public:
  Session(std::unique_ptr<Transport> transport, LinkConfig config);
  ~Session() override;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Sees every frame in both directions (for traces). Runs on whichever thread moved the
  // frame, with the session's lock held. Set it before connect().
  void set_frame_observer(FrameObserver observer);

  // Starts the link and waits until it is operational or has failed (the link's own budget of
  // 2 s for presence and handshake bounds the wait). Returns the status; status().describe()
  // explains a failure. Calling it again only waits again.
  LinkStatus connect() override;

  // Installs the callback and announces the channel to the device (once per session). May be
  // called before connect(); the announcement then goes out when the link is up. Always empty:
  // every channel is the session's own.
  std::string open_channel(IntercomChannelId id, ReceiveCallback callback) override;

  // The callback goes; the channel stays announced (the device cannot be told otherwise).
  void close_channel(IntercomChannelId id) override;

  // Waits until the device has announced the channel; false at the time-out or when the link
  // ended.
  bool wait_channel_ready(IntercomChannelId id, std::chrono::milliseconds timeout) override;

  // Sends `bytes` on the channel in frames of at most 1019 bytes and returns the count handed
  // to the link: all of them; fewer when `timeout` passed between frames or the link ended;
  // 0 when the device did not announce the channel within `timeout` (0: do not wait at all,
  // kForever: no limit). Handed over means written to the transport, not yet processed.
  std::size_t send(IntercomChannelId id, std::span<const std::uint8_t> bytes,
                   std::chrono::milliseconds timeout) override;

  LinkStatus status() const override;
  // Waits until the link has ended (any error, or close()); returns the status then, or the
  // current one at the time-out.
  LinkStatus wait_until_ended(std::chrono::milliseconds timeout);

  // Ends the link ("closed"), stops the threads and closes the transport. Blocked senders
  // return. Idempotent.
  void close() override;

 private:
  TimeNs now() const;
  TimeNs deadline_after(std::chrono::milliseconds timeout) const;
  // After every call into the link, with the lock held: ends the link on a transport error the
  // sink met, and wakes the waiters.
  void settle();
  void wake_io_thread();
  void run_io();
  void run_delivery();

  const std::chrono::steady_clock::time_point origin_ = std::chrono::steady_clock::now();
  std::unique_ptr<Transport> transport_;
  int wake_fd_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::condition_variable inbox_changed_;
  Link link_;
  std::string transport_error_;
  std::array<ReceiveCallback, IntercomChannelIdMax> callbacks_;
  std::deque<std::pair<IntercomChannelId, std::vector<std::uint8_t>>> inbox_;
  bool started_ = false;
  bool stopping_ = false;

  std::thread io_thread_;
  std::thread delivery_thread_;
};

// Parses the connect string (see endpoint.h), opens the transport and makes a session on it;
// the error says what went wrong. The session is not connected yet.
Result<std::unique_ptr<Session>> open_session(std::string_view connect_string, LinkConfig config);

}  // namespace talovar::host

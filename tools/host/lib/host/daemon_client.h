// A program's way to the device through the link daemon (daemon_protocol.h): the daemon holds
// the intercom, this holds the channels the program takes.
//
//   auto client = connect_daemon(default_daemon_socket_path(), std::chrono::seconds(1));
//   if (client) (*client)->open_channel(IntercomChannelIdCli, ...);
//
// Receive callbacks run on the client's reader thread, one at a time in arrival order; they may
// call send(), and should not block for long: a client that leaves the daemon's buffer for it to
// fill is dropped. close() and the destructor must not be called from a callback.
#pragma once

#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "host/daemon_protocol.h"
#include "host/host_connection.h"
#include "host/result.h"

namespace talovar::host {

class DaemonClient : public HostConnection {
 public:
  // Takes a connected socket whose Welcome has been read (see connect_daemon).
  DaemonClient(int fd, DaemonMessageReader reader);
  ~DaemonClient() override;

  LinkStatus connect() override;
  std::string open_channel(IntercomChannelId id, ReceiveCallback callback) override;
  void close_channel(IntercomChannelId id) override;
  bool wait_channel_ready(IntercomChannelId id, std::chrono::milliseconds timeout) override;
  std::size_t send(IntercomChannelId id, std::span<const std::uint8_t> bytes,
                   std::chrono::milliseconds timeout) override;
  LinkStatus status() const override;
  void close() override;

 private:
  void run_reader();
  bool write_all(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout);
  void end(std::string text);

  const int fd_;
  DaemonMessageReader reader_;
  std::mutex write_mutex_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::array<ReceiveCallback, IntercomChannelIdMax> callbacks_;
  std::array<std::optional<std::string>, IntercomChannelIdMax> open_answers_;  // "" = Opened
  std::uint32_t ready_ = 0;
  std::optional<std::string> ended_;
  bool closed_ = false;
  std::thread reader_thread_;
};

// Connects to the daemon at `path` and says Hello; fails when nothing listens there, or what
// listens does not answer as a daemon within `timeout`.
Result<std::unique_ptr<DaemonClient>> connect_daemon(const std::string& path,
                                                     std::chrono::milliseconds timeout);

}  // namespace talovar::host

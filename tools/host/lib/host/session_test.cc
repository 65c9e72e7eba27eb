// The blocking facade over a real Unix socket, with a second session as the device. Waits end
// on events; the only time limits are generous budgets that a healthy run never approaches.
#include "host/session.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "host/socket_transport.h"

namespace talovar::host {
namespace {

LinkConfig patient_config() {
  LinkConfig config;
  config.control_string = "1a2b3c4d";
  config.sync_budget = 120 * kSecond;
  config.silence_limit = kNever;
  return config;
}

// A listening Unix socket in a fresh temporary folder.
class Listener {
 public:
  Listener() {
    char folder[] = "/tmp/talovar-host-XXXXXX";
    folder_ = ::mkdtemp(folder);
    path_ = folder_ + "/intercom.sock";
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd_, 1), 0);
  }
  ~Listener() {
    ::close(fd_);
    ::unlink(path_.c_str());
    ::rmdir(folder_.c_str());
  }
  std::unique_ptr<Transport> accept() {
    return std::make_unique<SocketTransport>(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC),
                                             "accepted");
  }
  const std::string& path() const { return path_; }

 private:
  std::string folder_;
  std::string path_;
  int fd_;
};

// Collects what a channel receives until a number of bytes has arrived.
class Inbox {
 public:
  void add(std::span<const std::uint8_t> payload) {
    const std::lock_guard lock(mutex_);
    bytes_.insert(bytes_.end(), payload.begin(), payload.end());
    ++frames_;
    arrived_.notify_all();
  }
  std::vector<std::uint8_t> wait_for(size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [&] { return bytes_.size() >= count; });
    return bytes_;
  }
  size_t frames() {
    const std::lock_guard lock(mutex_);
    return frames_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::uint8_t> bytes_;
  size_t frames_ = 0;
};

TEST(Session, TwoSessionsTalkOverAUnixSocket) {
  Listener listener;
  auto host = open_session("unix:" + listener.path(), patient_config());
  ASSERT_TRUE(host) << host.error();
  Session device(listener.accept(), patient_config());

  Inbox host_inbox;
  Inbox device_inbox;
  (*host)->open_channel(IntercomChannelIdCli,
                        [&](std::span<const std::uint8_t> p) { host_inbox.add(p); });
  // The device echoes what it gets, from inside its receive callback.
  device.open_channel(IntercomChannelIdCli, [&](std::span<const std::uint8_t> p) {
    device_inbox.add(p);
    device.send(IntercomChannelIdCli, p, kForever);
  });

  auto device_connected = std::async(std::launch::async, [&] { return device.connect(); });
  const LinkStatus status = (*host)->connect();
  ASSERT_TRUE(status.ok()) << status.describe();
  ASSERT_TRUE(device_connected.get().ok());

  std::vector<std::uint8_t> message(2500);
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<std::uint8_t>(i * 7);
  EXPECT_EQ((*host)->send(IntercomChannelIdCli, message, kForever), message.size());
  EXPECT_EQ(device_inbox.wait_for(message.size()), message);
  EXPECT_EQ(device_inbox.frames(), 3u);  // 1019 + 1019 + 462
  EXPECT_EQ(host_inbox.wait_for(message.size()), message);

  // The device never opened this channel: nothing is sent.
  EXPECT_EQ((*host)->send(IntercomChannelIdBle, message, std::chrono::milliseconds(0)), 0u);

  device.close();
  const LinkStatus ended = (*host)->wait_until_ended(kForever);
  EXPECT_EQ(ended.error, LinkError::TransportFailed);
  EXPECT_EQ(ended.text, "connection closed by the device");
  EXPECT_EQ((*host)->send(IntercomChannelIdCli, message, kForever), 0u);
}

}  // namespace
}  // namespace talovar::host

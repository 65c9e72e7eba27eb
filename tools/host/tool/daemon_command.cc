// talovar-host daemon: holds the device's intercom link and serves its channels to other
// talovar-host processes over a Unix socket (host/daemon_hub.h decides what goes where).
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "commands.h"
#include "host/daemon_client.h"
#include "host/daemon_hub.h"
#include "terminal.h"

namespace talovar::host_tool {

namespace {

// How often the daemon looks at the link, the channels the device announced and its clients.
constexpr int kHousekeepingMs = 20;
// A client's message for the device waits at most this long for the link.
constexpr std::chrono::milliseconds kDeviceSendTimeout{5000};
// At the end, clients get this long to read the news before their connections close.
constexpr std::chrono::milliseconds kFarewell{500};

void say(const std::string& line) {
  std::fprintf(stderr, "talovar-host daemon: %s\n", line.c_str());
}

// Everything the client threads share, alive until the last of them has finished.
struct Daemon {
  host::DaemonHub hub{host::DaemonHub::Limits{}, say};
  host::HostConnection* link = nullptr;
  std::atomic<int> threads{0};
  std::atomic<bool> stopping{false};
  std::mutex fds_mutex;
  std::set<int> fds;

  void send_to_device(const std::vector<host::DaemonHub::DeviceMessage>& messages) {
    for (const auto& m : messages) {
      if (link->send(m.channel, m.payload, kDeviceSendTimeout) != m.payload.size() &&
          !stopping) {
        say(std::string("a message on channel ") + intercom_channel_name(m.channel) +
            " did not reach the device: " + link->status().describe());
      }
    }
  }
};

// A client's connection; the last of its two threads closes it.
struct ClientSocket {
  int fd;
  const std::shared_ptr<Daemon> owner;
  Daemon& daemon;
  ClientSocket(int fd_, std::shared_ptr<Daemon> daemon_)
      : fd(fd_), owner(std::move(daemon_)), daemon(*owner) {
    const std::lock_guard lock(daemon.fds_mutex);
    daemon.fds.insert(fd);
  }
  ~ClientSocket() {
    {
      const std::lock_guard lock(daemon.fds_mutex);
      daemon.fds.erase(fd);
    }
    ::close(fd);
  }
};

void read_client(std::shared_ptr<ClientSocket> socket, host::DaemonHub::ClientId id) {
  // The socket may be the last reference: the daemon outlives it through this one.
  const std::shared_ptr<Daemon> keep = socket->owner;
  Daemon& daemon = *keep;
  host::DaemonMessageReader reader;
  std::vector<std::uint8_t> chunk(16 * 1024);
  bool open = true;
  while (open) {
    const ssize_t n = ::recv(socket->fd, chunk.data(), chunk.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    reader.feed(std::span(chunk.data(), static_cast<std::size_t>(n)));
    while (auto message = reader.next()) {
      const host::DaemonHub::Outcome outcome = daemon.hub.from_client(id, *message);
      daemon.send_to_device(outcome.to_device);
      if (outcome.close) open = false;
    }
    if (reader.broken()) {
      say("client " + std::to_string(id) + " broke the protocol: " + reader.problem());
      break;
    }
  }
  // Whatever the client owned is free now, and a shell it left open ends on the device.
  daemon.send_to_device(daemon.hub.remove_client(id));
  ::shutdown(socket->fd, SHUT_RDWR);
  socket.reset();
  --daemon.threads;
}

void write_client(std::shared_ptr<ClientSocket> socket, host::DaemonHub::ClientId id) {
  const std::shared_ptr<Daemon> keep = socket->owner;
  Daemon& daemon = *keep;
  for (;;) {
    const auto bytes = daemon.hub.wait_output(id, std::chrono::milliseconds(100));
    if (!bytes) break;
    std::size_t at = 0;
    while (at < bytes->size()) {
      const ssize_t n = ::send(socket->fd, bytes->data() + at, bytes->size() - at, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    if (at < bytes->size()) break;
  }
  // Dropped, gone, or told that the link ended: the reader sees the end and tidies up.
  ::shutdown(socket->fd, SHUT_RDWR);
  socket.reset();
  --daemon.threads;
}

// Listens on `path`; a socket left behind by a daemon that died is replaced.
int listen_on(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    say("socket path too long: " + path);
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) ::unlink(path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Only this user's programs reach the device through it.
  const mode_t mask = ::umask(0077);
  const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::umask(mask);
  if (!bound || ::listen(fd, 16) != 0) {
    say("cannot listen on " + path + ": " + std::strerror(errno));
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

int run_daemon(const ConnectOptions& options, const std::string& socket_path) {
  const SignalWatch signals;
  // Before the link: the device's one link must not be taken for a daemon that cannot serve it.
  if (host::connect_daemon(socket_path, std::chrono::milliseconds(1000))) {
    say("a link daemon already answers on " + socket_path);
    return kExitFailed;
  }
  auto daemon = std::make_shared<Daemon>();
  std::unique_ptr<host::HostConnection> link = open_direct(options);
  if (!link) return kExitFailed;
  daemon->link = link.get();
  // Every channel is announced at once: the device's senders wait for the host's side, and
  // frames that nobody takes are dropped here rather than held up there.
  for (std::uint8_t id = 0; id < IntercomChannelIdMax; ++id) {
    const auto channel = static_cast<IntercomChannelId>(id);
    link->open_channel(channel, [daemon, channel](std::span<const std::uint8_t> payload) {
      // Only a newcomer's shell messages held while an old shell closed come back here.
      daemon->send_to_device(daemon->hub.from_device(channel, payload));
    });
  }
  const host::LinkStatus connected = link->connect();
  if (!connected.ok()) {
    std::fprintf(stderr, "talovar-host: link failed: %s\n", connected.describe().c_str());
    return kExitFailed;
  }
  const int listener = listen_on(socket_path);
  if (listener < 0) {
    link->close();
    return kExitFailed;
  }
  say("serving the device's channels on unix:" + socket_path);

  std::uint32_t told_ready = 0;
  int result = kExitOk;
  for (;;) {
    pollfd fds[2] = {{listener, POLLIN, 0}, {signals.fd(), POLLIN, 0}};
    ::poll(fds, 2, kHousekeepingMs);
    if (signals.signal() != 0) break;
    daemon->send_to_device(daemon->hub.tick());
    const host::LinkStatus status = link->status();
    if (status.failed()) {
      std::fprintf(stderr, "talovar-host: link failed: %s\n", status.describe().c_str());
      result = kExitFailed;
      break;
    }
    for (std::uint8_t id = 0; id < IntercomChannelIdMax; ++id) {
      const auto channel = static_cast<IntercomChannelId>(id);
      if ((told_ready & (1u << id)) != 0 ||
          !link->wait_channel_ready(channel, std::chrono::milliseconds(0))) {
        continue;
      }
      told_ready |= 1u << id;
      daemon->hub.channel_ready(channel);
    }
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int client_fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client_fd < 0) continue;
    auto socket = std::make_shared<ClientSocket>(client_fd, daemon);
    const host::DaemonHub::ClientId id = daemon->hub.add_client();
    daemon->threads += 2;
    std::thread(read_client, socket, id).detach();
    std::thread(write_client, socket, id).detach();
  }

  // The end: no new clients, the news to the present ones, then their connections close.
  ::close(listener);
  ::unlink(socket_path.c_str());
  daemon->stopping = true;
  const host::LinkStatus last = link->status();
  daemon->hub.link_ended(last.failed() ? last.describe() : "the link daemon stopped");
  const auto farewell_end = std::chrono::steady_clock::now() + kFarewell;
  while (daemon->threads > 0 && std::chrono::steady_clock::now() < farewell_end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  link->close();
  {
    const std::lock_guard lock(daemon->fds_mutex);
    for (const int fd : daemon->fds) ::shutdown(fd, SHUT_RDWR);
  }
  while (daemon->threads > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return result;
}

}  // namespace talovar::host_tool

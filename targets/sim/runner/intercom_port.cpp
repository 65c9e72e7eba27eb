#include "intercom_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "intercom_trace.h"
#include "sim/intercom_line.h"
#include "sim/machine.h"

namespace sim {

namespace {

// Bytes the connection may have on the line at once (see HostPeer: two frames).
constexpr size_t kLineWindow = 2 * IntercomFrameSize;
// While bytes wait for room on the line, they are offered again this often.
constexpr uint64_t kPumpInterval = 100 * kUs;
// Received bytes not yet on the line beyond which the connection is no longer read, so that a
// device that stopped reading holds the peer back as its RTS would.
constexpr size_t kInboundMax = 64 * 1024;
// Bytes from the device not yet written to the connection beyond which the peer stops reading
// the line (its RTS drops); it reads again below the low mark.
constexpr size_t kOutboundHigh = 64 * 1024;
constexpr size_t kOutboundLow = 16 * 1024;
// Bytes from the device are gathered for at most this long before they are written, so that a
// frame does not cost a write per byte.
constexpr uint64_t kOutboundGather = 50 * kUs;
// How often the pseudo-terminal is looked at while waiting for its other end.
constexpr auto kPtyPollInterval = std::chrono::milliseconds(20);

std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

bool listen_tcp(const IntercomEndpoint& endpoint, IntercomListener& listener, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(endpoint.port);
  const int rc = ::getaddrinfo(endpoint.host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0) {
    error = endpoint.host + ": " + ::gai_strerror(rc);
    return false;
  }
  error = "no address for " + endpoint.host;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 4) != 0) {
      error = system_error("cannot listen on " + endpoint.host + ":" + port);
      ::close(fd);
      continue;
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    char host[INET6_ADDRSTRLEN] = "?";
    uint16_t bound_port = 0;
    if (bound.ss_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&bound);
      ::inet_ntop(AF_INET6, &in6->sin6_addr, host, sizeof host);
      bound_port = ntohs(in6->sin6_port);
      listener.description = "tcp:[" + std::string(host) + "]:" + std::to_string(bound_port);
    } else {
      const auto* in4 = reinterpret_cast<const sockaddr_in*>(&bound);
      ::inet_ntop(AF_INET, &in4->sin_addr, host, sizeof host);
      bound_port = ntohs(in4->sin_port);
      listener.description = "tcp:" + std::string(host) + ":" + std::to_string(bound_port);
    }
    listener.fd = fd;
    ::freeaddrinfo(found);
    return true;
  }
  ::freeaddrinfo(found);
  return false;
}

bool listen_unix(const IntercomEndpoint& endpoint, IntercomListener& listener,
                 std::string& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (endpoint.path.empty() || endpoint.path.size() >= sizeof address.sun_path) {
    error = "unix:PATH: the path is empty or too long";
    return false;
  }
  std::memcpy(address.sun_path, endpoint.path.c_str(), endpoint.path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = system_error("socket");
    return false;
  }
  ::unlink(endpoint.path.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 4) != 0) {
    error = system_error("cannot listen on " + endpoint.path);
    ::close(fd);
    return false;
  }
  listener.fd = fd;
  listener.unix_path = endpoint.path;
  listener.description = "unix:" + endpoint.path;
  return true;
}

bool pty_hung_up(int master) {
  pollfd p{master, POLLIN, 0};
  ::poll(&p, 1, 0);
  return (p.revents & POLLHUP) != 0;
}

bool open_pty(IntercomListener& listener, std::string& error) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    error = system_error("cannot make a pseudo-terminal");
    if (master >= 0) ::close(master);
    return false;
  }
  const char* name = ::ptsname(master);
  termios tio{};
  if (name == nullptr || ::tcgetattr(master, &tio) != 0) {
    error = system_error("cannot set up the pseudo-terminal");
    ::close(master);
    return false;
  }
  // Raw bytes both ways: on a pseudo-terminal the master's settings are the other end's.
  ::cfmakeraw(&tio);
  ::tcsetattr(master, TCSANOW, &tio);
  listener.pty_path = name;
  // Until its other end has been opened once, a master does not report that nobody holds it;
  // open and close it here so that "hung up" means "nobody connected" from the start.
  const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave >= 0) ::close(slave);
  listener.fd = master;
  listener.description = "pty " + listener.pty_path;
  return true;
}

// The next connection's file descriptor, or -1.
int wait_for_connection(IntercomListener& listener) {
  if (listener.kind == IntercomEndpoint::Kind::Pty) {
    while (pty_hung_up(listener.fd)) std::this_thread::sleep_for(kPtyPollInterval);
    return listener.fd;
  }
  for (;;) {
    const int fd = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno != EINTR && errno != ECONNABORTED) return -1;
  }
}

// USART0's peer for a connection: the connection's bytes go onto the line, the device's bytes
// into the connection. Lives until the process ends.
class ConnectionPeer final : public Usart0Peer {
 public:
  ConnectionPeer(int fd, FILE* trace_file, const std::string& control_string)
      : fd_(fd), is_socket_(is_socket(fd)) {
    if (trace_file != nullptr) trace_.emplace(trace_file, control_string);
  }

  void start() {
    Machine& machine = Machine::instance();
    machine.set_external_source(true);
    if (trace_) trace_->note(machine.now_ns(), "device powered on");
    attach_intercom_peer(this);
    std::thread([this] { read_connection(); }).detach();
    std::thread([this] { write_connection(); }).detach();
  }

  void on_byte(uint8_t byte, uint64_t time_ns) override {
    if (trace_) trace_->from_device(byte, time_ns);
    size_t waiting;
    {
      std::lock_guard lock(out_mutex_);
      outbound_.push_back(byte);
      waiting = outbound_.size();
    }
    if (waiting >= IntercomFrameSize) {
      out_ready_.notify_one();
    } else if (!gather_booked_) {
      gather_booked_ = true;
      Machine::instance().schedule(Machine::instance().now_ns() + kOutboundGather, [this] {
        gather_booked_ = false;
        out_ready_.notify_one();
      });
    }
    if (waiting > kOutboundHigh && !reading_stopped_) {
      reading_stopped_ = true;
      sim_intercom_stop_reading(true);
    }
  }

 private:
  static bool is_socket(int fd) {
    int type = 0;
    socklen_t length = sizeof type;
    return ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0;
  }

  // On the CPU: as much as the line has room for.
  void pump() {
    const size_t queued = intercom_peer_queued();
    size_t take = queued >= kLineWindow ? 0 : kLineWindow - queued;
    take = std::min(take, inbound_.size());
    if (take > 0) {
      std::vector<uint8_t> bytes(inbound_.begin(), inbound_.begin() + static_cast<long>(take));
      inbound_.erase(inbound_.begin(), inbound_.begin() + static_cast<long>(take));
      if (trace_) trace_->to_device(bytes, Machine::instance().now_ns());
      intercom_peer_send(bytes.data(), bytes.size());
      {
        std::lock_guard lock(in_mutex_);
        inbound_pending_ -= take;
      }
      in_room_.notify_one();
    }
    if (!inbound_.empty() && !pump_booked_) {
      pump_booked_ = true;
      Machine::instance().schedule(Machine::instance().now_ns() + kPumpInterval, [this] {
        pump_booked_ = false;
        pump();
      });
    }
  }

  // On the CPU: the other end is gone, and so is the device's power.
  void power_off(const std::string& why) {
    if (trace_) trace_->note(Machine::instance().now_ns(), "connection ended: " + why);
    std::fflush(nullptr);
    _exit(0);
  }

  void read_connection() {
    std::vector<uint8_t> buffer(4096);
    for (;;) {
      const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        // A pseudo-terminal reports the other end's close as an I/O error.
        const std::string why = got == 0 ? "closed by the peer" : std::strerror(errno);
        Machine::instance().post_external([this, why] { power_off(why); });
        return;
      }
      {
        std::unique_lock lock(in_mutex_);
        in_room_.wait(lock, [this] { return inbound_pending_ < kInboundMax; });
        inbound_pending_ += static_cast<size_t>(got);
      }
      std::vector<uint8_t> bytes(buffer.begin(), buffer.begin() + got);
      Machine::instance().post_external([this, bytes = std::move(bytes)] {
        inbound_.insert(inbound_.end(), bytes.begin(), bytes.end());
        pump();
      });
    }
  }

  void write_connection() {
    std::vector<uint8_t> chunk;
    for (;;) {
      {
        std::unique_lock lock(out_mutex_);
        out_ready_.wait(lock, [this] { return !outbound_.empty(); });
        chunk.assign(outbound_.begin(), outbound_.end());
        outbound_.clear();
      }
      if (!write_all(chunk)) {
        const std::string why = std::strerror(errno);
        Machine::instance().post_external([this, why] { power_off(why); });
        return;
      }
      if (reading_stopped_) {
        std::lock_guard lock(out_mutex_);
        if (outbound_.size() < kOutboundLow && !resume_posted_) {
          resume_posted_ = true;
          Machine::instance().post_external([this] {
            resume_posted_ = false;
            if (!reading_stopped_) return;
            reading_stopped_ = false;
            sim_intercom_stop_reading(false);
          });
        }
      }
    }
  }

  bool write_all(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t put =
          is_socket_ ? ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL)
                     : ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0 && errno == EAGAIN) {
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, -1);
        continue;
      }
      if (put <= 0) return false;
      done += static_cast<size_t>(put);
    }
    return true;
  }

  const int fd_;
  const bool is_socket_;
  std::optional<IntercomTrace> trace_;

  // CPU side.
  std::deque<uint8_t> inbound_;
  bool pump_booked_ = false;
  bool gather_booked_ = false;
  std::atomic<bool> reading_stopped_ = false;
  std::atomic<bool> resume_posted_ = false;

  std::mutex in_mutex_;
  std::condition_variable in_room_;
  size_t inbound_pending_ = 0;  // read from the connection, not yet on the line

  std::mutex out_mutex_;
  std::condition_variable out_ready_;
  std::vector<uint8_t> outbound_;  // from the device, not yet written
};

}  // namespace

std::unique_ptr<IntercomListener> intercom_listen(const IntercomEndpoint& endpoint,
                                                  std::string& error) {
  auto listener = std::make_unique<IntercomListener>();
  listener->kind = endpoint.kind;
  bool ok = false;
  switch (endpoint.kind) {
    case IntercomEndpoint::Kind::Tcp:
      ok = listen_tcp(endpoint, *listener, error);
      break;
    case IntercomEndpoint::Kind::Unix:
      ok = listen_unix(endpoint, *listener, error);
      break;
    case IntercomEndpoint::Kind::Pty:
      ok = open_pty(*listener, error);
      break;
    case IntercomEndpoint::Kind::Serial:
      error = "the simulator cannot serve a serial port";
      break;
  }
  if (!ok) return nullptr;
  return listener;
}

std::string intercom_describe(const IntercomListener& listener) { return listener.description; }

int intercom_serve(IntercomListener& listener, bool once) {
  const bool pty = listener.kind == IntercomEndpoint::Kind::Pty;
  for (;;) {
    const int fd = wait_for_connection(listener);
    if (fd < 0) {
      std::fprintf(stderr, "talovar-sim: intercom: %s\n", system_error("accept").c_str());
      std::exit(1);
    }
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
      std::fprintf(stderr, "talovar-sim: intercom: %s\n", system_error("fork").c_str());
      std::exit(1);
    }
    if (child == 0) {
      // The device does not outlive the simulator.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (!pty) ::close(listener.fd);
      return fd;
    }
    if (!pty) ::close(fd);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const int exit_status =
        WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (once) {
      if (!listener.unix_path.empty()) ::unlink(listener.unix_path.c_str());
      std::exit(exit_status);
    }
    // A device that ended on its own (a halt) leaves the other end connected: the next device
    // waits for a new connection, not for this one.
    if (pty) {
      while (!pty_hung_up(listener.fd)) std::this_thread::sleep_for(kPtyPollInterval);
      // What the last device sent after its peer left is nobody's; what a new peer sends
      // before its device is up is the handshake, so this is the moment to drop it.
      ::tcflush(listener.fd, TCIOFLUSH);
    }
  }
}

void intercom_connect(int fd, FILE* trace, const std::string& control_string) {
  (new ConnectionPeer(fd, trace, control_string))->start();
}

}  // namespace sim

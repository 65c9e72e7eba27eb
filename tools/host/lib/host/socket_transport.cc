/*
 * Wraps a connected stream socket as a non-blocking Transport and opens such sockets for TCP and
 * Unix addresses. Reads and writes never block: a would-block yields zero bytes with no error. An
 * orderly close or a hard failure marks the transport broken, and after that both calls return the
 * close text without touching the socket. connect_tcp tries each resolved address with a bounded
 * non-blocking connect, connect_unix connects directly, and both hand the descriptor to a
 * SocketTransport, which owns and closes it.
 */
#include "host/socket_transport.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace talovar::host {
namespace {

std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

// EINTR is grouped with would-block, so an interrupted call reports zero bytes and the caller
// retries it instead of ending the link.
bool would_block() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// A non-blocking connect that gives up after `timeout_ms`; returns an error text or "".
std::string connect_within(int fd, const sockaddr* address, socklen_t length, int timeout_ms) {
  set_nonblocking(fd);
  // On a non-blocking socket an immediate success is rare. EINPROGRESS means the handshake
  // continues, and writability signals when it has finished.
  if (::connect(fd, address, length) == 0) return {};
  if (errno != EINPROGRESS) return std::strerror(errno);
  pollfd waiting{fd, POLLOUT, 0};
  int ready;
  do {
    ready = ::poll(&waiting, 1, timeout_ms);
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) return "timed out";
  // Writability only says the attempt finished. SO_ERROR holds whether it succeeded, for example
  // ECONNREFUSED.
  int error = 0;
  socklen_t size = sizeof error;
  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
  return error == 0 ? std::string() : std::strerror(error);
}

}  // namespace

SocketTransport::SocketTransport(int fd, std::string name) : fd_(fd), name_(std::move(name)) {
  set_nonblocking(fd_);
}

SocketTransport::~SocketTransport() { ::close(fd_); }

IoResult SocketTransport::read(std::span<std::uint8_t> buffer) {
  // Once the transport is broken, no further system calls are made; every later read and write
  // repeats the close text.
  if (!connected_) return {0, "connection closed by the device"};
  const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
  if (got > 0) return {static_cast<std::size_t>(got), {}};
  // recv returning 0 on a stream socket is the peer's orderly shutdown.
  if (got == 0) return broken("connection closed by the device");
  if (would_block()) return {};
  return broken(system_error("read from " + name_));
}

IoResult SocketTransport::write(std::span<const std::uint8_t> bytes) {
  if (!connected_) return {0, "connection closed by the device"};
  // MSG_NOSIGNAL stops a write to a closed peer from raising SIGPIPE and killing the process; the
  // failure arrives as EPIPE instead. A short count is returned as is, and the caller writes the
  // rest.
  const ssize_t put = ::send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (put >= 0) return {static_cast<std::size_t>(put), {}};
  if (would_block()) return {};
  if (errno == EPIPE || errno == ECONNRESET) return broken("connection closed by the device");
  return broken(system_error("write to " + name_));
}

IoResult SocketTransport::broken(std::string error) {
  connected_ = false;
  return {0, std::move(error)};
}

Result<std::unique_ptr<Transport>> connect_tcp(const std::string& host, std::uint16_t port,
                                               int timeout_ms) {
  // Any colon marks an IPv6 literal, which is bracketed in the name so the port stays
  // distinguishable, as in tcp:[::1]:4000.
  const bool v6 = host.find(':') != std::string::npos;
  const std::string name =
      "tcp:" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int resolved = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (resolved != 0) {
    return Result<std::unique_ptr<Transport>>::failure("cannot resolve " + host + ": " +
                                                       ::gai_strerror(resolved));
  }
  std::string error = "no address";
  // Addresses are tried in resolver order, and only the last failure's text reaches the message.
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      error = std::strerror(errno);
      continue;
    }
    error = connect_within(fd, a->ai_addr, a->ai_addrlen, timeout_ms);
    if (error.empty()) {
      ::freeaddrinfo(found);
      // Frames are written whole; Nagle would only hold the last one back.
      const int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      return std::make_unique<SocketTransport>(fd, name);
    }
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return Result<std::unique_ptr<Transport>>::failure("cannot connect to " + name + ": " + error);
}

Result<std::unique_ptr<Transport>> connect_unix(const std::string& path) {
  const std::string name = "unix:" + path;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path needs room for the terminating zero, which the zeroed address supplies, so a path of
  // exactly sizeof sun_path bytes is refused too.
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    return Result<std::unique_ptr<Transport>>::failure("cannot connect to " + name +
                                                       ": path empty or too long");
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Result<std::unique_ptr<Transport>>::failure(system_error("socket"));
  // This connect blocks; the constructor makes the socket non-blocking only afterwards.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const std::string error = system_error("cannot connect to " + name);
    ::close(fd);
    return Result<std::unique_ptr<Transport>>::failure(error);
  }
  return std::make_unique<SocketTransport>(fd, name);
}

}  // namespace talovar::host

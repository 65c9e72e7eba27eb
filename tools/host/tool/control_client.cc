/*
 * Talks to the simulator's control socket over a Unix stream socket. connect checks the unix:PATH
 * address and opens the socket. Each request writes one JSON line and reads until a newline. Bytes
 * read past that newline stay in pending_ for the next request, so replies are matched to requests
 * purely by order, one request at a time.
 */
#include "control_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace talovar::host_tool {

using host::Result;
using nlohmann::json;

Result<ControlClient> ControlClient::connect(const std::string& address) {
  constexpr std::string_view kUnix = "unix:";
  // rfind at position 0 is a prefix test for "unix:".
  if (address.rfind(kUnix, 0) != 0) {
    return Result<ControlClient>::failure("control socket: expected unix:PATH, got " + address);
  }
  const std::string path = address.substr(kUnix.size());
  sockaddr_un socket_address{};
  socket_address.sun_family = AF_UNIX;
  // The path plus its terminating NUL must fit in sun_path.
  if (path.empty() || path.size() >= sizeof socket_address.sun_path) {
    return Result<ControlClient>::failure("control socket: path empty or too long");
  }
  // Copies the NUL too, although the zero-initialised address would already end in one.
  std::memcpy(socket_address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Result<ControlClient>::failure(std::string("socket: ") + std::strerror(errno));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&socket_address), sizeof socket_address) != 0) {
    // errno is saved first because close() may overwrite it.
    const std::string error = std::strerror(errno);
    ::close(fd);
    return Result<ControlClient>::failure("control socket " + path + ": " + error);
  }
  return ControlClient(fd);
}

ControlClient::ControlClient(ControlClient&& other) noexcept
    : fd_(other.fd_), pending_(std::move(other.pending_)) {
  // A moved-from client holds -1, so its destructor closes nothing.
  other.fd_ = -1;
}

ControlClient::~ControlClient() {
  if (fd_ >= 0) ::close(fd_);
}

Result<json> ControlClient::request(const json& command, std::chrono::milliseconds timeout) {
  const std::string line = command.dump() + "\n";
  for (size_t done = 0; done < line.size();) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
    const ssize_t n = ::send(fd_, line.data() + done, line.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Result<json>::failure("the simulator closed its control socket");
    done += static_cast<size_t>(n);
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  size_t end;
  // A full reply may already be in pending_ from an earlier read, in which case nothing is read.
  while ((end = pending_.find('\n')) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The time left is recomputed on every pass, so interrupts and early wakeups never extend the
    // timeout. A zero timeout fails unless a line is already buffered.
    if (left.count() <= 0) return Result<json>::failure("the simulator did not answer");
    pollfd fd = {fd_, POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // A poll timeout loops back and fails on the recomputed time left.
    if (ready <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Result<json>::failure("the simulator closed its control socket");
    pending_.append(buffer, static_cast<size_t>(n));
  }
  const std::string reply = pending_.substr(0, end);
  // Drops the reply and its newline, keeping any following bytes.
  pending_.erase(0, end + 1);
  // With exceptions disabled, malformed JSON yields a discarded value instead of throwing.
  json parsed = json::parse(reply, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    return Result<json>::failure("the simulator's reply is not a JSON object: " + reply);
  }
  return parsed;
}

}  // namespace talovar::host_tool

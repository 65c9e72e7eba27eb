/*
 * Connects a program to the link daemon over a Unix socket. The constructor starts a reader
 * thread. It feeds received bytes to a DaemonMessageReader and passes DeviceData to the channel's
 * callback. It also records Opened/Refused answers, Ready bits and the end of the link, and wakes
 * waiters on changed_. Callers send through write_all, which takes write_mutex_ so messages never
 * interleave. The first call to end() sets ended_, and status() then reports Failed. close() shuts
 * the socket down and joins the reader; the destructor calls it before closing the descriptor.
 */
#include "host/daemon_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/quiet_thread.h"

namespace talovar::host {

namespace {

// Size of the buffer each recv() fills.
constexpr std::size_t kReadChunk = 16 * 1024;
// How long a Open waits for the daemon's answer, and how often the reader looks at close().
constexpr std::chrono::milliseconds kOpenWait{5000};
// Longest time a poll() may block before the reader checks closed_ again, or write_all checks
// ended_.
constexpr int kReaderCheckMs = 100;

// Milliseconds left until the deadline, clamped to [0, 60000] so the result fits poll's int. A
// deadline 250 ms away gives 250; one already past gives 0.
int poll_ms(std::chrono::steady_clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 60'000));
}

// Any timeout of a year or more means no deadline at all (time_point::max). This also keeps now +
// timeout from overflowing.
std::chrono::steady_clock::time_point deadline_after(std::chrono::milliseconds timeout) {
  const auto now = std::chrono::steady_clock::now();
  if (timeout >= std::chrono::hours(24 * 365)) return std::chrono::steady_clock::time_point::max();
  return now + timeout;
}

}  // namespace

// The reader may already hold bytes that came after the Welcome. run_reader parses those before it
// reads the socket again.
DaemonClient::DaemonClient(int fd, DaemonMessageReader reader)
    : fd_(fd), reader_(std::move(reader)) {
  reader_thread_ = start_quiet_thread([this] { run_reader(); });
}

DaemonClient::~DaemonClient() {
  close();
  ::close(fd_);
}

// The socket is connected before construction, so this only reports the current status.
LinkStatus DaemonClient::connect() { return status(); }

// Returns an empty string once the daemon answers Opened, or else the reason. The callback is
// stored before Open is sent, so DeviceData that follows Opened finds it. The old answer is reset
// so a reply from an earlier open is not mistaken for this one.
std::string DaemonClient::open_channel(IntercomChannelId id, ReceiveCallback callback) {
  if (id >= IntercomChannelIdMax) return "there is no channel " + std::to_string(id);
  {
    const std::lock_guard lock(mutex_);
    callbacks_[id] = std::move(callback);
    open_answers_[id].reset();
  }
  const auto message = daemon_message(DaemonMessageType::Open, id);
  if (!write_all(message, kOpenWait)) return status().describe();
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, kOpenWait, [&] { return open_answers_[id] || ended_; });
  if (open_answers_[id]) return *open_answers_[id];
  // Both cases time out after kOpenWait: the link ending gives its end text, and no answer gives
  // this text.
  return ended_ ? *ended_ : "the link daemon did not answer";
}

// The local callback and Ready bit are cleared before Close goes out, so no later DeviceData for
// this channel gets delivered. Whether the write succeeds is ignored.
void DaemonClient::close_channel(IntercomChannelId id) {
  if (id >= IntercomChannelIdMax) return;
  {
    const std::lock_guard lock(mutex_);
    callbacks_[id] = nullptr;
    ready_ &= ~(1u << id);
  }
  write_all(daemon_message(DaemonMessageType::Close, id), kOpenWait);
}

// Returns false once the link has ended, even if Ready arrived before the end.
bool DaemonClient::wait_channel_ready(IntercomChannelId id, std::chrono::milliseconds timeout) {
  if (id >= IntercomChannelIdMax) return false;
  std::unique_lock lock(mutex_);
  const auto ready = [&] { return (ready_ & (1u << id)) != 0 || ended_; };
  if (timeout == kForever) {
    changed_.wait(lock, ready);
  } else {
    changed_.wait_for(lock, timeout, ready);
  }
  return (ready_ & (1u << id)) != 0 && !ended_;
}

// Sends the bytes as Data messages of at most kDaemonPayloadMax bytes, all under one deadline. A
// payload of two and a half maximum pieces goes out as three messages. Returns how many bytes were
// written, so stopping early on an end or a failed write gives a short count.
std::size_t DaemonClient::send(IntercomChannelId id, std::span<const std::uint8_t> bytes,
                               std::chrono::milliseconds timeout) {
  const auto deadline = deadline_after(timeout);
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    {
      const std::lock_guard lock(mutex_);
      if (ended_) break;
    }
    const std::size_t piece = std::min(bytes.size() - sent, kDaemonPayloadMax);
    const auto message = daemon_message(DaemonMessageType::Data, id, bytes.subspan(sent, piece));
    // The remaining time is worked out again for each piece. Clamping it to zero still lets
    // write_all try a send that does not block once before giving up.
    const auto left = deadline == std::chrono::steady_clock::time_point::max()
                          ? kForever
                          : std::chrono::duration_cast<std::chrono::milliseconds>(
                                deadline - std::chrono::steady_clock::now());
    if (!write_all(message, std::max(left, std::chrono::milliseconds(0)))) break;
    sent += piece;
  }
  return sent;
}

LinkStatus DaemonClient::status() const {
  const std::lock_guard lock(mutex_);
  LinkStatus status;
  if (ended_) {
    status.state = LinkState::Failed;
    status.error = LinkError::TransportFailed;
    status.text = *ended_;
  } else {
    status.state = LinkState::Operational;
    status.text = "ok";
  }
  return status;
}

// Repeat calls return at once. The join waits for the reader thread, so calling this from a
// receive callback would make that thread wait on itself.
void DaemonClient::close() {
  {
    const std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
  }
  ::shutdown(fd_, SHUT_RDWR);
  if (reader_thread_.joinable()) reader_thread_.join();
  // If the reader saw the shutdown first, its own end text is the one kept.
  end("closed");
}

// The first text wins, and later calls only wake waiters again.
void DaemonClient::end(std::string text) {
  const std::lock_guard lock(mutex_);
  if (!ended_) ended_ = std::move(text);
  changed_.notify_all();
}

// MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. MSG_DONTWAIT makes the timeout the only
// limit. Giving up before any byte was written leaves the stream whole, so only a partly written
// message ends the link.
bool DaemonClient::write_all(std::span<const std::uint8_t> bytes,
                             std::chrono::milliseconds timeout) {
  const auto deadline = deadline_after(timeout);
  const std::lock_guard lock(write_mutex_);
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      at += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const bool forever = deadline == std::chrono::steady_clock::time_point::max();
      if (!forever && std::chrono::steady_clock::now() >= deadline) {
        // Half a message would break the stream for good: so does giving up on it.
        if (at != 0) {
          end("send timed out");
          ::shutdown(fd_, SHUT_RDWR);
        }
        return false;
      }
      pollfd out = {fd_, POLLOUT, 0};
      ::poll(&out, 1, forever ? kReaderCheckMs : std::min(poll_ms(deadline), kReaderCheckMs));
      const std::lock_guard state_lock(mutex_);
      if (ended_) return false;
      continue;
    }
    end(std::string("the link daemon went away: ") + std::strerror(errno));
    return false;
  }
  return true;
}

// Each pass first handles every message already parsed, then checks for a protocol error and for
// close(), and only then polls for more bytes. A poll with no data loops back so closed_ is
// checked at least every kReaderCheckMs.
void DaemonClient::run_reader() {
  std::vector<std::uint8_t> chunk(kReadChunk);
  for (;;) {
    while (auto message = reader_.next()) {
      const std::uint8_t channel = message->channel;
      switch (message->type) {
        case DaemonMessageType::DeviceData: {
          ReceiveCallback callback;
          {
            const std::lock_guard lock(mutex_);
            // The callback is copied under the lock and called outside it. A callback can then
            // call send(), which takes mutex_ itself, and close_channel can swap callbacks at the
            // same time.
            if (channel < IntercomChannelIdMax) callback = callbacks_[channel];
          }
          if (callback) callback(message->payload);
          break;
        }
        case DaemonMessageType::Opened:
        case DaemonMessageType::Refused: {
          const std::lock_guard lock(mutex_);
          if (channel < IntercomChannelIdMax) {
            // An empty string records Opened, and Refused stores the daemon's reason. open_channel
            // tells the two apart this way.
            open_answers_[channel] =
                message->type == DaemonMessageType::Opened ? std::string() : std::string(message->text());
          }
          changed_.notify_all();
          break;
        }
        case DaemonMessageType::Ready: {
          const std::lock_guard lock(mutex_);
          if (channel < IntercomChannelIdMax) ready_ |= 1u << channel;
          changed_.notify_all();
          break;
        }
        case DaemonMessageType::LinkEnded:
          end(std::string(message->text()));
          break;
        default:
          break;
      }
    }
    if (reader_.broken()) {
      end("the link daemon broke its protocol: " + reader_.problem());
      return;
    }
    {
      const std::lock_guard lock(mutex_);
      if (closed_) return;
    }
    pollfd in = {fd_, POLLIN, 0};
    // Covers both the timeout and an interrupted poll.
    if (::poll(&in, 1, kReaderCheckMs) <= 0) continue;
    const ssize_t n = ::recv(fd_, chunk.data(), chunk.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    // recv returns 0 when the daemon closed its end, or when close() shut the socket down.
    if (n <= 0) {
      end("the link daemon went away");
      return;
    }
    reader_.feed(std::span(chunk.data(), static_cast<std::size_t>(n)));
  }
}

// Does the handshake with blocking calls before any thread exists. On every failure the descriptor
// is closed and only a text is returned.
Result<std::unique_ptr<DaemonClient>> connect_daemon(const std::string& path,
                                                     std::chrono::milliseconds timeout) {
  using Failure = Result<std::unique_ptr<DaemonClient>>;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs one more byte for its terminating NUL, so a path exactly as long as sun_path is
  // rejected.
  if (path.size() >= sizeof address.sun_path) return Failure::failure("socket path too long: " + path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Failure::failure(std::string("socket: ") + std::strerror(errno));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const std::string why = std::strerror(errno);
    ::close(fd);
    return Failure::failure("no link daemon on " + path + ": " + why);
  }
  // Hello's only payload byte is the protocol version the daemon checks.
  const auto hello = daemon_message(DaemonMessageType::Hello, 0, std::span(&kDaemonProtocolVersion, 1));
  if (::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size())) {
    ::close(fd);
    return Failure::failure("the link daemon on " + path + " took no Hello");
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  DaemonMessageReader reader;
  std::vector<std::uint8_t> chunk(kReadChunk);
  for (;;) {
    // The first message decides the result: Welcome goes on, and anything else fails with that
    // message's text.
    if (auto message = reader.next()) {
      if (message->type == DaemonMessageType::Welcome) break;
      ::close(fd);
      return Failure::failure("the link daemon on " + path + " refused: " + std::string(message->text()));
    }
    pollfd in = {fd, POLLIN, 0};
    const int ready = ::poll(&in, 1, poll_ms(deadline));
    // A timeout (ready 0, or a deadline already past) counts as no answer, the same as the peer
    // closing.
    const ssize_t n = ready > 0 ? ::recv(fd, chunk.data(), chunk.size(), 0) : 0;
    if (n <= 0 || reader.broken()) {
      ::close(fd);
      return Failure::failure("what listens on " + path + " does not answer as a link daemon");
    }
    reader.feed(std::span(chunk.data(), static_cast<std::size_t>(n)));
  }
  return std::make_unique<DaemonClient>(fd, std::move(reader));
}

}  // namespace talovar::host

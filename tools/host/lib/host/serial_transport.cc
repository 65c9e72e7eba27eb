#include "host/serial_transport.h"

// termios2 (any baud rate through BOTHER) lives in the kernel's headers, which clash with the C
// library's <termios.h>; this file therefore uses the kernel's definitions only.
#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace talovar::host {
namespace {

// Bytes the driver may hold before write() stops taking more: two frames.
constexpr int kDriverQueueMax = 2048;

std::string system_error(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string configure(int fd, std::uint32_t baud) {
  termios2 tio{};
  if (::ioctl(fd, TCGETS2, &tio) != 0) return system_error("cannot read the port settings");
  tio.c_iflag &=
      ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
  tio.c_oflag &= ~OPOST;
  tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT) | CSIZE | PARENB | CSTOPB);
  tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT) | CS8 | CREAD | CLOCAL | CRTSCTS;
  tio.c_ispeed = baud;
  tio.c_ospeed = baud;
  // Non-blocking reads with VMIN 1 report "nothing yet" as EAGAIN, leaving 0 for a hang-up.
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  if (::ioctl(fd, TCSETS2, &tio) != 0) return system_error("cannot set the port settings");
  const int lines = TIOCM_RTS | TIOCM_DTR;
  // A port without modem lines (ENOTTY, EINVAL) has no RTS to assert.
  if (::ioctl(fd, TIOCMBIS, &lines) != 0 && errno != ENOTTY && errno != EINVAL) {
    return system_error("cannot assert RTS");
  }
  // Whatever the device sent before we were here would only confuse the handshake.
  ::ioctl(fd, TCFLSH, TCIOFLUSH);
  return {};
}

}  // namespace

SerialTransport::SerialTransport(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

SerialTransport::~SerialTransport() { ::close(fd_); }

IoResult SerialTransport::read(std::span<std::uint8_t> buffer) {
  if (!usable_) return {0, path_ + " is gone"};
  const ssize_t got = ::read(fd_, buffer.data(), buffer.size());
  if (got > 0) return {static_cast<std::size_t>(got), {}};
  if (got == 0) return broken(path_ + " hung up");
  if (errno == EAGAIN || errno == EINTR) return {};
  return broken(system_error("read from " + path_));
}

IoResult SerialTransport::write(std::span<const std::uint8_t> bytes) {
  if (!usable_) return {0, path_ + " is gone"};
  int queued = 0;
  if (::ioctl(fd_, TIOCOUTQ, &queued) != 0) queued = 0;
  const std::size_t room = static_cast<std::size_t>(std::max(0, kDriverQueueMax - queued));
  if (room == 0) return {};
  const ssize_t put = ::write(fd_, bytes.data(), std::min(bytes.size(), room));
  if (put >= 0) return {static_cast<std::size_t>(put), {}};
  if (errno == EAGAIN || errno == EINTR) return {};
  return broken(system_error("write to " + path_));
}

bool SerialTransport::peer_present() {
  if (!usable_) return false;
  int lines = 0;
  // A port without modem lines (a pseudo-terminal, such as the simulator offers) has no RTS to
  // watch; whoever holds its other end counts as present.
  if (::ioctl(fd_, TIOCMGET, &lines) != 0) return true;
  return (lines & TIOCM_CTS) != 0;
}

IoResult SerialTransport::broken(std::string error) {
  usable_ = false;
  return {0, std::move(error)};
}

Result<std::unique_ptr<Transport>> open_serial(const std::string& path, std::uint32_t baud) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return Result<std::unique_ptr<Transport>>::failure(system_error("cannot open " + path));
  // One program per port: a second reader would steal frames.
  if (::ioctl(fd, TIOCEXCL) != 0) {
    const std::string error = system_error("cannot lock " + path);
    ::close(fd);
    return Result<std::unique_ptr<Transport>>::failure(error);
  }
  const std::string error = configure(fd, baud);
  if (!error.empty()) {
    ::close(fd);
    return Result<std::unique_ptr<Transport>>::failure(path + ": " + error);
  }
  return std::make_unique<SerialTransport>(fd, path);
}

}  // namespace talovar::host

// A pseudo-terminal stands in for the serial port: it takes the same settings and carries bytes
// both ways, but has no modem lines.
#include "host/serial_transport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace talovar::host {
namespace {

class PseudoTerminal {
 public:
  PseudoTerminal() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0) {
      path_ = ::ptsname(master_);
    }
  }
  ~PseudoTerminal() {
    if (master_ >= 0) ::close(master_);
  }
  bool available() const { return !path_.empty(); }
  int master() const { return master_; }
  const std::string& path() const { return path_; }

 private:
  int master_;
  std::string path_;
};

// Blocks until the fd is readable; a pseudo-terminal passes bytes on without delay.
void wait_readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, -1), 1);
}

TEST(SerialTransport, OpensAPortAtTheIntercomRateAndCarriesBytesUnchanged) {
  PseudoTerminal pty;
  if (!pty.available()) GTEST_SKIP() << "no pseudo-terminals on this machine";
  auto port = open_serial(pty.path());
  ASSERT_TRUE(port) << port.error();
  Transport& transport = **port;
  EXPECT_EQ(transport.name(), pty.path());
  EXPECT_TRUE(transport.peer_present());

  // Raw mode: no translation of line ends or control characters in either direction.
  const std::vector<std::uint8_t> bytes = {0x0B, 0x0A, 0x0D, 0x03, 0x11, 0x13, 0x00, 0xFF};
  ASSERT_EQ(::write(pty.master(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  std::vector<std::uint8_t> got;
  while (got.size() < bytes.size()) {
    wait_readable(transport.fd());
    std::uint8_t buffer[64];
    const IoResult r = transport.read(buffer);
    ASSERT_EQ(r.error, "");
    got.insert(got.end(), buffer, buffer + r.bytes);
  }
  EXPECT_EQ(got, bytes);

  const IoResult w = transport.write(bytes);
  ASSERT_EQ(w.error, "");
  ASSERT_EQ(w.bytes, bytes.size());
  got.clear();
  while (got.size() < bytes.size()) {
    wait_readable(pty.master());
    std::uint8_t buffer[64];
    const ssize_t n = ::read(pty.master(), buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    got.insert(got.end(), buffer, buffer + n);
  }
  EXPECT_EQ(got, bytes);

  // Nothing there: no bytes, no error.
  std::uint8_t buffer[8];
  const IoResult idle = transport.read(buffer);
  EXPECT_EQ(idle.bytes, 0u);
  EXPECT_EQ(idle.error, "");
}

}  // namespace
}  // namespace talovar::host

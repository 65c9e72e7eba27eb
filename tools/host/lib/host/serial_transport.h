// The intercom over a real serial port: 8N1 at any baud rate (the intercom runs at 11,250,000),
// hardware flow control on RTS/CTS, RTS asserted by us, the device's RTS read on our CTS.
#pragma once

#include <wire/intercom_link.h>

#include <cstdint>
#include <memory>
#include <string>

#include "host/result.h"
#include "host/transport.h"

namespace talovar::host {

inline constexpr std::uint32_t kIntercomBaud = IntercomLinkBaudRate;

class SerialTransport final : public Transport {
 public:
  // Takes ownership of an open, configured port.
  SerialTransport(int fd, std::string path);
  ~SerialTransport() override;
  SerialTransport(const SerialTransport&) = delete;
  SerialTransport& operator=(const SerialTransport&) = delete;

  int fd() const override { return fd_; }
  IoResult read(std::span<std::uint8_t> buffer) override;
  // Takes no more than keeps about two frames queued in the driver, so that a device that holds
  // CTS (or stops reading) shows as a write that does not complete, as on the device itself,
  // instead of disappearing into a large kernel buffer.
  IoResult write(std::span<const std::uint8_t> bytes) override;
  bool peer_present() override;
  std::string name() const override { return path_; }

 private:
  IoResult broken(std::string error);

  int fd_;
  std::string path_;
  bool usable_ = true;
};

// Opens and configures the port at `path`.
Result<std::unique_ptr<Transport>> open_serial(const std::string& path,
                                               std::uint32_t baud = kIntercomBaud);

}  // namespace talovar::host

// The intercom over a stream socket: the simulator's intercom port (TCP or Unix socket), or
// anything else that carries the UART's bytes. The peer counts as present while connected.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/result.h"
#include "host/transport.h"

namespace talovar::host {

class SocketTransport final : public Transport {
 public:
  // Takes ownership of a connected stream socket; makes it non-blocking.
  SocketTransport(int fd, std::string name);
  ~SocketTransport() override;
  SocketTransport(const SocketTransport&) = delete;
  SocketTransport& operator=(const SocketTransport&) = delete;

  int fd() const override { return fd_; }
  IoResult read(std::span<std::uint8_t> buffer) override;
  IoResult write(std::span<const std::uint8_t> bytes) override;
  bool peer_present() override { return connected_; }
  std::string name() const override { return name_; }

 private:
  IoResult broken(std::string error);

  int fd_;
  std::string name_;
  bool connected_ = true;
};

// Connects to HOST:PORT (names are resolved; IPv4 or IPv6), giving up after `timeout_ms`.
Result<std::unique_ptr<Transport>> connect_tcp(const std::string& host, std::uint16_t port,
                                               int timeout_ms = 5000);
// Connects to the Unix stream socket at `path`.
Result<std::unique_ptr<Transport>> connect_unix(const std::string& path);

}  // namespace talovar::host

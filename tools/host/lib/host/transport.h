// A byte pipe to the device, as a program's I/O thread drives it: non-blocking reads and writes
// on a file descriptor it can poll, plus the device's RTS level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace talovar::host {

struct IoResult {
  std::size_t bytes = 0;
  // Not empty when the transport is broken for good (closed by the device, unplugged, ...);
  // says what happened, e.g. "connection closed by the device".
  std::string error;
};

class Transport {
 public:
  virtual ~Transport() = default;

  // For poll(): readable when bytes arrived, writable when write() may take more.
  virtual int fd() const = 0;
  // Whatever has arrived, without waiting; 0 bytes when nothing has.
  virtual IoResult read(std::span<std::uint8_t> buffer) = 0;
  // As much as the transport takes now, without waiting; the rest is offered again later.
  virtual IoResult write(std::span<const std::uint8_t> bytes) = 0;
  // The device's RTS as seen on our CTS; a socket peer counts as present while connected.
  virtual bool peer_present() = 0;
  // What this transport is connected to, for messages ("unix:/tmp/talovar.sock").
  virtual std::string name() const = 0;
};

}  // namespace talovar::host

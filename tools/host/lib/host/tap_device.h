// A Linux TAP device: Ethernet frames between a program and the kernel's network stack.
//
// Opening creates the interface when it does not exist (that needs CAP_NET_ADMIN) or attaches
// to an existing persistent one the caller may use, applies the settings and brings it up.
// Addresses are left to whoever configures the network (`ip addr add ...`). An interface this
// object created goes away when it is closed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/result.h"

namespace talovar::host {

class TapDevice {
 public:
  struct Settings {
    std::optional<std::array<std::uint8_t, 6>> mac;  // else the kernel's choice
    std::optional<unsigned> mtu;                     // else 1500
    // For an interface whose IPv6 traffic cannot reach this side (the kernel would otherwise
    // run its own IPv6 there: link-local address, duplicate detection, router solicitations).
    bool disable_ipv6 = false;
  };

  static Result<std::unique_ptr<TapDevice>> open(const std::string& name, const Settings& settings);
  ~TapDevice();
  TapDevice(const TapDevice&) = delete;
  TapDevice& operator=(const TapDevice&) = delete;

  const std::string& name() const { return name_; }
  // Readable when a frame waits; non-blocking.
  int fd() const { return fd_; }
  // The next frame from the kernel, or nothing when none waits (or the device went away).
  std::optional<std::vector<std::uint8_t>> read();
  // Hands one frame to the kernel; false when it refused it (the kernel drops, so do we).
  bool write(std::span<const std::uint8_t> frame);

 private:
  TapDevice(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  int fd_;
  std::string name_;
};

}  // namespace talovar::host

/*
 * Creates or attaches a Linux TAP interface through /dev/net/tun, configures it with socket ioctls
 * and brings it up. It then moves whole Ethernet frames through the non-blocking descriptor.
 * open() puts the descriptor in a TapDevice from the start, so every failure path after opening
 * closes it through the destructor.
 */
#include "host/tap_device.h"

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace talovar::host {
namespace {

// The largest frame the kernel hands a TAP reader: a jumbo-less MTU of up to 9000 plus headers.
constexpr std::size_t kReadBuffer = 9018 + 4;

std::string failure(const std::string& what, int error) { return what + ": " + std::strerror(error); }

// Applies one interface request through a throwaway socket; 0 or the errno.
int interface_ioctl(unsigned long request, ifreq& ifr) {
  // Interface requests such as MAC, MTU and flags go through a socket rather than the TUN
  // descriptor. errno is saved before close() can change it.
  const int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return errno;
  const int result = ::ioctl(sock, request, &ifr) < 0 ? errno : 0;
  ::close(sock);
  return result;
}

}  // namespace

Result<std::unique_ptr<TapDevice>> TapDevice::open(const std::string& name, const Settings& settings) {
  using R = Result<std::unique_ptr<TapDevice>>;
  // IFNAMSIZ includes the terminating NUL, hence the strict bound.
  if (name.empty() || name.size() >= IFNAMSIZ) return R::failure("TAP device name must be 1.." + std::to_string(IFNAMSIZ - 1) + " characters");
  const int fd = ::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return R::failure(failure("cannot open /dev/net/tun", errno));
  std::unique_ptr<TapDevice> tap(new TapDevice(fd, name));

  ifreq ifr{};
  std::strncpy(ifr.ifr_name, name.c_str(), IFNAMSIZ - 1);
  // IFF_NO_PI drops the kernel's packet-information prefix, so each read and write is a bare
  // Ethernet frame.
  ifr.ifr_flags = IFF_TAP | IFF_NO_PI;
  if (::ioctl(fd, TUNSETIFF, &ifr) < 0) {
    const int error = errno;
    return R::failure(failure("cannot create or attach TAP device " + name +
                                  (error == EPERM ? " (needs CAP_NET_ADMIN)" : ""),
                              error));
  }
  // The kernel writes back the interface name it actually used, and every later request addresses
  // that name.
  tap->name_ = ifr.ifr_name;

  if (settings.disable_ipv6) {
    // Before the link comes up, so no IPv6 packet ever leaves.
    std::ofstream knob("/proc/sys/net/ipv6/conf/" + tap->name_ + "/disable_ipv6");
    // Opening or writing the knob can fail without failing open().
    if (knob) knob << "1\n";
  }
  if (settings.mac) {
    ifreq mac{};
    std::strncpy(mac.ifr_name, tap->name_.c_str(), IFNAMSIZ - 1);
    mac.ifr_hwaddr.sa_family = ARPHRD_ETHER;
    std::memcpy(mac.ifr_hwaddr.sa_data, settings.mac->data(), 6);
    if (const int error = interface_ioctl(SIOCSIFHWADDR, mac)) {
      return R::failure(failure("cannot set the MAC address of " + tap->name_, error));
    }
  }
  if (settings.mtu) {
    ifreq mtu{};
    std::strncpy(mtu.ifr_name, tap->name_.c_str(), IFNAMSIZ - 1);
    mtu.ifr_mtu = static_cast<int>(*settings.mtu);
    if (const int error = interface_ioctl(SIOCSIFMTU, mtu)) {
      return R::failure(failure("cannot set the MTU of " + tap->name_, error));
    }
  }
  ifreq flags{};
  std::strncpy(flags.ifr_name, tap->name_.c_str(), IFNAMSIZ - 1);
  // The flags are read, then set with IFF_UP added, so the flags already on the interface are
  // kept.
  if (const int error = interface_ioctl(SIOCGIFFLAGS, flags)) {
    return R::failure(failure("cannot read the flags of " + tap->name_, error));
  }
  flags.ifr_flags = static_cast<short>(flags.ifr_flags | IFF_UP);
  if (const int error = interface_ioctl(SIOCSIFFLAGS, flags)) {
    return R::failure(failure("cannot bring " + tap->name_ + " up", error));
  }
  return tap;
}

TapDevice::~TapDevice() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<std::vector<std::uint8_t>> TapDevice::read() {
  std::vector<std::uint8_t> frame(kReadBuffer);
  const ssize_t n = ::read(fd_, frame.data(), frame.size());
  // Zero, EAGAIN when no frame waits, and any other error all give nothing.
  if (n <= 0) return std::nullopt;
  frame.resize(static_cast<std::size_t>(n));
  return frame;
}

bool TapDevice::write(std::span<const std::uint8_t> frame) {
  return ::write(fd_, frame.data(), frame.size()) == static_cast<ssize_t>(frame.size());
}

}  // namespace talovar::host

// talovar-host net --tap NAME: the device's Wi-Fi interface as a Linux network interface. Channel
// WifiData is bridged to a TAP device, so the host's network stack is Linux's.
#include <poll.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "commands.h"
#include "host/tap_device.h"
#include "host/wifi_data_port.h"
#include "terminal.h"

namespace talovar::host_tool {
namespace {

constexpr int kLinkCheckMs = 100;

// The Wi-Fi service's Init request and its answer, which carries the interface's MAC address.
constexpr std::size_t kWifiRequestSize = 100;
constexpr std::size_t kWifiResponseSize = 1016;
constexpr std::uint8_t kWifiRequestInit = 0;
constexpr std::uint8_t kWifiStatusOk = 0;
constexpr std::size_t kResponseMacOffset = 4;

using Mac = std::array<std::uint8_t, 6>;

std::optional<Mac> parse_mac(const std::string& text) {
  Mac mac{};
  unsigned parts[6];
  char tail;
  if (text.size() != 17 || std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &parts[0], &parts[1], &parts[2],
                                       &parts[3], &parts[4], &parts[5], &tail) != 6) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < 6; ++i) mac[i] = static_cast<std::uint8_t>(parts[i]);
  return mac;
}

std::string mac_text(const Mac& mac) {
  char text[18];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
  return text;
}

// The device's Wi-Fi MAC address, from its Init answer on channel WifiControl.
std::optional<Mac> ask_device_mac(host::HostConnection& session, std::chrono::milliseconds timeout) {
  // Shared with the callback, which stays installed (and may run) after this returns.
  struct Answer {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<Mac> mac;
    bool failed = false;
  };
  auto answer = std::make_shared<Answer>();
  const std::string refused = session.open_channel(IntercomChannelIdWifiControl, [answer](std::span<const std::uint8_t> response) {
    // Other answers and the state reports are not ours to read.
    if (response.size() != kWifiResponseSize || response[0] != kWifiRequestInit) return;
    std::lock_guard lock(answer->mutex);
    if (response[1] == kWifiStatusOk) {
      Mac got;
      std::memcpy(got.data(), response.data() + kResponseMacOffset, got.size());
      answer->mac = got;
    } else {
      answer->failed = true;
    }
    answer->answered.notify_all();
  });
  if (!refused.empty()) {
    std::fprintf(stderr, "talovar-host: %s\n", refused.c_str());
    return std::nullopt;
  }
  std::array<std::uint8_t, kWifiRequestSize> request{};
  request[0] = kWifiRequestInit;
  if (session.wait_channel_ready(IntercomChannelIdWifiControl, timeout) &&
      session.send(IntercomChannelIdWifiControl, request, kSendTimeout) == request.size()) {
    std::unique_lock lock(answer->mutex);
    answer->answered.wait_for(lock, timeout, [&] { return answer->mac.has_value() || answer->failed; });
  }
  // The channel is the `wifi` command's while this one bridges frames.
  session.close_channel(IntercomChannelIdWifiControl);
  const std::lock_guard lock(answer->mutex);
  return answer->mac;
}

}  // namespace

int run_net(const ConnectOptions& options, const NetOptions& net) {
  std::optional<Mac> mac;
  if (!net.mac.empty()) {
    mac = parse_mac(net.mac);
    if (!mac) {
      std::fprintf(stderr, "talovar-host: --mac: not a MAC address like 02:17:00:00:00:01: %s\n", net.mac.c_str());
      return kExitUsage;
    }
  }
  const SignalWatch signals;

  // The TAP device comes after the link and the MAC address; until then the device's frames
  // have nowhere to go.
  std::mutex tap_mutex;
  host::TapDevice* tap_for_device = nullptr;
  auto port = std::make_shared<host::WifiDataPort>(
      [](std::span<const std::uint8_t>) { return false; },
      [&](std::span<const std::uint8_t> frame) {
        std::lock_guard lock(tap_mutex);
        if (tap_for_device != nullptr) tap_for_device->write(frame);
      });
  std::unique_ptr<host::HostConnection> session = connect_channel(
      options, IntercomChannelIdWifiData, "Wi-Fi data",
      [port](std::span<const std::uint8_t> bytes) { port->receive(bytes); });
  if (!session) return kExitFailed;

  if (!mac) {
    mac = ask_device_mac(*session, std::chrono::milliseconds(static_cast<long>(options.link_timeout_s * 1000)));
    if (!mac) {
      std::fprintf(stderr, "talovar-host: the device did not tell its Wi-Fi MAC address (give it with --mac)\n");
      session->close();
      return kExitFailed;
    }
  }

  host::TapDevice::Settings settings;
  settings.mac = *mac;
  settings.mtu = host::kWifiDataMtu;
  // IPv6 from the air goes to the device's own stack, never to the host; the host's IPv6 would
  // also claim the device's own link-local address (same MAC).
  settings.disable_ipv6 = true;
  auto opened = host::TapDevice::open(net.tap, settings);
  if (!opened) {
    std::fprintf(stderr, "talovar-host: %s\n", opened.error().c_str());
    session->close();
    return kExitFailed;
  }
  std::unique_ptr<host::TapDevice> tap = std::move(*opened);
  host::HostConnection* link = session.get();
  host::WifiDataPort to_device(
      [link](std::span<const std::uint8_t> frame) {
        return link->send(IntercomChannelIdWifiData, frame, kSendTimeout) == frame.size();
      },
      [](std::span<const std::uint8_t>) {});
  {
    std::lock_guard lock(tap_mutex);
    tap_for_device = tap.get();
  }
  std::fprintf(stderr, "talovar-host: %s bridges the device's Wi-Fi interface (MAC %s, MTU %u); Ctrl-C ends it\n",
               tap->name().c_str(), mac_text(*mac).c_str(), host::kWifiDataMtu);

  bool warned_too_long = false;
  for (;;) {
    std::array<pollfd, 2> fds{{{signals.fd(), POLLIN, 0}, {tap->fd(), POLLIN, 0}}};
    const int ready = ::poll(fds.data(), fds.size(), kLinkCheckMs);
    if (ready < 0 && errno != EINTR) break;
    if (signals.signal() != 0 || session->status().failed()) break;
    if ((fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) break;
    while (auto frame = tap->read()) {
      if (!to_device.send_frame(*frame) && frame->size() > host::kWifiDataChunk && !warned_too_long) {
        std::fprintf(stderr, "talovar-host: frames longer than %zu bytes cannot cross the link; dropped (MTU %u)\n",
                     host::kWifiDataChunk, host::kWifiDataMtu);
        warned_too_long = true;
      }
    }
  }

  const host::LinkStatus status = session->status();
  {
    std::lock_guard lock(tap_mutex);
    tap_for_device = nullptr;
  }
  session->close();
  const auto sent = to_device.counters();
  const auto received = port->counters();
  std::fprintf(stderr, "talovar-host: %zu frames to the device, %zu from it; dropped: %zu too long, %zu not sent, "
               "%zu incomplete\n", sent.to_device, received.from_device, sent.too_long, sent.send_failed,
               received.incomplete);
  if (signals.signal() == 0 && status.failed()) {
    std::fprintf(stderr, "talovar-host: link failed: %s\n", status.describe().c_str());
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace talovar::host_tool

// The Wi-Fi service's tests: the whole firmware on the simulated board, with the host on the
// intercom's other end and the network processor's model around it.
#pragma once

#include <gtest/gtest.h>
#include <wire/wifi.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "firmware_fixture.h"
#include "sim/host_peer.h"
#include "sim/machine.h"
#include "sim/nwp.h"

namespace wifi_test {

using Bytes = std::vector<uint8_t>;

struct Message {
  uint64_t time_ns;
  Bytes bytes;
};

inline void run(uint64_t span) {
  const sim::StopReason reason = sim::Machine::instance().run_for(span);
  ASSERT_NE(reason, sim::StopReason::Halted)
      << sim::Machine::instance().stop_report() << "\n" << talovar_test::Log();
}

inline uint64_t now() { return sim::Machine::instance().now_ns(); }

inline Bytes request(uint8_t type, const std::string& ssid = "", const std::string& passphrase = "",
                     uint8_t security = WifiSecurityModeOpen) {
  WifiRequest request{};
  request.type = type;
  ssid.copy(request.credentials.ssid, sizeof request.credentials.ssid - 1);
  passphrase.copy(request.credentials.passphrase, sizeof request.credentials.passphrase - 1);
  request.credentials.security_mode = security;
  const auto* bytes = reinterpret_cast<const uint8_t*>(&request);
  return Bytes(bytes, bytes + sizeof request);
}

inline WifiResponse response_of(const Message& message) {
  WifiResponse response{};
  EXPECT_EQ(message.bytes.size(), sizeof response);
  std::copy_n(message.bytes.begin(), std::min(message.bytes.size(), sizeof response),
              reinterpret_cast<uint8_t*>(&response));
  return response;
}

inline std::string ssid_of(const WifiScanResult& result) {
  return std::string(reinterpret_cast<const char*>(result.ssid),
                     wifi_text_length(reinterpret_cast<const char*>(result.ssid), sizeof result.ssid));
}

inline sim::nwp::Mac mac_of(const uint8_t* bytes) {
  sim::nwp::Mac mac;
  std::copy_n(bytes, mac.size(), mac.begin());
  return mac;
}

// The device's MAC in the default world, and the link-local address lwIP makes of it.
inline const sim::nwp::Mac kDeviceMac{0x02, 0x17, 0x00, 0x00, 0x00, 0x01};
inline const char* const kDeviceLinkLocal = "FE80::17:FF:FE00:1";
inline const sim::nwp::Mac kWorkshop{0xa0, 0xb1, 0xc2, 0x00, 0x00, 0x01};

class WifiTest : public testing::Test {
 protected:
  // Boots the firmware in `world`, brings the link up with channels WifiControl and WifiData
  // open on the host's side, and lets the service start the network processor. `body` runs on a
  // firmware thread beside the services.
  void Start(sim::nwp::World world = sim::nwp::default_world(), std::function<void()> body = {}) {
    sim::nwp::configure(std::move(world));
    talovar_test::Boot<talovar_test::BootStage::Firmware>(std::move(body));
    peer_.open_channel(IntercomChannelIdWifiControl, [this](std::span<const uint8_t> payload) {
      control_.push_back(Message{now(), Bytes(payload.begin(), payload.end())});
    });
    peer_.open_channel(IntercomChannelIdWifiData, [this](std::span<const uint8_t> payload) {
      data_.push_back(Message{now(), Bytes(payload.begin(), payload.end())});
    });
    sim::nwp::on_frame_sent([this](const Bytes& frame) { to_air_.push_back(Message{now(), frame}); });
    peer_.attach();
    run(3 * sim::kSec);
    ASSERT_TRUE(peer_.status().ok()) << peer_.status().describe();
    ASSERT_TRUE(peer_.channel_ready(IntercomChannelIdWifiControl));
    ASSERT_TRUE(peer_.channel_ready(IntercomChannelIdWifiData));
  }

  // Sends a request and runs until the answer of its type came (or `span` passed); returns the
  // answer's index in control_, or -1.
  int Ask(const Bytes& message, uint64_t span = 10 * sim::kSec) {
    const size_t before = control_.size();
    sent_at_ = now();
    peer_.send(IntercomChannelIdWifiControl, message);
    const uint64_t end = now() + span;
    while (now() < end) {
      run(sim::kMs);
      for (size_t i = before; i < control_.size(); ++i) {
        if (control_[i].bytes.size() > 0 && control_[i].bytes[0] == message[0]) return static_cast<int>(i);
      }
    }
    return -1;
  }

  WifiResponse AskFor(const Bytes& message, uint64_t span = 10 * sim::kSec) {
    const int index = Ask(message, span);
    EXPECT_GE(index, 0) << "no answer\n" << talovar_test::Log();
    if (index < 0) return WifiResponse{};
    return response_of(control_[static_cast<size_t>(index)]);
  }

  WifiResponse Connect(const std::string& ssid, const std::string& passphrase, uint8_t security) {
    return AskFor(request(WifiRequestTypeConnect, ssid, passphrase, security), 400 * sim::kSec);
  }

  // The BackendInfo reports received since `from`.
  std::vector<std::pair<uint64_t, WifiResponse>> Reports(uint64_t from = 0) const {
    std::vector<std::pair<uint64_t, WifiResponse>> reports;
    for (const Message& message : control_) {
      if (message.time_ns < from || message.bytes.empty() || message.bytes[0] != WifiRequestTypeBackendInfo) continue;
      reports.emplace_back(message.time_ns, response_of(message));
    }
    return reports;
  }

  size_t Count(const std::string& text) const {
    const std::string log = talovar_test::Log();
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  }

  sim::HostPeer peer_;
  std::vector<Message> control_;  // every message the device sent on WifiControl
  std::vector<Message> data_;     // every message the device sent on WifiData
  std::vector<Message> to_air_;   // every frame the network processor sent to the air
  uint64_t sent_at_ = 0;          // when the last Ask sent its request
};

}  // namespace wifi_test

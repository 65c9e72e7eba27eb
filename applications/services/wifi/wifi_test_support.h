// The Wi-Fi service's tests: the whole firmware on the simulated board, with the host on the
// intercom's other end and the network processor's model around it.
#pragma once

#include <gtest/gtest.h>
#include <wire/wifi.h>

#include <array>
#include <cstdint>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "firmware_fixture.h"
#include "host/cli_client.h"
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

using Ip6 = std::array<uint8_t, 16>;

inline Bytes ethernet(const sim::nwp::Mac& destination, const sim::nwp::Mac& source, uint16_t type, const Bytes& payload) {
  Bytes frame(destination.begin(), destination.end());
  frame.insert(frame.end(), source.begin(), source.end());
  frame.push_back(static_cast<uint8_t>(type >> 8));
  frame.push_back(static_cast<uint8_t>(type));
  frame.insert(frame.end(), payload.begin(), payload.end());
  return frame;
}

// An IPv6 packet carrying ICMPv6 `message`, its checksum filled in.
inline Bytes icmp6(const Ip6& source, const Ip6& destination, Bytes message) {
  uint32_t sum = 0;
  auto add = [&sum](const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; i += 2) sum += (bytes[i] << 8) | (i + 1 < size ? bytes[i + 1] : 0);
  };
  add(source.data(), 16);
  add(destination.data(), 16);
  const uint8_t pseudo[8] = {0, 0, static_cast<uint8_t>(message.size() >> 8), static_cast<uint8_t>(message.size()),
                             0, 0, 0, 58};
  add(pseudo, sizeof pseudo);
  message[2] = message[3] = 0;
  add(message.data(), message.size());
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  message[2] = static_cast<uint8_t>(~sum >> 8);
  message[3] = static_cast<uint8_t>(~sum);
  Bytes packet = {0x60, 0, 0, 0, static_cast<uint8_t>(message.size() >> 8), static_cast<uint8_t>(message.size()),
                  58, 255};
  packet.insert(packet.end(), source.begin(), source.end());
  packet.insert(packet.end(), destination.begin(), destination.end());
  packet.insert(packet.end(), message.begin(), message.end());
  return packet;
}

inline Bytes neighbour_solicitation(const Ip6& target, std::optional<sim::nwp::Mac> source_link_address) {
  Bytes message = {135, 0, 0, 0, 0, 0, 0, 0};
  message.insert(message.end(), target.begin(), target.end());
  if (source_link_address) {
    message.push_back(1);
    message.push_back(1);
    message.insert(message.end(), source_link_address->begin(), source_link_address->end());
  }
  return message;
}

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
    peer_.open_channel(IntercomChannelIdCli, [this](std::span<const uint8_t> message) {
      if (shell_ != nullptr) shell_->receive(message);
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

  // Runs one line in a shell over channel Cli and returns everything the shell printed.
  std::string Shell(const std::string& line) {
    talovar::host::CliClient client([this](std::span<const uint8_t> message) {
      peer_.send(IntercomChannelIdCli, Bytes(message.begin(), message.end()));
      return true;
    });
    std::string output;
    client.set_output_handler([&output](std::span<const uint8_t> bytes) { output.append(bytes.begin(), bytes.end()); });
    shell_ = &client;
    const std::string prompt(talovar::host::CliCommandCapture::kDevicePrompt);
    auto run_until_prompts = [&](size_t prompts) {
      for (int i = 0; i < 300; ++i) {
        run(10 * sim::kMs);
        size_t seen = 0;
        for (size_t at = output.find(prompt); at != std::string::npos; at = output.find(prompt, at + 1)) ++seen;
        if (seen >= prompts) return;
      }
    };
    EXPECT_TRUE(client.spawn());
    run_until_prompts(1);
    client.type(line + "\r");
    run_until_prompts(2);
    client.disconnect();
    run(sim::kSec);
    shell_ = nullptr;
    return output;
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
  talovar::host::CliClient* shell_ = nullptr;
};

}  // namespace wifi_test

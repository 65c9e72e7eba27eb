// The Wi-Fi service's figures, with the whole firmware joined to the default world's "Workshop":
// the host's Ethernet throughput to the air over channel WifiData, the firmware heap in use once
// connected, and the round trip of a ping from the LAN to the device's own IPv6 stack. One machine per process (scripts/bench runs each benchmark on its own).
#include <benchmark/benchmark.h>

#include <wire/wifi.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "device.h"
#include "firmware_fixture.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_memmgr.h"
#include "sim/host_peer.h"
#include "sim/lan.h"
#include "sim/machine.h"
#include "sim/nwp.h"

namespace {

using talovar_test::Boot;
using talovar_test::BootStage;

constexpr uint64_t kWarmUp = sim::kSec;
constexpr uint64_t kMeasured = 10 * sim::kSec;
// Frames the host keeps queued, so the link never runs out of work.
constexpr int kQueued = 4;

// Boots the firmware, brings the link up and joins Workshop; false when that failed.
bool boot_connected(sim::Machine& machine, sim::HostPeer& peer) {
  static bool answered = false;
  peer.record_frames(false);
  peer.open_channel(IntercomChannelIdWifiControl, [](std::span<const uint8_t> message) {
    if (message.size() == WifiResponseSize && message[0] == WifiRequestTypeConnect && message[1] == WifiStatusOk) {
      answered = true;
    }
  });
  peer.open_channel(IntercomChannelIdWifiData, [](std::span<const uint8_t>) {});
  peer.attach();
  machine.run_for(3 * sim::kSec);
  WifiRequest connect{};
  connect.type = WifiRequestTypeConnect;
  std::strcpy(connect.credentials.ssid, "Workshop");
  std::strcpy(connect.credentials.passphrase, "correct horse");
  connect.credentials.security_mode = WifiSecurityModeWpa2;
  const auto* bytes = reinterpret_cast<const uint8_t*>(&connect);
  peer.send(IntercomChannelIdWifiControl, std::vector<uint8_t>(bytes, bytes + sizeof connect));
  for (int i = 0; i < 300 && !answered; ++i) machine.run_for(100 * sim::kMs);
  return answered && peer.status().ok();
}

struct Air {
  uint64_t bytes = 0;  // of the host's frames, as the network processor sent them
  uint64_t frames = 0;
};

void keep_sending(sim::HostPeer& peer, const std::vector<uint8_t>& frame) {
  peer.send(IntercomChannelIdWifiData, frame, UINT64_MAX, [&peer, &frame](size_t sent) {
    if (sent > 0) keep_sending(peer, frame);
  });
}

// The host sends 1019-byte Ethernet frames on WifiData without pause; counted where the network
// processor puts them on the air.
void wifi_data_ratio(benchmark::State& state) {
  sim::Machine& machine = Boot<BootStage::Firmware>({});
  sim::HostPeer peer;
  if (!boot_connected(machine, peer)) {
    state.SkipWithError("could not join Workshop");
    return;
  }
  static std::vector<uint8_t> frame(WifiDataFrameSizeMax, 0x5A);
  static const uint8_t kLanMac[6] = {0x52, 0x54, 0x00, 0x00, 0x00, 0x09};
  std::memcpy(frame.data(), kLanMac, 6);
  frame[12] = 0x08;  // IPv4: the host's own traffic
  frame[13] = 0x00;
  static Air air;
  sim::nwp::on_frame_sent([](const std::vector<uint8_t>& sent) {
    if (sent.size() == frame.size() && sent[14] == 0x5A) {
      air.bytes += sent.size();
      ++air.frames;
    }
  });
  for (int i = 0; i < kQueued; ++i) keep_sending(peer, frame);
  machine.run_for(kWarmUp);
  const Air before = air;
  for (auto _ : state) machine.run_for(kMeasured);
  if (!peer.status().ok()) {
    state.SkipWithError(peer.status().describe().c_str());
    return;
  }
  const double seconds = static_cast<double>(kMeasured) / sim::kSec;
  const double bytes_per_second = static_cast<double>(air.bytes - before.bytes) / seconds;
  state.counters["to_air_Bps"] = bytes_per_second;
  state.counters["frames_per_s"] = static_cast<double>(air.frames - before.frames) / seconds;
  state.counters["wifi_data_ratio"] = bytes_per_second / system_test::kIntercomPayloadPerSecondMax;
}

BENCHMARK(wifi_data_ratio)->Iterations(1)->Unit(benchmark::kSecond);

size_t heap_in_use = 0;
bool measure = false;

// Every service of the table running, joined, the 15 s reports going: the heap in use then.
void heap_used_connected(benchmark::State& state) {
  sim::Machine& machine = Boot<BootStage::Firmware>([] {
    while (!measure) quor_delay_ms(10);
    heap_in_use = memmgr_get_total_heap() - memmgr_get_free_heap();
    measure = false;
  });
  sim::HostPeer peer;
  if (!boot_connected(machine, peer)) {
    state.SkipWithError("could not join Workshop");
    return;
  }
  for (auto _ : state) machine.run_for(20 * sim::kSec);
  measure = true;
  machine.run_for(100 * sim::kMs);
  if (measure) {
    state.SkipWithError("the heap was not measured");
    return;
  }
  state.counters["heap_used_connected"] = static_cast<double>(heap_in_use);
  state.counters["share_of_heap"] = static_cast<double>(heap_in_use) / 204956.0;
}

BENCHMARK(heap_used_connected)->Iterations(1)->Unit(benchmark::kSecond);

// Echo requests from the router behind Workshop to the device's link-local address, one at a
// time: the virtual time from the router sending each request to the reply reaching it. The
// request and the reply cross the air, the network processor, the driver and lwIP; the first
// ping, which learns the device's MAC with a neighbour solicitation, is not counted.
void lan_ping_rtt_us(benchmark::State& state) {
  sim::Machine& machine = Boot<BootStage::Firmware>({});
  sim::HostPeer peer;
  if (!boot_connected(machine, peer)) {
    state.SkipWithError("could not join Workshop");
    return;
  }
  constexpr int kPings = 20;
  constexpr uint16_t kIdentifier = 0x917;
  constexpr size_t kPayload = 56;  // Linux ping's default
  const sim::lan::Mac workshop{0xA0, 0xB1, 0xC2, 0x00, 0x00, 0x01};
  const sim::lan::Mac device{0x02, 0x17, 0x00, 0x00, 0x00, 0x01};
  const sim::lan::Ipv6 device_link_local = sim::lan::link_local_of(device);
  static uint64_t sent_at = 0, replied_at = 0;
  static uint16_t replied_sequence = 0;
  sim::lan::router(workshop).on_echo_reply([](const sim::lan::Ipv6&, uint16_t identifier, uint16_t sequence) {
    if (identifier != kIdentifier) return;
    replied_sequence = sequence;
    replied_at = sim::Machine::instance().now_ns();
  });
  // One ping; its round trip in nanoseconds, 0 when no reply came within a second.
  auto ping = [&](uint16_t sequence) -> uint64_t {
    machine.schedule(machine.now_ns(), [=] {
      sent_at = sim::Machine::instance().now_ns();
      sim::lan::router_send(workshop, sim::lan::router(workshop).ping6(device_link_local, kIdentifier, sequence, kPayload));
    });
    for (int i = 0; i < 1000 && replied_sequence != sequence; ++i) machine.run_for(sim::kMs);
    return replied_sequence == sequence ? replied_at - sent_at : 0;
  };
  if (ping(1) == 0) {
    state.SkipWithError("the device did not answer the first ping");
    return;
  }
  uint64_t total = 0, worst = 0;
  for (auto _ : state) {
    for (uint16_t sequence = 2; sequence < 2 + kPings; ++sequence) {
      const uint64_t rtt = ping(sequence);
      if (rtt == 0) {
        state.SkipWithError("a ping went unanswered");
        return;
      }
      total += rtt;
      worst = std::max(worst, rtt);
      machine.run_for(100 * sim::kMs);
    }
  }
  state.counters["lan_ping_rtt_us"] = static_cast<double>(total) / kPings / sim::kUs;
  state.counters["lan_ping_rtt_max_us"] = static_cast<double>(worst) / sim::kUs;
}

BENCHMARK(lan_ping_rtt_us)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

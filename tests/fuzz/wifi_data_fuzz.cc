// Fuzz target "wifi_data": Ethernet frames both ways through a joined Wi-Fi link: from the host
// on channel WifiData to the air, and from the air to the host or the device's own IPv6 stack.
//
// The target joins the default world's "Workshop" once per process (a Connect on WifiControl)
// and stays associated.
//
// Input: a sequence of records, each
//   kind (1)      bit 0 clear: a frame from the host; set: a frame from the air.
//                 bit 1 set: the frame is IPv6 (EtherType 0x86DD written at bytes 12..13)
//   length (2)    little-endian: modulo 1020 from the host, modulo 1515 from the air
//   bytes         the frame, or fewer when the input ends (the rest zero)
//
// Checked: the receive path never blocks; every frame from the air that is not IPv6 reaches the
// host whole, padded to 60 bytes when shorter, and in order; no IPv6 frame from the air reaches
// the host; every frame of 14..1019 bytes from the host reaches the air unchanged and in order;
// and the device is back at rest after the input.
#include <wire/wifi.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_device.h"
#include "quor/core/quor_kernel.h"
#include "sim/nwp.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint64_t kReceiveLimit = 5 * sim::kSec;
constexpr size_t kAirFrameMax = 1514;

struct Record {
  bool from_air;
  Bytes frame;
};

std::vector<Record> decode(const uint8_t* data, size_t size) {
  std::vector<Record> records;
  size_t at = 0;
  auto byte = [&] { return at < size ? data[at++] : uint8_t{0}; };
  while (at < size) {
    const uint8_t kind = byte();
    const bool from_air = (kind & 1) != 0;
    size_t length = byte();
    length |= static_cast<size_t>(byte()) << 8;
    length %= from_air ? kAirFrameMax + 1 : WifiDataFrameSizeMax + 1;
    Bytes frame(length, 0);
    const size_t n = std::min(length, size - at);
    if (n > 0) std::memcpy(frame.data(), data + at, n);
    at += n;
    if ((kind & 2) != 0 && frame.size() >= 14) {
      frame[12] = 0x86;
      frame[13] = 0xDD;
    }
    records.push_back(Record{from_air, std::move(frame)});
  }
  return records;
}

Bytes to_host;       // everything the device sent on WifiData, in order
std::vector<Bytes> to_air;  // every frame the network processor sent

void boot() {
  static bool joined = false;
  fuzz::boot();
  if (joined) return;
  joined = true;
  fuzz::peer().open_channel(IntercomChannelIdWifiData,
                            [](std::span<const uint8_t> payload) { to_host.insert(to_host.end(), payload.begin(), payload.end()); });
  static bool answered = false;
  fuzz::peer().open_channel(IntercomChannelIdWifiControl, [](std::span<const uint8_t> message) {
    if (!message.empty() && message[0] == WifiRequestTypeConnect) answered = true;
  });
  sim::nwp::on_frame_sent([](const Bytes& frame) { to_air.push_back(frame); });
  fuzz::run(100 * sim::kMs);
  WifiRequest connect{};
  connect.type = WifiRequestTypeConnect;
  std::strcpy(connect.credentials.ssid, "Workshop");
  std::strcpy(connect.credentials.passphrase, "correct horse");
  connect.credentials.security_mode = WifiSecurityModeWpa2;
  fuzz::run_job([&] { fuzz::deliver(IntercomChannelIdWifiControl, &connect, sizeof connect); }, kReceiveLimit);
  for (int i = 0; i < 1000 && !answered; ++i) fuzz::run(10 * sim::kMs);
  if (sim::nwp::link_state() != "associated") fuzz::finding("the harness could not join Workshop");
  fuzz::run(100 * sim::kMs);
}

bool is_ipv6(const Bytes& frame) { return frame.size() >= 14 && frame[12] == 0x86 && frame[13] == 0xDD; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  boot();
  fuzz::start_input();
  to_host.clear();
  to_air.clear();
  const std::vector<Record> records = decode(data, size);
  Bytes expected_host;
  std::vector<size_t> expected_host_lengths;  // per air frame: bytes compared
  std::vector<const Bytes*> expected_air;
  for (const Record& record : records) {
    fuzz::note(std::string(record.from_air ? "from the air: " : "from the host: ") +
               std::to_string(record.frame.size()) + " bytes" + (is_ipv6(record.frame) ? ", IPv6" : ""));
    if (!record.from_air) {
      if (record.frame.size() >= 14) expected_air.push_back(&record.frame);
      // An empty message is no frame at all: the link carries none.
      if (record.frame.empty()) continue;
    }
    bool delivered = true;
    const bool returned = fuzz::run_job(
        [&] {
          if (record.from_air) {
            delivered = sim::nwp::receive_frame(record.frame);
            quor_delay_tick(1);
          } else {
            fuzz::deliver(IntercomChannelIdWifiData, record.frame.data(), record.frame.size());
          }
        },
        kReceiveLimit);
    if (!returned) fuzz::finding("the receive path was blocked by a WifiData frame");
    if (record.from_air && delivered && !is_ipv6(record.frame)) {
      expected_host.insert(expected_host.end(), record.frame.begin(), record.frame.end());
      // The device pads short frames with whatever its buffer holds: only the length is known.
      expected_host.resize(expected_host.size() + (record.frame.size() < 60 ? 60 - record.frame.size() : 0), 0);
      expected_host_lengths.push_back(std::max<size_t>(record.frame.size(), 60));
    }
  }
  fuzz::run(200 * sim::kMs);

  if (to_host.size() != expected_host.size()) {
    fuzz::finding("the host got " + std::to_string(to_host.size()) + " bytes on WifiData, expected " +
                  std::to_string(expected_host.size()));
  }
  size_t at = 0;
  size_t air_index = 0;
  for (const Record& record : records) {
    if (!record.from_air || is_ipv6(record.frame) || air_index >= expected_host_lengths.size()) continue;
    const size_t compared = std::min<size_t>(record.frame.size(), expected_host_lengths[air_index]);
    if (!std::equal(record.frame.begin(), record.frame.begin() + static_cast<std::ptrdiff_t>(compared),
                    to_host.begin() + static_cast<std::ptrdiff_t>(at))) {
      fuzz::finding("a frame from the air reached the host changed");
    }
    at += expected_host_lengths[air_index++];
  }
  // The host's frames, in order, among what lwIP sent meanwhile.
  size_t next = 0;
  for (const Bytes& frame : to_air) {
    if (next < expected_air.size() && frame == *expected_air[next]) ++next;
  }
  if (next != expected_air.size()) {
    fuzz::finding("frame " + std::to_string(next) + " of the host's " + std::to_string(expected_air.size()) +
                  " did not reach the air unchanged");
  }
  fuzz::back_to_rest();
  fuzz::show_log_if_asked();
  return 0;
}

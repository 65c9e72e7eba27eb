#include "sim/lan.h"

#include <algorithm>
#include <map>
#include <memory>

#include "sim/machine.h"
#include "sim/pcap_writer.h"

namespace sim::lan {
namespace {

// 802.11n, 20 MHz, one stream at 65 Mbit/s; OFDM slot 9 µs, DIFS 34 µs, SIFS 16 µs, a
// mixed-format preamble of 36 µs, an acknowledgement of 44 µs, MAC header, LLC/SNAP and FCS of
// 36 bytes around the frame's payload.
constexpr uint64_t kDifsNs = 34 * kUs;
constexpr uint64_t kSlotNs = 9 * kUs;
constexpr uint64_t kContentionSlots = 16;
constexpr uint64_t kPreambleNs = 36 * kUs;
constexpr uint64_t kSifsNs = 16 * kUs;
constexpr uint64_t kAckNs = 44 * kUs;
constexpr uint64_t kBitsPerUs = 65;
constexpr size_t kMacOverhead = 36 - kEthernetHeader;
// The access point's bridge and the gigabit wire to the router, and the router's own turnaround.
constexpr uint64_t kWireNs = 5 * kUs;
constexpr uint64_t kRouterNs = 20 * kUs;

uint64_t now() { return Machine::instance().now_ns(); }

class Segment;

class Lan {
 public:
  Segment& segment(const Mac& bssid);
  DeviceLink device;
  PcapWriter pcap;
  std::function<void(const Frame&)> outside;

  std::optional<Mac> joined() const { return device.joined_bssid ? device.joined_bssid() : std::nullopt; }

 private:
  std::map<Mac, std::unique_ptr<Segment>> segments_;
};

Lan& lan() {
  static Lan* instance = new Lan;
  return *instance;
}

enum class Port { Air, Router, Outside };

class Segment {
 public:
  explicit Segment(const Mac& bssid) : bssid_(bssid), router_(router_addresses_for(bssid)) {}

  RouterNode& router() { return router_; }

  // A frame from the device starts on the air now.
  void from_device(Frame frame) {
    const uint64_t done = reserve_air(frame.size());
    Machine::instance().schedule(done, [this, frame = std::move(frame)] {
      lan().pcap.write(now(), frame);
      Machine::instance().schedule(now() + kWireNs, [this, frame] { on_wire(frame, Port::Air); });
    });
  }

  // A frame on the wire reaches every other port.
  void on_wire(const Frame& frame, Port from) {
    if (from != Port::Router) {
      std::vector<Frame> answers = router_.receive(frame);
      if (!answers.empty()) router_sends(std::move(answers), now() + kRouterNs);
    }
    const bool joined = lan().joined() == bssid_;
    if (from != Port::Outside && joined && lan().outside) lan().outside(frame);
    if (from != Port::Air && joined) {
      const Mac destination = destination_of(frame);
      if (destination == lan().device.mac || is_group(destination)) to_device(frame);
    }
  }

  void router_sends(std::vector<Frame> frames, uint64_t at) {
    Machine::instance().schedule(at, [this, frames = std::move(frames)] {
      for (const Frame& frame : frames) on_wire(frame, Port::Router);
    });
  }

 private:
  // The air carries one frame at a time: this one starts when the last is done and after the
  // contention; returns when it has crossed.
  uint64_t reserve_air(size_t bytes) {
    const uint64_t contention = kDifsNs + (Machine::instance().random() % kContentionSlots) * kSlotNs;
    const uint64_t start = std::max(now(), air_busy_until_);
    air_busy_until_ = start + contention + air_time_ns(bytes);
    return air_busy_until_;
  }

  void to_device(const Frame& frame) {
    const uint64_t done = reserve_air(frame.size());
    Machine::instance().schedule(done, [this, frame] {
      // The device may have left the access point while the frame was on its way.
      if (lan().joined() != bssid_ || !lan().device.deliver) return;
      if (lan().device.deliver(frame)) lan().pcap.write(now(), frame);
    });
  }

  Mac bssid_;
  RouterNode router_;
  uint64_t air_busy_until_ = 0;
};

Segment& Lan::segment(const Mac& bssid) {
  auto& slot = segments_[bssid];
  if (!slot) slot = std::make_unique<Segment>(bssid);
  return *slot;
}

}  // namespace

uint64_t air_time_ns(size_t bytes) {
  const uint64_t payload_bits = (bytes + kMacOverhead) * 8;
  return kPreambleNs + payload_bits * kUs / kBitsPerUs + kSifsNs + kAckNs;
}

void attach_device(DeviceLink link) { lan().device = std::move(link); }

void device_sent(const Mac& bssid, Frame frame) { lan().segment(bssid).from_device(std::move(frame)); }

RouterNode& router(const Mac& bssid) { return lan().segment(bssid).router(); }

void router_send(const Mac& bssid, std::vector<Frame> frames) {
  lan().segment(bssid).router_sends(std::move(frames), now());
}

bool capture_air(const std::string& path, std::string& error) { return lan().pcap.open(path, error); }

void bridge_outside(std::function<void(const Frame&)> to_outside) { lan().outside = std::move(to_outside); }

void from_outside(Frame frame) {
  const auto joined = lan().joined();
  if (!joined || frame.size() < kEthernetHeader) return;
  lan().segment(*joined).on_wire(frame, Port::Outside);
}

}  // namespace sim::lan

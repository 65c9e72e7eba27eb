// The simulated Bluetooth LE air: advertising and one connection between the network
// processor (peripheral) and the phone (central), in virtual time.
//
// Timing model (README.md, "The simulated phone"): a connection has events every connection
// interval. In an event the central and the peripheral take turns, one link-layer PDU each,
// 150 µs apart (T_IFS), the central first; a side with nothing to say sends an empty PDU. The
// event goes on while either side has data and the next pair still fits into the interval
// before the next event. A PDU takes (preamble + access address 4 + header 2 + payload + MIC 4
// when encrypted + CRC 3) bytes × 8 µs on the 1M PHY (1-byte preamble) and × 4 µs on the 2M PHY
// (2-byte preamble). The pairs go out at their times: what a side queues while an event runs
// (an answer to what it received in it, too) goes into the event's next pair, while one fits.
// Events with nothing to send on either side are skipped (and not captured).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "ble_pcap.h"

namespace sim::nwp::ble {

enum class Side { Central = 0, Peripheral = 1 };
inline Side other(Side side) { return side == Side::Central ? Side::Peripheral : Side::Central; }

// What the air needs from the model around it.
struct Clock {
  std::function<uint64_t()> now;
  std::function<void(uint64_t when, std::function<void()> action)> at;
  std::function<uint64_t()> random;
};

// L2CAP channels.
inline constexpr uint16_t kAttChannel = 4;
inline constexpr uint16_t kSmpChannel = 6;

// Air time of a PDU with `payload` bytes, in ns.
uint64_t air_time_ns(size_t payload, uint8_t phy, bool encrypted);

class Link {
 public:
  Link(const Clock& clock, Pcap* pcap, uint64_t first_event_ns, uint32_t interval_us);
  ~Link();
  // Nothing more happens on this link (its scheduled actions find it closed).
  void close() { *alive_ = false; }
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // An L2CAP frame (cut into PDUs of at most the data length) and a control PDU.
  void send_l2cap(Side from, uint16_t cid, const std::vector<uint8_t>& payload);
  void send_control(Side from, const std::vector<uint8_t>& pdu);
  // Called when the last PDU of the `count`-th L2CAP frame a side sent has gone out.
  std::function<void(Side from, uint64_t count)> on_sent;
  std::function<void(Side to, uint16_t cid, const std::vector<uint8_t>& payload)> on_l2cap;
  std::function<void(Side to, const std::vector<uint8_t>& pdu)> on_control;

  void set_phy(uint8_t phy) { phy_ = phy; }
  void set_max_octets(uint16_t octets) { max_octets_ = octets; }
  void set_encrypted(bool encrypted) { encrypted_ = encrypted; }
  uint8_t phy() const { return phy_; }
  uint16_t max_octets() const { return max_octets_; }
  bool encrypted() const { return encrypted_; }
  uint32_t interval_us() const { return interval_us_; }
  uint32_t access_address() const { return access_address_; }
  uint32_t crc_init() const { return crc_init_; }
  // L2CAP frames a side has queued that have not all gone out yet.
  uint64_t queued_frames(Side side) const {
    return frames_queued_[static_cast<int>(side)] - frames_sent_[static_cast<int>(side)];
  }
  uint8_t hop() const { return hop_; }
  uint64_t l2cap_frames_sent(Side side) const { return frames_sent_[static_cast<int>(side)]; }

 private:
  struct Pdu {
    uint8_t llid;  // 1 continuation, 2 start of an L2CAP frame, 3 control
    std::vector<uint8_t> payload;
    bool last_of_frame;
  };
  void wake();
  void event(uint64_t start);
  void exchange(uint64_t t, uint64_t end, bool first);
  void transmit(Side from, const Pdu& pdu, uint64_t at, uint8_t channel, bool more_data);
  void receive(Side to, const Pdu& pdu);

  Clock clock_;
  Pcap* pcap_;
  std::shared_ptr<bool> alive_;
  uint64_t anchor_;
  uint32_t interval_us_;
  uint64_t next_event_ = 0;
  bool scheduled_ = false;
  bool in_event_ = false;
  uint32_t access_address_;
  uint32_t crc_init_;
  uint8_t hop_;
  uint8_t channel_ = 0;
  uint8_t phy_ = 1;
  uint16_t max_octets_ = 27;
  bool encrypted_ = false;
  uint8_t sequence_[2] = {0, 0};
  std::deque<Pdu> queue_[2];
  uint64_t frames_queued_[2] = {0, 0};
  uint64_t frames_sent_[2] = {0, 0};
  std::vector<uint8_t> reassembly_[2];
};

}  // namespace sim::nwp::ble

/*
 * Simulates one connection's air in virtual time through the Clock's callbacks. Senders queue PDUs
 * per side, and wake schedules the next connection event. event hops the channel and runs
 * exchange, which sends one PDU per side per pair and reschedules itself until nothing is left or
 * no pair fits. transmit captures a PDU and schedules its arrival, where receive reassembles
 * frames and calls the on_ callbacks. Every scheduled action holds a copy of alive_, so after
 * close or destruction it does nothing.
 */
#include "ble_link.h"

#include <algorithm>

namespace sim::nwp::ble {

namespace {
constexpr uint64_t kIfsNs = 150000;
}

// Any phy other than 2 counts as 1M. Example: an empty PDU on 1M is 1 + 4 + 2 + 0 + 3 = 10 bytes,
// 80 µs; 27 encrypted bytes on 1M make 41 bytes, 328 µs.
uint64_t air_time_ns(size_t payload, uint8_t phy, bool encrypted) {
  const size_t bytes = (phy == 2 ? 2 : 1) + 4 + 2 + payload + (encrypted && payload > 0 ? 4 : 0) + 3;
  return bytes * (phy == 2 ? 4000 : 8000);
}

Link::Link(const Clock& clock, Pcap* pcap, uint64_t first_event_ns, uint32_t interval_us)
    : clock_(clock), pcap_(pcap), alive_(std::make_shared<bool>(true)), anchor_(first_event_ns),
      interval_us_(interval_us) {
  // An access address and CRC start of the connection's own (not the advertising one).
  access_address_ = static_cast<uint32_t>(clock_.random()) | 0x01000000u;
  if (access_address_ == kAdvertisingAccessAddress) access_address_ ^= 0x10;
  crc_init_ = static_cast<uint32_t>(clock_.random()) & 0xFFFFFF;
  hop_ = static_cast<uint8_t>(5 + clock_.random() % 12);
}

Link::~Link() { *alive_ = false; }

void Link::send_l2cap(Side from, uint16_t cid, const std::vector<uint8_t>& payload) {
  // The L2CAP header comes first: payload length, then channel, each least significant byte first.
  // Example: 30 payload bytes make a 34-byte frame, sent at 27 octets as a start PDU of 27 bytes
  // and a final continuation of 7.
  std::vector<uint8_t> frame{static_cast<uint8_t>(payload.size()), static_cast<uint8_t>(payload.size() >> 8),
                             static_cast<uint8_t>(cid), static_cast<uint8_t>(cid >> 8)};
  frame.insert(frame.end(), payload.begin(), payload.end());
  auto& queue = queue_[static_cast<int>(from)];
  for (size_t offset = 0; offset < frame.size(); offset += max_octets_) {
    const size_t n = std::min<size_t>(max_octets_, frame.size() - offset);
    queue.push_back(Pdu{static_cast<uint8_t>(offset == 0 ? 2 : 1),
                        std::vector<uint8_t>(frame.begin() + static_cast<long>(offset),
                                             frame.begin() + static_cast<long>(offset + n)),
                        offset + n == frame.size()});
  }
  ++frames_queued_[static_cast<int>(from)];
  wake();
}

void Link::send_control(Side from, const std::vector<uint8_t>& pdu) {
  queue_[static_cast<int>(from)].push_back(Pdu{3, pdu, false});
  wake();
}

void Link::wake() {
  // An event under way takes what is queued at its next pair.
  if (scheduled_ || in_event_) return;
  // The first event at or after now (what is queued now cannot go into an event already run).
  const uint64_t now = clock_.now();
  const uint64_t interval = uint64_t{interval_us_} * 1000;
  uint64_t next = anchor_;
  // Steps whole intervals from the anchor to the first event after now. Example: anchor 0,
  // interval 30 ms and now 45 ms give 0 + (1 + 1) × 30 = 60 ms.
  if (next <= now) next += ((now - anchor_) / interval + 1) * interval;
  if (next < next_event_) next = next_event_;
  scheduled_ = true;
  std::shared_ptr<bool> alive = alive_;
  clock_.at(next, [this, alive, next] {
    if (!*alive) return;
    scheduled_ = false;
    event(next);
  });
}

void Link::event(uint64_t start) {
  const uint64_t interval = uint64_t{interval_us_} * 1000;
  next_event_ = start + interval;
  channel_ = static_cast<uint8_t>((channel_ + hop_) % 37);
  in_event_ = true;
  // The event may run until T_IFS before the next event. first lets the opening pair go out even
  // when both queues are empty.
  exchange(start, start + interval - kIfsNs, true);
}

// One pair of the event at `t`, at its time: what either side queued while the event ran goes
// into its next pair, as the More Data bits keep the event open.
void Link::exchange(uint64_t t, uint64_t end, bool first) {
  auto& central = queue_[0];
  auto& peripheral = queue_[1];
  static const Pdu kEmpty{1, {}, false};
  // A side with nothing queued still takes an empty PDU's air time; that empty PDU is neither
  // transmitted nor captured.
  const Pdu& c = central.empty() ? kEmpty : central.front();
  const uint64_t c_time = air_time_ns(c.payload.size(), phy_, encrypted_);
  const size_t p_size = peripheral.empty() ? 0 : peripheral.front().payload.size();
  const uint64_t p_time = air_time_ns(p_size, phy_, encrypted_);
  if (!first && ((central.empty() && peripheral.empty()) || t + c_time + kIfsNs + p_time > end)) {
    in_event_ = false;
    // Left-over PDUs wait for a later event; in_event_ is cleared first, or wake would return
    // without scheduling.
    if (!central.empty() || !peripheral.empty()) wake();
    return;
  }
  if (!central.empty()) {
    const Pdu pdu = std::move(central.front());
    central.pop_front();
    transmit(Side::Central, pdu, t, channel_, !central.empty());
  }
  t += c_time + kIfsNs;
  if (!peripheral.empty()) {
    const Pdu pdu = std::move(peripheral.front());
    peripheral.pop_front();
    transmit(Side::Peripheral, pdu, t, channel_, !peripheral.empty());
  }
  t += p_time + kIfsNs;
  std::shared_ptr<bool> alive = alive_;
  // The next pair starts T_IFS after the peripheral's PDU has arrived, so anything the callbacks
  // queued on receiving it goes into that pair.
  clock_.at(t, [this, alive, t, end] {
    if (*alive) exchange(t, end, false);
  });
}

void Link::transmit(Side from, const Pdu& pdu, uint64_t at, uint8_t channel, bool more_data) {
  const int side = static_cast<int>(from);
  if (pcap_ != nullptr && pcap_->is_open()) {
    // Header: LLID, NESN, SN, MD; then the length.
    const uint8_t header = static_cast<uint8_t>(pdu.llid | ((sequence_[side] & 1) << 3) | (more_data ? 0x10 : 0));
    std::vector<uint8_t> bytes{header, static_cast<uint8_t>(pdu.payload.size())};
    bytes.insert(bytes.end(), pdu.payload.begin(), pdu.payload.end());
    pcap_->write(at, channel, access_address_, crc_init_, bytes,
                 from == Side::Central ? Pcap::Direction::CentralToPeripheral : Pcap::Direction::PeripheralToCentral,
                 encrypted_);
  }
  ++sequence_[side];
  const uint64_t arrival = at + air_time_ns(pdu.payload.size(), phy_, encrypted_);
  std::shared_ptr<bool> alive = alive_;
  clock_.at(arrival, [this, alive, from, pdu] {
    if (!*alive) return;
    receive(other(from), pdu);
    if (!*alive) return;
    // Counted once per frame, at its last PDU: the first frame reports 1.
    if (pdu.last_of_frame && on_sent) on_sent(from, ++frames_sent_[static_cast<int>(from)]);
  });
}

void Link::receive(Side to, const Pdu& pdu) {
  if (pdu.llid == 3) {
    if (on_control) on_control(to, pdu.payload);
    return;
  }
  auto& buffer = reassembly_[static_cast<int>(to)];
  if (pdu.llid == 2) buffer.clear();
  buffer.insert(buffer.end(), pdu.payload.begin(), pdu.payload.end());
  if (buffer.size() < 4) return;
  const size_t length = buffer[0] | (size_t{buffer[1]} << 8);
  // Example: a 34-byte frame sent in PDUs of 27 and 7 bytes waits after the first and delivers its
  // 30 payload bytes after the second.
  if (buffer.size() < 4 + length) return;
  const uint16_t cid = static_cast<uint16_t>(buffer[2] | (buffer[3] << 8));
  std::vector<uint8_t> payload(buffer.begin() + 4, buffer.begin() + 4 + static_cast<long>(length));
  buffer.clear();
  if (on_l2cap) on_l2cap(to, cid, payload);
}

}  // namespace sim::nwp::ble

// The air in a capture file: every link-layer packet in the pcap format of link type 256
// (LINKTYPE_BLUETOOTH_LE_LL_WITH_PHDR): a 10-byte pseudo-header, then the packet as received
// (access address, header, payload, CRC-24), dewhitened. Packets of an encrypted connection are
// written as their plaintext, flagged "decrypted" with a checked and valid MIC and without the
// 4 MIC bytes (the header's length counts the plaintext only), so a decoder shows ATT and SMP;
// the keys themselves never appear in the file except as the SMP PDUs carry them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace sim::nwp::ble {

inline constexpr uint32_t kAdvertisingAccessAddress = 0x8E89BED6;
inline constexpr uint32_t kAdvertisingCrcInit = 0x555555;

class Pcap {
 public:
  ~Pcap();
  bool open(const std::string& path, std::string& error);
  bool is_open() const { return file_ != nullptr; }

  enum class Direction { Advertising, CentralToPeripheral, PeripheralToCentral };
  // `channel` is the link layer's channel index (0..39, 37..39 advertising); `pdu` is header and
  // payload.
  void write(uint64_t time_ns, uint8_t channel, uint32_t access_address, uint32_t crc_init,
             const std::vector<uint8_t>& pdu, Direction direction, bool decrypted);
  uint64_t packets() const { return packets_; }

 private:
  std::FILE* file_ = nullptr;
  uint64_t packets_ = 0;
};

}  // namespace sim::nwp::ble

/*
 * Writes a pcap capture file. open writes the global header. Each write appends one record:
 * pseudo-header, access address, PDU and a CRC-24 computed here. Every record is flushed at once
 * and counted in packets_. A failed open leaves file_ null, so later writes do nothing.
 */
#include "ble_pcap.h"

#include <cerrno>
#include <cstring>

#include "ble_crypto.h"

namespace sim::nwp::ble {

namespace {

// Writes least significant byte first; the pcap magic written this way tells a reader the file's
// byte order.
void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, static_cast<uint16_t>(v));
  put16(out, static_cast<uint16_t>(v >> 16));
}

// The RF channel (2402 + 2k MHz) of a link-layer channel index.
uint8_t rf_channel(uint8_t channel) {
  if (channel == 37) return 0;
  if (channel == 38) return 12;
  if (channel == 39) return 39;
  // Example: data channel 10 is RF 11 (2424 MHz) and data channel 11 is RF 13 (2428 MHz);
  // advertising channels 37, 38 and 39 sit at RF 0, 12 and 39.
  return static_cast<uint8_t>(channel <= 10 ? channel + 1 : channel + 2);
}

// Pseudo-header flags.
constexpr uint16_t kDewhitened = 0x0001;
constexpr uint16_t kSignalPowerValid = 0x0002;
constexpr uint16_t kDecrypted = 0x0008;
constexpr uint16_t kReferenceAccessAddressValid = 0x0010;
constexpr uint16_t kCrcChecked = 0x0400;
constexpr uint16_t kCrcValid = 0x0800;
constexpr uint16_t kMicChecked = 0x1000;
constexpr uint16_t kMicValid = 0x2000;
constexpr uint16_t kPduTypeShift = 7;  // 0 advertising, 2 central to peripheral, 3 the reverse

}  // namespace

Pcap::~Pcap() {
  if (file_ != nullptr) std::fclose(file_);
}

bool Pcap::open(const std::string& path, std::string& error) {
  file_ = std::fopen(path.c_str(), "wb");
  if (file_ == nullptr) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  std::vector<uint8_t> header;
  // Magic for microsecond timestamps, version 2.4, time zone and accuracy 0, snapshot length
  // 65535, link type 256.
  put32(header, 0xA1B2C3D4);
  put16(header, 2);
  put16(header, 4);
  put32(header, 0);
  put32(header, 0);
  put32(header, 65535);
  put32(header, 256);
  std::fwrite(header.data(), 1, header.size(), file_);
  std::fflush(file_);
  return true;
}

void Pcap::write(uint64_t time_ns, uint8_t channel, uint32_t access_address, uint32_t crc_init,
                 const std::vector<uint8_t>& pdu, Direction direction, bool decrypted) {
  if (file_ == nullptr) return;
  std::vector<uint8_t> packet;
  packet.push_back(rf_channel(channel));
  packet.push_back(static_cast<uint8_t>(-40));  // signal power, dBm
  packet.push_back(0);
  packet.push_back(0);
  put32(packet, access_address);
  // Example: central to peripheral gives 0x0C13 | 0x0100 = 0x0D13, and a decrypted packet adds
  // 0x3008 to make 0x3D1B.
  uint16_t flags = kDewhitened | kSignalPowerValid | kReferenceAccessAddressValid | kCrcChecked | kCrcValid;
  if (direction == Direction::CentralToPeripheral) flags |= 2 << kPduTypeShift;
  if (direction == Direction::PeripheralToCentral) flags |= 3 << kPduTypeShift;
  if (decrypted) flags |= kDecrypted | kMicChecked | kMicValid;
  put16(packet, flags);
  put32(packet, access_address);
  packet.insert(packet.end(), pdu.begin(), pdu.end());
  // Computed over header and payload with the connection's CRC start value, so a decoder's own
  // check agrees with the valid flag set above.
  const auto crc = crc24(crc_init, pdu.data(), pdu.size());
  packet.insert(packet.end(), crc.begin(), crc.end());

  std::vector<uint8_t> record;
  // Time below a microsecond is dropped. Example: 1,234,567,891 ns becomes 1 s and 234567 µs.
  put32(record, static_cast<uint32_t>(time_ns / 1000000000));
  put32(record, static_cast<uint32_t>(time_ns % 1000000000 / 1000));
  put32(record, static_cast<uint32_t>(packet.size()));
  put32(record, static_cast<uint32_t>(packet.size()));
  record.insert(record.end(), packet.begin(), packet.end());
  std::fwrite(record.data(), 1, record.size(), file_);
  std::fflush(file_);
  ++packets_;
}

}  // namespace sim::nwp::ble

// Four bits at a time: a 16-entry table is small enough for flash and fast enough for the few
// hundred bytes of a key record.
#include "toolbox/crc32.h"

#include <array>

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;

constexpr std::array<uint32_t, 16> make_nibble_table() {
  std::array<uint32_t, 16> table{};
  for (uint32_t nibble = 0; nibble < 16; ++nibble) {
    uint32_t crc = nibble;
    for (int bit = 0; bit < 4; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ kPolynomial : crc >> 1;
    table[nibble] = crc;
  }
  return table;
}

constexpr std::array<uint32_t, 16> kNibbleTable = make_nibble_table();

}  // namespace

extern "C" uint32_t crc32_calc_buffer(uint32_t crc, const void* buffer, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) {
    crc = kNibbleTable[(crc ^ bytes[i]) & 0x0F] ^ (crc >> 4);
    crc = kNibbleTable[(crc ^ (bytes[i] >> 4)) & 0x0F] ^ (crc >> 4);
  }
  return ~crc;
}

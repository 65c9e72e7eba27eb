#include "sim/serial_wire_time.h"

namespace sim {

namespace {

constexpr uint64_t kBitsPerByte = 10;  // start, 8 data, stop
constexpr uint64_t kNsPerSecond = 1'000'000'000;
constexpr uint64_t kClocksPerBitPerDivisorUnit = 4;  // 16x oversampling over 64ths

}  // namespace

uint64_t serial_wire_time_ns(uint32_t divisor, uint64_t bytes) {
  const unsigned __int128 numerator =
      static_cast<unsigned __int128>(bytes) * kBitsPerByte * divisor * kNsPerSecond;
  const unsigned __int128 denominator = kClocksPerBitPerDivisorUnit * kUartClockHz;
  return static_cast<uint64_t>((numerator + denominator - 1) / denominator);
}

}  // namespace sim

#include "sim/serial_wire_time.h"

#include <numeric>

namespace sim {

namespace {

constexpr uint64_t kBitsPerByte = 10;  // start, 8 data, stop
constexpr uint64_t kNsPerSecond = 1'000'000'000;
constexpr uint64_t kClocksPerBitPerDivisorUnit = 4;  // 16x oversampling over 64ths

// ns = bytes * D * kNumerator / kDenominator, with the fraction reduced (125 / 9) so that the
// product stays in 64 bits, also where the compiler has no 128-bit integers (32-bit builds).
constexpr uint64_t kNumerator = kBitsPerByte * kNsPerSecond;
constexpr uint64_t kDenominator = kClocksPerBitPerDivisorUnit * kUartClockHz;
constexpr uint64_t kGcd = std::gcd(kNumerator, kDenominator);
constexpr uint64_t kN = kNumerator / kGcd;
constexpr uint64_t kD = kDenominator / kGcd;

}  // namespace

uint64_t serial_wire_time_ns(uint32_t divisor, uint64_t bytes) {
  // Exact as long as the result fits in 64 bits (the product then does too, since kN > kD).
  const uint64_t clocks = bytes * divisor;
  return clocks / kD * kN + ((clocks % kD) * kN + kD - 1) / kD;
}

}  // namespace sim

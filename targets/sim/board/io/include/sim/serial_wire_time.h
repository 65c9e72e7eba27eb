// Wire time of the board's UARTs: 8N1 frames, 10 bit times a byte, 16x oversampling from the
// 180 MHz core clock through the divisor D = integer part * 64 + fraction (64ths).
#pragma once

#include <cstdint>

namespace sim {

inline constexpr uint64_t kUartClockHz = 180'000'000;

// Nanoseconds that `bytes` back-to-back bytes take on the wire with divisor `divisor`, rounded
// up (a byte never arrives early). One bit lasts 16 * (D / 64) clock periods = D / (4 F).
uint64_t serial_wire_time_ns(uint32_t divisor, uint64_t bytes);

}  // namespace sim

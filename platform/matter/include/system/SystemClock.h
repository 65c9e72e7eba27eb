#pragma once
// The stack's clocks: monotonic time since boot and real (calendar) time. The platform supplies
// the clock (SystemClock()); units are std::chrono durations so they cannot be mixed up.
#include <lib/core/CHIPError.h>

#include <chrono>
#include <cstdint>

namespace chip {
namespace System {
namespace Clock {

using Microseconds64 = std::chrono::duration<uint64_t, std::micro>;
using Milliseconds64 = std::chrono::duration<uint64_t, std::milli>;
using Milliseconds32 = std::chrono::duration<uint32_t, std::milli>;
using Seconds32 = std::chrono::duration<uint32_t>;
using Seconds16 = std::chrono::duration<uint16_t>;

// A moment of the monotonic clock, and a length of time for timers.
using Timestamp = Milliseconds64;
using Timeout = Milliseconds32;

constexpr Timestamp kZero{0};

class ClockBase {
 public:
  virtual ~ClockBase() = default;

  virtual Microseconds64 GetMonotonicMicroseconds64() = 0;
  virtual Milliseconds64 GetMonotonicMilliseconds64() = 0;
  Timestamp GetMonotonicTimestamp() { return GetMonotonicMilliseconds64(); }

  // Real time since 1970-01-01 00:00:00 UTC. Errors are the platform's (no real time known,
  // not supported).
  virtual CHIP_ERROR GetClock_RealTime(Microseconds64& aCurTime) = 0;
  virtual CHIP_ERROR GetClock_RealTimeMS(Milliseconds64& aCurTime) = 0;
  virtual CHIP_ERROR SetClock_RealTime(Microseconds64 aNewCurTime) = 0;
};

namespace Internal {
// Installs the clock SystemClock() answers with (the platform's, or a test's; nullptr: none).
void SetSystemClock(ClockBase* clock);
}  // namespace Internal

}  // namespace Clock

// The clock installed last; before the platform installs one, a clock standing at 0 whose real
// time is unknown.
Clock::ClockBase& SystemClock();

}  // namespace System
}  // namespace chip

#pragma once
// The clocks on this platform: the kernel's tick (1 ms), 64 bits wide with the kernel's count of
// tick overflows, and real time as an offset from boot, unknown until set.
#include <system/SystemClock.h>

namespace chip {
namespace System {
namespace Clock {
namespace Internal {

class ClockImpl : public ClockBase {
 public:
  Microseconds64 GetMonotonicMicroseconds64() override;
  Milliseconds64 GetMonotonicMilliseconds64() override;
  // Always 0x6C (not supported): the microsecond form is not kept.
  CHIP_ERROR GetClock_RealTime(Microseconds64& aCurTime) override;
  // 0xBF until real time has been set.
  CHIP_ERROR GetClock_RealTimeMS(Milliseconds64& aCurTime) override;
  CHIP_ERROR SetClock_RealTime(Microseconds64 aNewCurTime) override;
};

// Installs the platform's clock and sets real time to 2000-01-01 00:00:00 UTC.
CHIP_ERROR InitClock_RealTime();

}  // namespace Internal
}  // namespace Clock
}  // namespace System
}  // namespace chip

#include <system/SystemClock.h>

namespace chip {
namespace System {

namespace {

// Until the platform installs its clock, time stands at 0 and real time is unknown.
class UnsetClock : public Clock::ClockBase {
 public:
  Clock::Microseconds64 GetMonotonicMicroseconds64() override { return Clock::Microseconds64(0); }
  Clock::Milliseconds64 GetMonotonicMilliseconds64() override { return Clock::Milliseconds64(0); }
  CHIP_ERROR GetClock_RealTime(Clock::Microseconds64&) override { return CHIP_ERROR_REAL_TIME_NOT_SYNCED; }
  CHIP_ERROR GetClock_RealTimeMS(Clock::Milliseconds64&) override { return CHIP_ERROR_REAL_TIME_NOT_SYNCED; }
  CHIP_ERROR SetClock_RealTime(Clock::Microseconds64) override { return CHIP_ERROR_INCORRECT_STATE; }
};

UnsetClock gUnsetClock;
Clock::ClockBase* gClock = &gUnsetClock;

}  // namespace

void Clock::Internal::SetSystemClock(ClockBase* clock) { gClock = clock != nullptr ? clock : &gUnsetClock; }

Clock::ClockBase& SystemClock() { return *gClock; }

}  // namespace System
}  // namespace chip

#include <platform/qel/SystemTimeSupport.h>

#include "quor/core/quor_kernel.h"
#include "rtos/freertos.h"

namespace chip {
namespace System {
namespace Clock {
namespace Internal {

namespace {

ClockImpl gClockImpl;

// The last overflow count seen outside interrupts, for reads inside them (the time-out record
// may not be read there).
volatile int32_t sNumOfOverflows = 0;
// Real time at boot in microseconds; 0 while unknown.
uint64_t sBootTimeUS = 0;

uint64_t Ticks64() {
  if (quor_kernel_is_irq_or_masked()) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(sNumOfOverflows)) << 32) | xTaskGetTickCountFromISR();
  }
  TimeOut_t now;
  vTaskSetTimeOutState(&now);
  sNumOfOverflows = static_cast<int32_t>(now.xOverflowCount);
  return (static_cast<uint64_t>(static_cast<uint32_t>(now.xOverflowCount)) << 32) | now.xTimeOnEntering;
}

}  // namespace

Microseconds64 ClockImpl::GetMonotonicMicroseconds64() {
  return Microseconds64(Ticks64() * 1000000u / quor_kernel_get_tick_frequency());
}

Milliseconds64 ClockImpl::GetMonotonicMilliseconds64() {
  return Milliseconds64(Ticks64() * 1000u / quor_kernel_get_tick_frequency());
}

CHIP_ERROR ClockImpl::GetClock_RealTime(Microseconds64&) { return CHIP_ERROR_UNSUPPORTED_CHIP_FEATURE; }

CHIP_ERROR ClockImpl::GetClock_RealTimeMS(Milliseconds64& aCurTime) {
  if (sBootTimeUS == 0) return CHIP_ERROR_REAL_TIME_NOT_SYNCED;
  aCurTime = Milliseconds64((GetMonotonicMicroseconds64().count() + sBootTimeUS) / 1000u);
  return CHIP_NO_ERROR;
}

CHIP_ERROR ClockImpl::SetClock_RealTime(Microseconds64 aNewCurTime) {
  const uint64_t monotonic = GetMonotonicMicroseconds64().count();
  sBootTimeUS = aNewCurTime.count() > monotonic ? aNewCurTime.count() - monotonic : 0;
  return CHIP_NO_ERROR;
}

CHIP_ERROR InitClock_RealTime() {
  SetSystemClock(&gClockImpl);
  // 2000-01-01 00:00:00 UTC: a time after every certificate's start that has no source yet.
  return gClockImpl.SetClock_RealTime(Microseconds64(946684800000000u));
}

}  // namespace Internal
}  // namespace Clock
}  // namespace System
}  // namespace chip

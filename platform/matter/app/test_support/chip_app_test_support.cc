/*
 * Provides the platform that the data model's tests link against. LogV appends every formatted
 * stack log line to LogLines(), where Logged searches it. DeviceLayer::SystemLayer() hands out the
 * single static FakeSystemLayer, whose timers fire only inside AdvanceMs on a clock the test
 * moves. MemoryStorage keeps key-value pairs in a map that outlives a data-model restart.
 * DRBG_get_bytes draws from a fixed-seed generator, so random bytes repeat from process start,
 * unless SetRandomFails has switched it to fail.
 */
#include "chip_app_test_support.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <crypto/CHIPCryptoPAL.h>
#include <lib/support/logging/CHIPLogging.h>
#include <platform/CHIPDeviceLayer.h>

namespace chip_app_test {
namespace {
// Read by DRBG_get_bytes; while true, every request fails.
bool random_fails = false;
// Fixed seed: the generated byte sequence is the same in every run of the process.
uint32_t random_state = 0x12345678;
}  // namespace

std::vector<std::string>& LogLines() {
  // Function-local static, built on first use, so log calls made during static initialisation
  // still have a list to append to.
  static std::vector<std::string> lines;
  return lines;
}

bool Logged(const std::string& text) {
  for (const std::string& line : LogLines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

CHIP_ERROR FakeSystemLayer::StartTimer(chip::System::Clock::Timeout delay, chip::System::TimerCompleteCallback callback,
                                       void* appState) {
  // Cancelling first leaves at most one pending timer per callback and appState pair, so
  // restarting a timer replaces its due time. The order counter breaks ties between timers due at
  // the same millisecond.
  CancelTimer(callback, appState);
  mTimers.push_back({mNow + delay.count(), mOrder++, callback, appState});
  return CHIP_NO_ERROR;
}

CHIP_ERROR FakeSystemLayer::ExtendTimerTo(chip::System::Clock::Timeout delay,
                                          chip::System::TimerCompleteCallback callback, void* appState) {
  // Only ever moves a timer later. With 300 ms remaining, a 200 ms request keeps the timer and a
  // 500 ms request restarts it at now + 500. No pending timer reports 0 remaining, so any positive
  // delay starts one.
  if (GetRemainingTime(callback, appState).count() >= delay.count()) return CHIP_NO_ERROR;
  return StartTimer(delay, callback, appState);
}

void FakeSystemLayer::CancelTimer(chip::System::TimerCompleteCallback callback, void* appState) {
  mTimers.erase(std::remove_if(mTimers.begin(), mTimers.end(),
                               [&](const Timer& t) { return t.callback == callback && t.appState == appState; }),
                mTimers.end());
}

bool FakeSystemLayer::IsTimerActive(chip::System::TimerCompleteCallback callback, void* appState) {
  return std::any_of(mTimers.begin(), mTimers.end(),
                     [&](const Timer& t) { return t.callback == callback && t.appState == appState; });
}

chip::System::Clock::Timeout FakeSystemLayer::GetRemainingTime(chip::System::TimerCompleteCallback callback,
                                                               void* appState) {
  for (const Timer& t : mTimers) {
    if (t.callback == callback && t.appState == appState) {
      // Due times are never behind mNow while pending, because AdvanceMs fires everything up to
      // the new time before moving the clock.
      return chip::System::Clock::Timeout(static_cast<uint32_t>(t.at - mNow));
    }
  }
  return chip::System::Clock::Timeout(0);
}

CHIP_ERROR FakeSystemLayer::ScheduleWork(chip::System::TimerCompleteCallback callback, void* appState) {
  // Work is a timer due now and is not cancelled first, so the same pair can be queued more than
  // once. It runs on the next AdvanceMs, even AdvanceMs(0).
  mTimers.push_back({mNow, mOrder++, callback, appState});
  return CHIP_NO_ERROR;
}

void FakeSystemLayer::AdvanceMs(uint64_t ms) {
  const uint64_t end = mNow + ms;
  for (;;) {
    // The earliest timer is searched again on every pass because a callback may start or cancel
    // timers. Ties go to the lower order, so equal-time timers fire first-in first-out.
    auto next = std::min_element(mTimers.begin(), mTimers.end(), [](const Timer& a, const Timer& b) {
      return a.at != b.at ? a.at < b.at : a.order < b.order;
    });
    if (next == mTimers.end() || next->at > end) break;
    const Timer due = *next;
    // The timer is removed and the clock set to its due time before the callback runs. The
    // callback therefore sees its own time and can restart itself, and timers it starts are
    // measured from that time. One it starts due before `end` still fires in this call. For
    // example, with timers A and B both at 100, AdvanceMs(150) from 0 fires A, then B, and leaves
    // the clock at 150.
    mTimers.erase(next);
    mNow = due.at;
    due.callback(this, due.appState);
  }
  // The clock always lands on `end`, even when no timer fired.
  mNow = end;
}

FakeSystemLayer& Layer() {
  static FakeSystemLayer layer;
  return layer;
}

CHIP_ERROR MemoryStorage::SyncGetKeyValue(const char* key, void* buffer, uint16_t& size) {
  auto found = values.find(key);
  if (found == values.end()) return CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND;
  // Copies what fits and reports the copied count in `size`. A stored value of 10 bytes read with
  // size 4 gives 4 bytes, size 4 and CHIP_ERROR_BUFFER_TOO_SMALL. A zero-size read of an existing
  // key copies nothing.
  const size_t copied = std::min<size_t>(size, found->second.size());
  if (copied > 0) std::memcpy(buffer, found->second.data(), copied);
  const bool fits = found->second.size() <= size;
  size = static_cast<uint16_t>(copied);
  return fits ? CHIP_NO_ERROR : CHIP_ERROR_BUFFER_TOO_SMALL;
}

CHIP_ERROR MemoryStorage::SyncSetKeyValue(const char* key, const void* value, uint16_t size) {
  const auto* bytes = static_cast<const uint8_t*>(value);
  // Overwrites any earlier value. `writes` counts every call, including rewrites of the same
  // bytes.
  values[key] = std::vector<uint8_t>(bytes, bytes + size);
  ++writes;
  return CHIP_NO_ERROR;
}

CHIP_ERROR MemoryStorage::SyncDeleteKeyValue(const char* key) {
  // Deleting an absent key reports not found rather than success.
  return values.erase(key) > 0 ? CHIP_NO_ERROR : CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND;
}

void SetRandomFails(bool fails) { random_fails = fails; }

}  // namespace chip_app_test

namespace chip {
namespace Logging {
namespace Platform {
void LogV(const char* module, uint8_t category, const char* msg, va_list args) {
  char text[512];
  // Output longer than 511 characters is truncated by vsnprintf.
  vsnprintf(text, sizeof text, msg, args);
  // Any category other than error or progress is logged as D.
  const char kind = category == kLogCategory_Error ? 'E' : category == kLogCategory_Progress ? 'P' : 'D';
  chip_app_test::LogLines().push_back(std::string(module) + " " + kind + ": " + text);
}
}  // namespace Platform
}  // namespace Logging

namespace DeviceLayer {
System::Layer& SystemLayer() { return chip_app_test::Layer(); }
}  // namespace DeviceLayer

namespace Crypto {
CHIP_ERROR DRBG_get_bytes(uint8_t* out_buffer, size_t out_length) {
  // The error leaves the output buffer untouched and the generator state unadvanced.
  if (chip_app_test::random_fails) return CHIP_ERROR_INTERNAL;
  for (size_t i = 0; i < out_length; ++i) {
    // This is a linear congruential step per byte; each byte is bits 16 to 23 of the new 32-bit
    // state.
    chip_app_test::random_state = chip_app_test::random_state * 1103515245u + 12345u;
    out_buffer[i] = static_cast<uint8_t>(chip_app_test::random_state >> 16);
  }
  return CHIP_NO_ERROR;
}
}  // namespace Crypto
}  // namespace chip

// Time as the link core sees it: a plain count of nanoseconds on whatever monotonic timeline
// drives it (the simulator's virtual clock, or the wall clock in a program). The core never
// reads a clock itself.
#pragma once

#include <cstdint>

namespace talovar::host {

using TimeNs = std::uint64_t;

inline constexpr TimeNs kMillisecond = 1'000'000;
inline constexpr TimeNs kSecond = 1000 * kMillisecond;
// "No deadline": the largest time, so that it compares after every real one.
inline constexpr TimeNs kNever = UINT64_MAX;

// a + b without wrapping past kNever.
constexpr TimeNs time_after(TimeNs a, TimeNs b) { return b > kNever - a ? kNever : a + b; }

}  // namespace talovar::host

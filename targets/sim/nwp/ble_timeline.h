// A timeline of its own for the radio outside the machine (tests, the ble_phone fuzz target):
// virtual time in ns, the actions the radio schedules, and a seeded random source.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "ble_link.h"

namespace sim::nwp::ble {

struct Timeline {
  uint64_t now = 0;
  uint64_t next = 0;
  uint64_t random = 0x9E3779B97F4A7C15ull;
  std::multimap<std::pair<uint64_t, uint64_t>, std::function<void()>> actions;

  // Runs the actions due until `end`. Runs may nest (an action that lets time pass), and time
  // never goes back.
  void run_until(uint64_t end) {
    while (!actions.empty() && actions.begin()->first.first <= end) {
      auto action = std::move(actions.begin()->second);
      now = std::max(now, actions.begin()->first.first);
      actions.erase(actions.begin());
      action();
    }
    now = std::max(now, end);
  }

  Clock clock() {
    Clock c;
    c.now = [this] { return now; };
    c.at = [this](uint64_t when, std::function<void()> action) {
      actions.emplace(std::make_pair(std::max(when, now), next++), std::move(action));
    };
    c.random = [this] {
      random ^= random << 13;
      random ^= random >> 7;
      random ^= random << 17;
      return random;
    };
    return c;
  }
};

}  // namespace sim::nwp::ble

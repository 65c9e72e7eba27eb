// What drives the radio outside the machine (tests, the ble_phone fuzz target): a timeline of its
// own (virtual time in ns, the actions the radio schedules, a seeded random source) and the
// request records the firmware's side would send.
#pragma once

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "ble_link.h"
#include "sim/nwp_io.h"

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

// The bytes of SIM_NWP_CMD_BLE_ADD_ATTRIBUTE for a 16-bit attribute type in service 1.
inline std::vector<uint8_t> attribute_request(uint16_t handle, uint16_t type, uint8_t properties,
                                              const std::vector<uint8_t>& value, uint8_t config_bitmap = 0) {
  SimNwpBleAttribute att{};
  att.service = 1;
  att.handle = handle;
  att.properties = properties;
  att.config_bitmap = config_bitmap;
  att.type.size = 2;
  att.type.bytes[0] = static_cast<uint8_t>(type);
  att.type.bytes[1] = static_cast<uint8_t>(type >> 8);
  att.length = static_cast<uint16_t>(value.size());
  std::vector<uint8_t> bytes(sizeof att);
  std::memcpy(bytes.data(), &att, sizeof att);
  bytes.insert(bytes.end(), value.begin(), value.end());
  return bytes;
}

}  // namespace sim::nwp::ble

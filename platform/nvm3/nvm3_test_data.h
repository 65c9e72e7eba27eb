// Test data for the store, without a test framework (the fuzz target uses it too): an erased
// area and reproducible object contents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "nvm3/nvm3.h"
#include "sim/flash.h"

namespace nvm3_test {

inline void erase_area() {
  auto& flash = sim::flash::chip();
  flash.power_on();
  for (uint32_t a = NVM3_AREA_ADDRESS; a < NVM3_AREA_ADDRESS + NVM3_AREA_SIZE; a += sim::flash::kSectorSize)
    flash.erase_sector(a);
}

inline std::vector<uint8_t> pattern(size_t size, uint32_t seed) {
  std::vector<uint8_t> v(size);
  uint32_t x = seed * 2654435761u + 1;
  for (auto& b : v) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  return v;
}

}  // namespace nvm3_test

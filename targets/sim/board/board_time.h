// The machine's clock as the board's models read it.
#pragma once

#include <cstdint>

#include "sim/machine.h"

namespace sim {

// Virtual time now; 0 while no machine exists yet (a peer attached before boot).
inline uint64_t board_now() { return Machine::exists() ? Machine::instance().now_ns() : 0; }

}  // namespace sim

// The object store's flash layer for host-side tests, tools and benchmarks: the store runs on
// the test's own thread, straight over the process's chip flash (sim::flash::chip()), without
// the simulated CPU. Busy time adds up in the flash's statistics instead of passing.
#pragma once

#include <cstdint>

namespace sim::flash {

// Store accesses that fell outside the flash's regions since the last reset.
uint64_t nvm3_host_out_of_range();
void nvm3_host_reset_out_of_range();

}  // namespace sim::flash

// The power-cut campaign: random mixes of store operations over the chip flash model, power
// cut at a random point inside a program or erase, the store reopened over the same flash and
// every object checked against what had been committed.
//
// The checks: every object holds its last committed value or the value being written when the
// power failed, never anything else; an object whose delete returned stays deleted; counters
// never go back; the store always opens. Runs on the calling thread over sim::flash::chip(),
// which it erases first.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace nvm3_campaign {

struct Options {
  uint64_t seed = 1;
  uint64_t cuts = 300;
  // Told about every fault found (one line each), when set.
  std::function<void(const std::string&)> on_fault;
};

struct Result {
  uint64_t cuts = 0;
  uint64_t operations = 0;     // store operations run
  uint64_t lost = 0;           // objects found in a state nothing had put them in
  uint64_t open_failures = 0;  // reopenings that failed
  uint64_t errors = 0;         // operations that failed with power on (other than a full store)
  uint64_t full = 0;           // writes refused for a full store
  uint64_t repacks = 0;
  uint64_t cut_in_erase = 0;   // cuts that fell inside a sector erase
};

Result run(const Options& options);

}  // namespace nvm3_campaign

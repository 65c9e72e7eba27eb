// The simulator's command line, parsed in one place.
//
// The runner's own options (how long and how fast to run, the seed, where the log goes, the
// device's state directory) are here; every device model adds its own through a ModelOptions
// registered with SIM_MODEL_OPTIONS (model_options.h), so main() never grows with the models.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdio>
#include <string>

#include "sim/machine.h"

namespace sim {

// Exit status of a usage error (a bad option or value), as documented for talovar-sim.
inline constexpr int kUsageExitStatus = 2;

// The runner's settings once parsed: what every model may read.
struct SimSettings {
  uint64_t run_for = kNever;  // virtual nanoseconds; kNever: until stopped
  uint64_t seed = 1;
  bool realtime = false;  // a model may force it (an external program lives on the wall clock)
  double ratio = 1.0;
  bool cpu_cost = true;  // firmware code takes virtual time (see sim/machine.h)
  std::string log_destination = "-";
  FILE* log = stdout;  // log_destination, opened
  // The device's non-volatile state (flash files), created if missing; empty: none kept.
  std::string state_dir;
};

// Prints "talovar-sim: TEXT" and ends the program with the usage error status.
[[noreturn]] void usage_error(const std::string& text);

// Parses the whole command line: the runner's options and every registered model's, then
// checks them (runner first, then each model in order). Returns the settings, or ends the
// program: after --help with status 0, on any usage error with status 2.
SimSettings parse_sim_options(int argc, char** argv);

}  // namespace sim

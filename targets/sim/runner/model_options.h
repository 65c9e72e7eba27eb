// How a device model of the simulator takes part in talovar-sim's command line.
//
// Each model with options implements ModelOptions in its own folder and registers it there:
//
//   class NwpOptions final : public sim::ModelOptions { ... };
//   SIM_MODEL_OPTIONS(NwpOptions, 40);
//
// and lists that source with talovar_sim_model_options() in its CMakeLists.txt, which compiles
// it into talovar-sim itself (so the registration is never dropped by the linker). The runner
// then calls every registered model, in the order of the numbers, at three points:
//
//   add      declare the options (before parsing)
//   prepare  check them and do what must happen before the machine exists and before any
//            thread starts (e.g. forking per connection); may switch to real time
//   attach   once the machine exists, before the firmware boots: connect to the machine
//
// A bad value is reported with usage_error() (sim_options.h), which ends the program with
// status 2.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <vector>

#include "sim_options.h"
#include "sim/machine.h"

namespace sim {

class ModelOptions {
 public:
  virtual ~ModelOptions() = default;
  virtual void add(CLI::App& app) = 0;
  virtual void prepare(SimSettings& /*settings*/) {}
  virtual void attach(Machine& /*machine*/, const SimSettings& /*settings*/) {}
};

// Registers `options`; lower `order` comes first (in --help too). Returns true, for the macro.
bool register_model_options(std::unique_ptr<ModelOptions> options, int order);

// Every registered model's options, in order.
std::vector<ModelOptions*> model_options();

}  // namespace sim

#define SIM_MODEL_OPTIONS(Type, order)                                                   \
  namespace {                                                                            \
  [[maybe_unused]] const bool sim_model_options_registered_##Type =                      \
      ::sim::register_model_options(std::make_unique<Type>(), order);                    \
  }

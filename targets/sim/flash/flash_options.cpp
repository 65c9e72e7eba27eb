// The chip flash's part of talovar-sim's command line: no option of its own, but with --state
// its regions live in the state directory, so a restart finds what the device wrote.
#include <string>

#include "model_options.h"
#include "sim/flash.h"

namespace sim {
namespace {

class FlashOptions final : public ModelOptions {
 public:
  void add(CLI::App& /*app*/) override {}

  void attach(Machine& /*machine*/, const SimSettings& settings) override {
    if (settings.state_dir.empty()) return;
    std::string error;
    if (!flash::chip().persist_in(settings.state_dir, error)) usage_error("--state: " + error);
  }
};

}  // namespace

SIM_MODEL_OPTIONS(FlashOptions, 50)

}  // namespace sim

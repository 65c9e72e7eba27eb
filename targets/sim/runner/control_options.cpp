// The board's part of talovar-sim's command line: --control unix:PATH serves the board's
// controls, and in real-time mode the LED's colour changes are shown on standard error.
#include <cstdio>
#include <string>
#include <string_view>

#include "control.h"
#include "model_options.h"
#include "sim/board.h"

namespace sim {
namespace {

class BoardOptions final : public ModelOptions {
 public:
  void add(CLI::App& app) override {
    app.add_option("--control", control_,
                   "Serve the board's controls (buttons, switch, encoder, LED, intercom faults) "
                   "on unix:PATH, one JSON command per line");
  }

  void prepare(SimSettings& /*settings*/) override {
    constexpr std::string_view kUnixScheme = "unix:";
    if (!control_.empty() && !control_.starts_with(kUnixScheme)) {
      usage_error("--control: expected unix:PATH, got " + control_);
    }
  }

  void attach(Machine& /*machine*/, const SimSettings& settings) override {
    if (!control_.empty()) {
      std::string error;
      if (!control_listen(control_.substr(5), error)) usage_error("--control: " + error);
    }
    if (settings.realtime) {
      // People watching a running device see the LED change.
      board::on_led_change([](uint32_t rgb) {
        std::fprintf(stderr, "LED %s\n", board::color_text(rgb).c_str());
        std::fflush(stderr);
      });
    }
  }

 private:
  std::string control_;
};

}  // namespace

SIM_MODEL_OPTIONS(BoardOptions, 20)

}  // namespace sim

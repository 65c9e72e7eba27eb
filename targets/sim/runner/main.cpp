// talovar-sim: boots the firmware on the simulated board.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>
#include <string_view>

#include "control.h"
#include "duration.h"
#include "intercom_options.h"
#include "sim/board.h"
#include "sim/machine.h"

extern "C" int quor_fw_main(void);  // the firmware's main, as named in the firmware image

namespace {

constexpr int kUsageError = 2;

FILE* open_log(const std::string& destination) {
  if (destination == "-") return stdout;
  FILE* f = std::fopen(destination.c_str(), "w");
  if (f == nullptr) {
    std::fprintf(stderr, "talovar-sim: cannot open log file %s\n", destination.c_str());
    std::exit(kUsageError);
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Boots the Talovar 917 co-processor firmware on the simulated board."};
  std::string run_for_text;
  uint64_t seed = 1;
  bool realtime = false;
  double ratio = 1.0;
  std::string log_destination = "-";
  std::string control;
  app.add_option("--run-for", run_for_text,
                 "Stop after this much virtual time (10s, 250ms, 2m, 1h); without it, run until stopped");
  app.add_option("--seed", seed, "Seed of the board's random source")->capture_default_str();
  app.add_flag("--realtime", realtime, "Let virtual time follow the wall clock");
  app.add_option("--ratio", ratio, "Virtual seconds per wall second in real-time mode")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  app.add_option("--log", log_destination, "Where the log port's bytes go: a file, or - for standard output")
      ->capture_default_str();
  app.add_option("--control", control,
                 "Serve the board's controls (buttons, switch, encoder, LED, intercom faults) on "
                 "unix:PATH, one JSON command per line");
  sim::IntercomOptions intercom;
  sim::add_intercom_options(app, intercom);
  CLI11_PARSE(app, argc, argv);

  uint64_t run_for = sim::kNever;
  if (!run_for_text.empty()) {
    const auto parsed = sim::parse_duration(run_for_text);
    if (!parsed) {
      std::fprintf(stderr, "talovar-sim: --run-for: not a duration: %s\n", run_for_text.c_str());
      return kUsageError;
    }
    run_for = *parsed;
  }

  FILE* log = open_log(log_destination);
  const sim::IntercomSession intercom_session = sim::start_intercom(intercom, realtime);
  auto& machine = sim::Machine::create({.seed = seed, .realtime = realtime, .realtime_ratio = ratio});
  machine.set_log_sink([log](const uint8_t* data, size_t size) {
    std::fwrite(data, 1, size, log);
    std::fflush(log);
  });
  sim::attach_intercom(intercom_session);
  if (!control.empty()) {
    constexpr std::string_view kUnixScheme = "unix:";
    std::string error;
    if (control.rfind(kUnixScheme, 0) != 0) {
      std::fprintf(stderr, "talovar-sim: --control: expected unix:PATH, got %s\n", control.c_str());
      return kUsageError;
    }
    if (!sim::control_listen(control.substr(kUnixScheme.size()), error)) {
      std::fprintf(stderr, "talovar-sim: --control: %s\n", error.c_str());
      return kUsageError;
    }
  }
  if (realtime) {
    // People watching a running device see the LED change.
    sim::board::on_led_change([](uint32_t rgb) {
      std::fprintf(stderr, "LED %s\n", sim::board::color_text(rgb).c_str());
      std::fflush(stderr);
    });
  }
  machine.boot([] { quor_fw_main(); });

  // Without a limit, run in slices so the loop never overflows the clock.
  sim::StopReason reason;
  do {
    const uint64_t span = run_for == sim::kNever ? 3600 * sim::kSec : run_for;
    reason = machine.run_for(span);
  } while (reason == sim::StopReason::TimeLimit && run_for == sim::kNever);

  std::fflush(log);
  int status = 0;
  if (reason == sim::StopReason::Halted) {
    std::fprintf(stderr, "talovar-sim: device halted at %.3f s: %s\n", machine.now_ns() / 1e9,
                 machine.stop_report().c_str());
    status = sim::kHaltExitStatus;
  } else if (reason == sim::StopReason::Deadlock) {
    std::fprintf(stderr, "talovar-sim: nothing left to run at %.3f s\n%s\n", machine.now_ns() / 1e9,
                 machine.stop_report().c_str());
  }
  std::fflush(stderr);
  // Parked firmware threads cannot be joined; leave without running global destructors.
  _exit(status);
}

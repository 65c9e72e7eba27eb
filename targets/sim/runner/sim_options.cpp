/*
 * Declares the runner's options with CLI11, then lets every registered model add its own before
 * one parse. After parsing it converts and checks the runner's values: the duration, the log file
 * and the state directory. Only then is each model's prepare called, in the same order as add.
 */
#include "sim_options.h"

#include <filesystem>
#include <system_error>

#include "duration.h"
#include "model_options.h"

namespace sim {

void usage_error(const std::string& text) {
  std::fprintf(stderr, "talovar-sim: %s\n", text.c_str());
  std::exit(kUsageExitStatus);
}

namespace {

FILE* open_log(const std::string& destination) {
  // "-" selects standard output. Any other name is created or truncated.
  if (destination == "-") return stdout;
  FILE* f = std::fopen(destination.c_str(), "w");
  if (f == nullptr) {
    std::fprintf(stderr, "talovar-sim: cannot open log file %s\n", destination.c_str());
    std::exit(kUsageExitStatus);
  }
  return f;
}

}  // namespace

SimSettings parse_sim_options(int argc, char** argv) {
  CLI::App app{"Boots the Talovar 917 co-processor firmware on the simulated board."};
  SimSettings settings;
  std::string run_for_text;
  // The duration is kept as text and converted after parsing, because parse_duration decides which
  // spellings count.
  app.add_option("--run-for", run_for_text,
                 "Stop after this much virtual time (10s, 250ms, 2m, 1h); without it, run until stopped");
  app.add_option("--seed", settings.seed, "Seed of the board's random source")->capture_default_str();
  app.add_flag("--realtime", settings.realtime, "Let virtual time follow the wall clock");
  app.add_option("--ratio", settings.ratio, "Virtual seconds per wall second in real-time mode")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  std::string cpu_cost = "on";
  app.add_option("--cpu-cost", cpu_cost,
                 "on: firmware code takes the calibrated Cortex-M4 time per basic block; off: none, "
                 "for comparison")
      ->check(CLI::IsMember({"on", "off"}))
      ->capture_default_str();
  app.add_option("--log", settings.log_destination,
                 "Where the log port's bytes go: a file, or - for standard output")
      ->capture_default_str();
  app.add_option("--state", settings.state_dir,
                 "Directory of the device's non-volatile state (flash files); created if missing");
  // The list is fetched once, so add and prepare see the models in the same order.
  const std::vector<ModelOptions*> models = model_options();
  for (ModelOptions* model : models) model->add(app);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // --help ends here with 0; every refused option with the one usage status.
    const int status = app.exit(error);
    // app.exit prints the help or the error message and returns CLI11's code. Any nonzero code is
    // mapped to the one usage status.
    std::exit(status == 0 ? 0 : kUsageExitStatus);
  }

  settings.cpu_cost = cpu_cost == "on";
  // With no --run-for, run_for keeps kNever.
  if (!run_for_text.empty()) {
    const auto parsed = parse_duration(run_for_text);
    if (!parsed) usage_error("--run-for: not a duration: " + run_for_text);
    settings.run_for = *parsed;
  }
  // Opened once, before any model forks: every device process of the run appends to it.
  settings.log = open_log(settings.log_destination);
  if (!settings.state_dir.empty()) {
    std::error_code error;
    // The error_code overload reports failure instead of throwing. An existing directory is not an
    // error.
    std::filesystem::create_directories(settings.state_dir, error);
    if (error) usage_error("--state: cannot create " + settings.state_dir + ": " + error.message());
  }
  // Models check their options only after the runner's values are valid and the log is open.
  for (ModelOptions* model : models) model->prepare(settings);
  return settings;
}

}  // namespace sim

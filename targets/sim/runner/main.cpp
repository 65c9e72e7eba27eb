// talovar-sim: boots the firmware on the simulated board. The command line is parsed in one
// place (sim_options.h); each device model brings its own options (model_options.h).
#include <unistd.h>

#include <cstdio>

#include "model_options.h"
#include "sim_options.h"
#include "sim/machine.h"

extern "C" int quor_fw_main(void);  // the firmware's main, as named in the firmware image

int main(int argc, char** argv) {
  const sim::SimSettings settings = sim::parse_sim_options(argc, argv);

  auto& machine = sim::Machine::create(
      {.seed = settings.seed,
       .realtime = settings.realtime,
       .realtime_ratio = settings.ratio,
       .cpu_cost = settings.cpu_cost});
  FILE* log = settings.log;
  machine.set_log_sink([log](const uint8_t* data, size_t size) {
    std::fwrite(data, 1, size, log);
    std::fflush(log);
  });
  for (sim::ModelOptions* model : sim::model_options()) model->attach(machine, settings);
  machine.boot([] { quor_fw_main(); });

  // Without a limit, run in slices so the loop never overflows the clock.
  const uint64_t run_for = settings.run_for;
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

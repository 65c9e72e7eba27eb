// The simulated network processor (NWP): the model behind the firmware's network-processor
// driver. Host code, part of the simulator; the firmware reaches it only through
// sim/nwp_io.h.
//
// What lives here, as the model grows:
//   - the model itself, a sim::DeviceModel (sim/device.h) registered with the machine: it
//     answers the driver's requests in virtual time, raises its interrupt through the
//     interrupt controller and draws any randomness from Machine::random();
//   - its state that outlives a power cycle (common flash), kept in files under the
//     simulator's state directory (SimSettings::state_dir, --state);
//   - its command-line options: a sim::ModelOptions in this folder, registered with
//     SIM_MODEL_OPTIONS and listed with talovar_sim_model_options() in CMakeLists.txt
//     (targets/sim/runner/model_options.h), so the runner's main() stays as it is;
//   - host libraries it needs (the crypto engine computes with the system's mbedTLS), linked
//     to the model's target only, never into the firmware image.
//
// Layout:
//   nwp/io/include/sim/nwp_io.h   the I/O interface the firmware-side driver may include
//                                 (module nwp_io)
//   nwp/include/sim/nwp.h         this header: the model's interface for the runner and tests
//                                 (target talovar_sim_nwp)
//   nwp/*.cpp, nwp/*_test.cc      the model and its tests
//
// The model has no behaviour yet: this folder and its targets are its place in the build.
#pragma once

#include "sim/nwp_io.h"

// What the port's tests share: the whole firmware booted with the host on the line (the
// storage service and the key storage need the network processor), a test body on a firmware
// thread once the network processor runs, and the store's record.
#pragma once

#include <functional>

#include "firmware_fixture.h"
#include "nvm/nvm.h"
#include "quor/core/quor_record.h"
#include "sim/host_peer.h"
#include "sim/nwp.h"

namespace qel_test {

// Runs `body` with the opened storage service and expects it to finish without a crash.
inline void on_store(std::function<void(Nvm*)> body) {
  talovar_test::Boot<talovar_test::BootStage::Firmware>([body = std::move(body)] {
    body(static_cast<Nvm*>(quor_record_open(NVM_RECORD_NAME)));
  });
  static sim::HostPeer* host = new sim::HostPeer();
  host->attach();
  talovar_test::RunToEnd(5 * sim::kSec);
}

// The same once the Wi-Fi service has started the network processor (the key storage's
// calls), in the radio world given.
inline void on_device(std::function<void()> body, sim::nwp::World world = sim::nwp::default_world()) {
  sim::nwp::configure(world);
  on_store([body = std::move(body)](Nvm*) {
    quor_record_open("wifi");
    body();
  });
}

}  // namespace qel_test

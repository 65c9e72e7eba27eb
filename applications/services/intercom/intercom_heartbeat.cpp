// The heartbeat: a meta frame every five seconds through the normal transmit path, so that a
// dead other side shows up as a transmit time-out even when no service has anything to say.
#include "intercom_internal.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_kernel.h"

namespace {

constexpr size_t kHeartbeatStackBytes = 768;

int32_t heartbeat_thread(void* context) {
  auto* intercom = static_cast<Intercom*>(context);
  for (;;) {
    intercom_meta_send_heartbeat(intercom);
    quor_delay_tick(quor_ms_to_ticks(IntercomLinkHeartbeatIntervalMs));
  }
}

}  // namespace

extern "C" {

void intercom_start_heartbeat_thread(Intercom* intercom) {
  quor_check(intercom != nullptr);
  quor_thread_start(quor_thread_alloc_service("IntercomHeartbeatSrv", kHeartbeatStackBytes,
                                              heartbeat_thread, intercom));
}

}  // extern "C"

// Start-up of the local lwIP stack.
#include "network/network.h"

#include "lwip/tcpip.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_record.h"
#include "quor/core/quor_semaphore.h"

namespace {

// Runs on lwIP's thread once the stack is ready.
void tcpip_started(void* context) {
  quor_check(quor_semaphore_release(static_cast<QuorSemaphore*>(context)) == QuorStatusOk);
}

}  // namespace

extern "C" void network_on_system_start(void) {
  QuorSemaphore* started = quor_semaphore_alloc(1, 0);
  tcpip_init(tcpip_started, started);
  quor_check(quor_semaphore_acquire(started, QuorWaitForever) == QuorStatusOk);
  quor_semaphore_free(started);
  quor_record_create("network", nullptr);
}

extern "C" void network_init_current_thread(void) {}

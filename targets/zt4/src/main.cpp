// Program entry: the core runtime and the early hardware come up before the scheduler; the
// "Init" thread does the rest (see vantor/vantor.h).
#include "quor/core/quor_check.h"
#include "quor/core/quor_log.h"
#include "quor/core/quor_thread.h"
#include "quor/quor.h"
#include "quor_hal/quor_hal.h"
#include "vantor/vantor.h"

namespace {

constexpr size_t kInitThreadStackBytes = 1024;

}  // namespace

extern "C" {
// Null on the device. A test harness that boots this very start-up sets it before boot to add
// threads of its own beside "Init"; it runs after "Init" is started, before the scheduler.
void (*quor_main_test_hook)(void) = nullptr;
}

int main(void) {
  quor_init();
  quor_log_set_level(QuorLogLevelDebug);
  quor_hal_init_early();

  QuorThread* init = quor_thread_alloc_ex("Init", kInitThreadStackBytes, init_task, nullptr);
  quor_thread_start(init);
  if (quor_main_test_hook != nullptr) quor_main_test_hook();

  quor_run();
  quor_crash("Kernel is Dead");
}

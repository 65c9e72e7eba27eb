// The stages that run firmware code: the core runtime, the hardware layer, the whole firmware.
#include <utility>

#include "firmware_fixture.h"
#include "firmware_test.h"
#include "quor/core/quor_log.h"
#include "quor/quor.h"
#include "quor_hal/quor_hal.h"

// In the firmware image: main, and the hook main calls before it starts the scheduler.
extern "C" int quor_fw_main(void);
extern "C" void (*quor_main_test_hook)(void);

namespace talovar_test {
namespace {

constexpr size_t kBodyThreadStackBytes = 4096;

BootOptions& boot_options() {
  static BootOptions options;
  return options;
}

int32_t body_thread(void* /*context*/) {
  detail::RunBody();
  return 0;
}

void start_body_thread() {
  const BootOptions& options = boot_options();
  QuorThread* thread =
      quor_thread_alloc_ex(options.thread_name, kBodyThreadStackBytes, body_thread, nullptr);
  if (options.appid != nullptr) quor_thread_set_appid(thread, options.appid);
  quor_thread_set_priority(thread, options.priority);
  quor_thread_start(thread);
}

// Core runtime up, then (for the hardware layer) main's early steps, the body's thread and the
// scheduler.
sim::Machine& boot_runtime(std::function<void()> body, BootOptions options, bool hardware) {
  detail::SetBody(std::move(body));
  sim::Machine& machine = detail::MachineFor(options);
  boot_options() = std::move(options);
  machine.boot([hardware] {
    quor_init();
    talovar_test_log_capture_start();
    if (hardware) {
      quor_log_set_level(QuorLogLevelDebug);
      quor_hal_init_early();
    }
    if (boot_options().setup) boot_options().setup();
    start_body_thread();
    if (boot_options().before_scheduler) boot_options().before_scheduler();
    quor_run();
  });
  return machine;
}

}  // namespace

template <>
sim::Machine& Boot<BootStage::CoreRuntime>(std::function<void()> body, BootOptions options) {
  return boot_runtime(std::move(body), std::move(options), false);
}

template <>
sim::Machine& Boot<BootStage::HardwareLayer>(std::function<void()> body, BootOptions options) {
  return boot_runtime(std::move(body), std::move(options), true);
}

template <>
sim::Machine& Boot<BootStage::Firmware>(std::function<void()> body, BootOptions options) {
  const bool with_body = static_cast<bool>(body);
  detail::SetBody(std::move(body));
  sim::Machine& machine = detail::MachineFor(options);
  boot_options() = std::move(options);
  talovar_test_log_port_capture_start();
  quor_main_test_hook = with_body ? start_body_thread : nullptr;
  machine.boot([] { quor_fw_main(); });
  return machine;
}

}  // namespace talovar_test

/*
 * Brings the system up once the scheduler runs: init_task starts the hardware, then vantor_init
 * logs the build and boot mode and starts services before start-up hooks. Each service is a thread
 * started in table order and never freed. Each hook runs in its own thread, started without
 * waiting, so "Startup complete" can be logged while hooks are still running. A hook thread is
 * freed by its state callback once it is reported stopped; the row it ran from is read only and
 * must outlive the thread.
 */
#include "vantor/vantor.h"

#include "quor/core/quor_check.h"
#include "quor/core/quor_log.h"
#include "quor/core/quor_thread.h"
#include "quor/quor.h"
#include "quor_hal/quor_hal.h"

namespace {

constexpr const char kTag[] = "Vantor";
constexpr const char kStartupTag[] = "SvcStartup";

// `context` is the table row handed over by run_startup_hook; the hook's own work ends the thread
// with result 0.
int32_t startup_hook_thread_callback(void* context) {
  static_cast<const VantorInternalOnStartHook*>(context)->callback();
  return 0;
}

// Stopped is reported by the reaper after the hook's task was deleted: the record is no longer
// in use and can go.
void startup_hook_thread_state_callback(QuorThread* thread, QuorThreadState state,
                                        void* /*context*/) {
  quor_assert(thread != nullptr);
  // Every other state is ignored; freeing earlier would release the thread while its task may
  // still exist.
  if (state == QuorThreadStateStopped) quor_thread_free(thread);
}

}  // namespace

extern "C" {

int32_t init_task(void* /*context*/) {
  quor_hal_init();
  vantor_init();
  // From here the Init thread does the reaping that reports finished hook threads as stopped,
  // which is what lets their state callback free them.
  quor_background();
}

void vantor_init(void) {
  vantor_print_version("Firmware", version_get());
  QUOR_LOG_I(kTag, "Boot mode %d", quor_hal_get_boot_mode());
  vantor_init_services();
  QUOR_LOG_I(kTag, "Startup complete");
}

void vantor_init_services(void) {
  run_all_services();
  run_all_startup_hooks();
}

void run_all_services(void) {
  // The cast matches the %d conversion, which expects an int rather than a size_t.
  QUOR_LOG_I(kStartupTag, "Starting %d services", static_cast<int>(VANTOR_SERVICES_COUNT));
  for (size_t i = 0; i < VANTOR_SERVICES_COUNT; ++i) run_service(&VANTOR_SERVICES[i]);
}

void run_service(const VantorInternalApplication* app) {
  QUOR_LOG_D(kStartupTag, "Starting service %s", app->name);
  // The service gets a null context, and the returned thread is kept nowhere, so nothing can stop
  // or free it later.
  QuorThread* thread = quor_thread_alloc_service(app->name, app->stack_size, app->app, nullptr);
  quor_thread_set_appid(thread, app->appid);
  quor_thread_start(thread);
}

void run_all_startup_hooks(void) {
  QUOR_LOG_I(kStartupTag, "Running %d startup hooks",
             static_cast<int>(VANTOR_ON_SYSTEM_START_COUNT));
  for (size_t i = 0; i < VANTOR_ON_SYSTEM_START_COUNT; ++i) {
    run_startup_hook(&VANTOR_ON_SYSTEM_START[i]);
  }
}

void run_startup_hook(const VantorInternalOnStartHook* hook) {
  // The cast only satisfies the void* context parameter; the callback reads the row and never
  // writes it.
  QuorThread* thread =
      quor_thread_alloc_ex("Hook thread", hook->stack_size, startup_hook_thread_callback,
                           const_cast<VantorInternalOnStartHook*>(hook));
  quor_thread_set_state_callback(thread, startup_hook_thread_state_callback);
  quor_thread_start(thread);
}

void vantor_print_version(const char* target, const Version* record) {
  if (record == nullptr) {
    QUOR_LOG_I(kTag, "No build info for %s", target);
    return;
  }
  // The branch number goes in parentheses after the hash, and a dirty build adds " (dirty)"; a
  // clean build adds nothing.
  QUOR_LOG_I(kTag,
             "\r\n\t%s version:\t%s\r\n\tBuild date:\t\t%s\r\n\tGit Commit:\t\t%s (%s)%s"
             "\r\n\tGit Branch:\t\t%s",
             target, version_get_version(record), version_get_builddate(record),
             version_get_githash(record), version_get_gitbranchnum(record),
             version_get_dirty_flag(record) ? " (dirty)" : "", version_get_gitbranch(record));
}

}  // extern "C"

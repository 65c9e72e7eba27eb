// System start-up after the scheduler: the "Init" thread announces the build, starts every
// service of the service table and runs every start-up hook. All functions run in the "Init"
// thread (or, for tests, any thread); none may be called in interrupt context.
#pragma once

#include <stdint.h>

#include "vantor/vantor_applications.h"
#include "version/version.h"

#ifdef __cplusplus
extern "C" {
#endif

// Entry of the "Init" thread: hardware start-up, vantor_init, then the thread reaps finished
// threads for good. Never returns.
int32_t init_task(void* context);

// Logs the version block and the boot mode, starts services and hooks, logs "Startup complete".
void vantor_init(void);

// run_all_services, then run_all_startup_hooks.
void vantor_init_services(void);

// Starts every row of VANTOR_SERVICES as a service thread, in table order.
void run_all_services(void);
// Starts one service thread with the row's name, stack and application id. The thread is never
// joined or freed; its entry must never return.
void run_service(const VantorInternalApplication* app);

// Runs every row of VANTOR_ON_SYSTEM_START, each in a "Hook thread" of its own, without waiting.
void run_all_startup_hooks(void);
// Starts one "Hook thread" running the row's callback. The thread frees itself after the hook
// returns. `hook` must stay valid until then.
void run_startup_hook(const VantorInternalOnStartHook* hook);

// Logs the version block of `record` for `target` (e.g. "Firmware"), or "No build info for
// <target>" when `record` is null.
void vantor_print_version(const char* target, const Version* record);

#ifdef __cplusplus
}
#endif

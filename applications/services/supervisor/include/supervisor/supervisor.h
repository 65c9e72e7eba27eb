// The supervisor ("Supervisor"): periodic health checks that stop the system with a crash report
// when they keep failing, so that the device restarts instead of running on with a broken
// function.
//
// Every 1000 ms each check of `supervisor_polled_health_checks` runs; each failure is logged
// ("Health check failed: <name>") and counted. The count returns to 0 after 10 s without a
// failure; when it exceeds 10 the system stops ("Error threshold exceeded").
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
  const char* name;
  bool (*handler)(void);  // true: healthy
} SupervisorPolledHealthCheck;

// The checks: "TlsCrypto", the device's TLS signing key (id 17 in the key storage's main
// partition) can still sign; a storage without that key is healthy.
extern const SupervisorPolledHealthCheck supervisor_polled_health_checks[];
extern const size_t supervisor_polled_health_checks_count;

// The service entry: waits for the Wi-Fi service's record "wifi" (the network processor runs by
// then) and polls for ever.
int32_t supervisor_srv(void* arg);

// The TLS crypto check on its own. Threads only.
bool supervisor_tls_crypto_check(void);

// The supervisor's loop over `checks` on the calling thread, for ever (supervisor_srv without
// waiting for the network processor). For tests of the counting with checks of their own.
void supervisor_run(const SupervisorPolledHealthCheck* checks, size_t count);

#ifdef __cplusplus
}
#endif

// The local IPv6 stack's start-up. Other parts wait for the stack by opening the record
// "network" (no data), which exists once the stack's thread runs.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// On-system-start hook: starts lwIP's thread, waits until it has reported that it runs, then
// creates the record "network". Thread context; once per system.
void network_on_system_start(void);

// Prepares the calling thread for network use. Nothing is needed on this system; it exists for
// callers that must call it.
void network_init_current_thread(void);

#ifdef __cplusplus
}
#endif

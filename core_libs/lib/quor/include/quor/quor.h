// Bringing the core runtime up and handing the CPU to the scheduler.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Initialises the core runtime: the thread reaper's queue, logging (level Info) and the record
// registry. Once, from `main` before the scheduler starts; crashes in interrupt context, with
// interrupts masked or once the scheduler has started.
void quor_init(void);

// Starts the scheduler; does not return while the system runs. Once, from `main`; crashes in
// interrupt context, with interrupts masked or when the scheduler has already started.
void quor_run(void);

// Turns the calling thread into the reaper of finished threads, for good. Never returns.
// Meant for the "Init" thread at the end of start-up.
__attribute__((noreturn)) void quor_background(void);

#ifdef __cplusplus
}
#endif

// Host-side helpers for tests that run the firmware image on the simulated machine.
#pragma once

#include <functional>
#include <string>

// Registers a log handler that copies every log byte to the host's stderr, unbuffered, so that
// a death test can match the crash report. Call in firmware context after quor_init (the boot
// entry or a firmware thread).
void talovar_test_log_to_stderr(void);

// Registers a log handler that appends every log byte to a host-side buffer. Call in firmware
// context after quor_init.
void talovar_test_log_capture_start(void);
// Sends the machine's log port (where the firmware's own log output goes once the hardware
// layer is up) to the same buffer instead of stdout. Call from the test's thread; for tests that
// boot the whole firmware through its `main`.
void talovar_test_log_port_capture_start(void);
// Everything captured so far, in order. Call from the test's thread between runs.
std::string talovar_test_log_captured(void);
// Forgets what was captured so far.
void talovar_test_log_capture_clear(void);

// Boots a minimal system on the process's machine: the core runtime (quor_init), one thread
// `name` at normal priority that starts the log capture (talovar_test_log_capture_start) and runs
// `body`, then the scheduler. Nothing runs until the test calls run_for. When `body` returns the thread ends
// (nobody reaps it). Creates the machine with default options if the test has not.
void talovar_test_boot_thread(const char* name, std::function<void()> body);

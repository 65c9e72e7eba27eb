// Log capture for tests that run the firmware image on the simulated machine (booting it is
// firmware_fixture.h's).
#pragma once

#include <cstddef>
#include <cstdint>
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
// Appends bytes to the capture; any thread.
void talovar_test_log_append(const uint8_t* data, size_t size);
// Everything captured so far, in order. Call from the test's thread between runs.
std::string talovar_test_log_captured(void);
// Forgets what was captured so far.
void talovar_test_log_capture_clear(void);

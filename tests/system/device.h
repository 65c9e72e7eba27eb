// The whole firmware on the simulated board, for system tests: booting it, a device-side test
// thread, and a device-side echo on intercom channels.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "intercom/intercom.h"
#include "sim/machine.h"

namespace system_test {

// Boots the firmware as its main does, and captures the log port. With `test_body`, a thread
// "Test" (priority normal, 4096 bytes) runs it beside the firmware's own threads; it may call
// any firmware API and block.
sim::Machine& boot_firmware(std::function<void()> test_body = {});

// Everything the log port has shown so far.
std::string log();

// On a firmware thread: the intercom (waits until the service has published it).
Intercom* open_intercom();
// On a firmware thread: the link status.
IntercomStatus intercom_status(Intercom* intercom);

// On a firmware thread: opens `channels` (a bit per channel id) on the device's side and sends
// back every payload received on them, on the same channel. Never returns.
[[noreturn]] void run_echo(uint32_t channels);

}  // namespace system_test

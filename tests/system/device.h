// Device-side helpers of the system tests, which boot the whole firmware with the one fixture
// (firmware_fixture.h, stage Firmware): the intercom as a test thread sees it, and a device-side
// echo on intercom channels.
#pragma once

#include <cstdint>

#include "firmware_fixture.h"
#include "intercom/intercom.h"

namespace system_test {

// On a firmware thread: the intercom (waits until the service has published it).
Intercom* open_intercom();
// On a firmware thread: the link status.
IntercomStatus intercom_status(Intercom* intercom);

// On a firmware thread: opens `channels` (a bit per channel id) on the device's side and sends
// back every payload received on them, on the same channel. Never returns.
[[noreturn]] void run_echo(uint32_t channels);

}  // namespace system_test

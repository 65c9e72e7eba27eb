// Device-side helpers of the system tests, which boot the whole firmware with the one fixture
// (firmware_fixture.h, stage Firmware): the intercom as a test thread sees it, and a device-side
// echo on intercom channels.
#pragma once

#include <cstdint>

#include "firmware_fixture.h"
#include "intercom/intercom.h"
#include "wire/intercom_frame.h"
#include "wire/intercom_link.h"

namespace system_test {

// Payload bytes per second one intercom direction can carry at most: the line's baud rate at 10
// bits a byte, times the payload of every frame (about 1,119,507 B/s).
inline constexpr double kIntercomPayloadPerSecondMax =
    static_cast<double>(IntercomLinkBaudRate) / 10 / static_cast<double>(IntercomFrameSize) *
    static_cast<double>(IntercomFrameDataSizeMax);

// On a firmware thread: the intercom (waits until the service has published it).
Intercom* open_intercom();
// On a firmware thread: the link status.
IntercomStatus intercom_status(Intercom* intercom);

// On a firmware thread: opens `channels` (a bit per channel id) on the device's side and sends
// back every payload received on them, on the same channel. Never returns.
[[noreturn]] void run_echo(uint32_t channels);

}  // namespace system_test

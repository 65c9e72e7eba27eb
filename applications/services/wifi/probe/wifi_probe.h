// The firmware half of the Wi-Fi service's stack tests: a call into lwIP, which the image
// hides, compiled into a test image (the firmware plus this file). Call on firmware threads,
// after the record "network" exists.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// The next time the interface's link-local address turns tentative, its link is taken down on
// the spot: duplicate-address detection never runs and the address never becomes valid.
void wifi_probe_keep_address_tentative(void);

#ifdef __cplusplus
}
#endif

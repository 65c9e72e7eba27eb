// The narrow I/O interface between the firmware-side network-processor driver (platform/nwp)
// and the simulator's model of the network processor (targets/sim/nwp).
//
// This is the network processor's counterpart of sim/board_io.h: the driver is firmware code and
// never sees the model, its world or any host header; the model is host code and never sees the
// driver. Everything that crosses between them goes through plain C functions declared here,
// each as narrow as the driver's one use of it (one request and its answer, one received
// frame, one event), with fixed-size arguments and explicit lengths so the same driver can later
// sit on the chip's real host interface instead.
//
// Rules for what is added here:
//   - C only (`extern "C"`, <stdint.h>/<stddef.h> types): included by the firmware image;
//   - a function is added together with its first caller in the driver, never ahead of it;
//   - calls are made on the simulated CPU; the model answers in virtual time through the
//     machine's events and interrupts, as a device would, never by blocking the caller;
//   - lengths from the model are bounded by the caller's buffer size, which is always passed.
//
// No function is declared yet: the driver that will use this does not exist.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#ifdef __cplusplus
}
#endif

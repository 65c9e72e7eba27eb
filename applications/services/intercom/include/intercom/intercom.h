// The intercom: the one link between this co-processor and the host MCU ("the other side").
//
// The intercom service owns USART0 (11,250,000 baud, RTS/CTS), finds the other side, proves
// both run the same build (an echoed handshake of the firmware's git hash) and then carries
// fixed 1024-byte frames (lib/wire/include/wire/intercom_frame.h) in both directions. Eleven
// channels share the link; a service opens its own and talks to the host through it.
//
// Obtaining the intercom: `quor_record_open(INTERCOM_RECORD_NAME)` waits until the service has
// created it and returns the `Intercom`; keep it open for the life of the service.
//
// The link status (`IntercomStatus`, one byte in a QuorState) starts Unknown, becomes Ok once
// the handshake succeeded and then stays Ok until an error, which is final until the device
// restarts: subscribe to `intercom_get_state` to start talking on Ok and stop on any error.
//
// Misuse (null handles, channel ids above 10, null or empty data) stops the device with a
// failed check. Everything here is for threads only.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <wire/intercom_frame.h>

#include "quor/core/quor_state.h"
#include "quor/core/quor_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#define INTERCOM_RECORD_NAME "intercom"

typedef enum {
  IntercomStatusOk = 0,            // frames flow
  IntercomStatusUnknown = 1,       // not synchronised yet
  IntercomStatusErrorSync = 2,     // no presence, or the handshake failed
  IntercomStatusErrorFraming = 3,  // the other side sent a frame that breaks the rules
  IntercomStatusErrorTimeout = 4,  // a frame could not be sent within 1000 ms
} IntercomStatus;

typedef struct Intercom Intercom;
typedef struct IntercomChannel IntercomChannel;

// A received payload of `size` bytes (0..1019). Runs on the intercom's receive thread; `data`
// is valid during the call only, so copy what you keep and return quickly: every channel
// waits while one callback runs.
typedef void (*IntercomRxCallback)(const uint8_t* data, size_t size, void* context);

// The service entry ("IntercomSrv"): allocates the intercom, publishes the record and runs the
// link for the life of the system. Never returns.
int32_t intercom_srv(void* context);

// The link status cell: one byte holding an `IntercomStatus`. A subscription hears the current
// status at once and then every change, on the thread that made it (the intercom's service or
// receive thread); its callback must only hand the news on to its own service.
QuorState* intercom_get_state(Intercom* intercom);

// Installs `callback` (may be null: frames for the channel are then dropped with a warning)
// and announces the channel to the other side. Blocks until the link is operational, since
// the announcement waits for the transmitter. Returns the channel, which lives for ever.
IntercomChannel* intercom_channel_open(Intercom* intercom, IntercomChannelId id,
                                       IntercomRxCallback callback, void* context);

// Sends `size` (non-zero) bytes in frames of at most 1019 payload bytes. Waits at most
// `timeout_ms` in all (QuorWaitForever: no limit) first for the other side to have opened the
// channel, then for the transmitter. Returns the bytes handed to the link: all of them, fewer
// when the time ran out between frames, 0 when the other side never opened the channel or the
// transmitter never came. Handed over means queued for the wire, not received. When the link
// has failed, finite sends return 0 and unbounded ones block for good.
size_t intercom_tx(IntercomChannel* channel, const void* data, size_t size, uint32_t timeout_ms);

// Waits up to `timeout` ticks until the other side has opened the channel. True once it has
// (it stays so for the life of the link); false at the time-out.
bool intercom_channel_wait_until_ready(IntercomChannel* channel, QuorWait timeout);

// Replaces the receive callback and its context.
void intercom_channel_set_callback(IntercomChannel* channel, IntercomRxCallback callback,
                                   void* context);

// The channel's name in log lines ("Input", "Wifi", ..., "Debug"); ids above 10 crash.
const char* intercom_channel_get_name(IntercomChannelId id);

#ifdef __cplusplus
}
#endif

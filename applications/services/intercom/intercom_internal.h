// The intercom's insides, shared by its source files (and its tests). Services use
// intercom/intercom.h only.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <wire/intercom_frame.h>
#include <wire/intercom_link.h>

#include "intercom/intercom.h"
#include "quor/core/quor_event_flag.h"
#include "quor/core/quor_event_loop.h"
#include "quor/core/quor_semaphore.h"
#include "quor/core/quor_state.h"
#include "quor/core/quor_thread.h"
#include "quor_hal/quor_hal_serial.h"

#ifdef __cplusplus
extern "C" {
#endif

// Custom events of the service's event loop.
typedef enum {
  IntercomCustomEventStatusChanged = 1,
  IntercomCustomEventFrameSent = 2,
  IntercomCustomEventDataAvailable = 4,
} IntercomCustomEvent;

// Thread flags of the receive thread.
typedef enum {
  IntercomRxThreadFlagFrameReceived = 1,
  IntercomRxThreadFlagErrorOccurred = 2,
} IntercomRxThreadFlag;

// Event-flag bits of a channel.
typedef enum {
  IntercomChannelFlagReady = 1,  // the other side has opened the channel
} IntercomChannelFlag;

struct IntercomChannel {
  Intercom* owner;
  QuorEventFlag* flags;
  IntercomRxCallback rx_callback;
  void* rx_callback_context;
};

struct Intercom {
  QuorEventLoop* event_loop;
  // One token: whoever holds it owns tx_frame, from building it until the DMA has sent it.
  QuorSemaphore* tx_semaphore;
  QuorEventLoopTimer* tx_timer;
  QuorHalSerialHandle* serial;
  QuorState* state;  // one byte: IntercomStatus
  IntercomChannel channels[IntercomChannelIdMax];
  IntercomFrame tx_frame;
  IntercomFrame rx_frame;  // the receive thread's
};

// --- Link (intercom.cpp) --------------------------------------------------------------------

// Writes the status; every subscriber hears it synchronously in the calling thread.
void intercom_set_status(Intercom* intercom, IntercomStatus status);
IntercomStatus intercom_get_status(Intercom* intercom);

// Sends one frame on `channel_id` (0..11) with min(size, 1019) payload bytes. Waits up to
// `timeout` ticks for the transmitter; returns the payload count placed in the frame, or 0 when
// the transmitter did not come. Returns before the bytes are on the wire.
size_t intercom_tx_internal(Intercom* intercom, uint8_t channel_id, const void* data, size_t size,
                            QuorWait timeout);

// --- Frames (intercom_util.cpp) -------------------------------------------------------------

// Fills `frame` with min(size, 1019) bytes of `data` (null only with size 0), the size, the
// channel and the check; returns the copied count. Payload bytes past the size are untouched.
size_t intercom_build_frame(IntercomFrame* frame, uint8_t channel_id, const void* data,
                            size_t size);

// Writes the frame as text to the log's raw output: channel, size, all 1019 data bytes in hex,
// 32 to a line, and the stored check.
void intercom_dump_frame(const IntercomFrame* frame);

// --- Receive (intercom_rx.cpp) --------------------------------------------------------------

// Creates and starts "IntercomRxSrv", subscribed to the status before it starts.
void intercom_rx_start_thread(Intercom* intercom);

// Validates a received frame (intercom_frame_check) and hands it on: to its channel's callback,
// or to the meta processing. False when the frame was refused and must end the link.
bool intercom_rx_handle_frame(Intercom* intercom, const IntercomFrame* frame);

// --- Synchronisation, meta channel, heartbeat ------------------------------------------------

// Presence test on CTS, then the lock-step exchange of the firmware's git hash, within one
// budget of 2000 ms. True on success; logs why it failed otherwise.
bool intercom_sync_serial(QuorHalSerialHandle* serial);

// Sends one meta frame with the 2-byte payload; waits for the transmitter without limit.
void intercom_meta_send_frame(Intercom* intercom, IntercomMetaFrameType type, uint8_t channel_id);
// Tells the other side this side has opened `id`.
void intercom_meta_activate_channel(Intercom* intercom, IntercomChannelId id);
void intercom_meta_send_heartbeat(Intercom* intercom);
// Handles a received meta frame that intercom_frame_check accepted (anything else is a failed
// check: the receive thread refuses such frames before they get here).
void intercom_meta_process_frame(Intercom* intercom, const IntercomFrame* frame);

// Creates and starts "IntercomHeartbeatSrv": a heartbeat every 5000 ms.
void intercom_start_heartbeat_thread(Intercom* intercom);

// --- Channels (intercom_channel.cpp) --------------------------------------------------------

void intercom_channel_init(IntercomChannel* channel, Intercom* owner);
void intercom_channel_mark_as_ready(IntercomChannel* channel);
// Hands the frame's payload to the channel's callback, or warns that there is none.
void intercom_channel_call_callback(IntercomChannel* channel, const IntercomFrame* frame);

#ifdef __cplusplus
}
#endif

// The Matter service's state and its parts: start-up (matter_srv.cpp), frames from and to the
// host (matter_frames.cpp), the onboarding codes (matter_codes.cpp).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "intercom/intercom.h"
#include "lib/core/CHIPError.h"
#include "platform/CHIPDeviceEvent.h"
#include "quor/core/quor_semaphore.h"
#include "status_lights/status_lights.h"
#include "wire/matter.h"

#define MATTER_TAG "MatterSrv"

struct MatterSrv {
  IntercomChannel* m_intercom_ch = nullptr;
  StatusLights* m_status_lights = nullptr;
  QuorSemaphore* m_initialization_received = nullptr;
  // Set by the first Initialization frame: later ones are ignored (the declaration is given to
  // the provider once, the start-up semaphore holds one token).
  bool m_initialization_taken = false;
};

extern MatterSrv* matter_global_srv;

// Sends the whole frame with an unlimited wait; a partial send is a broken invariant.
void matter_send_frame(MatterSrv* srv, const MatterIntercomFrame* frame);
void matter_send_state_update(MatterSrv* srv, bool on);
void matter_send_fabric_count_update(MatterSrv* srv);
void matter_send_current_state(MatterSrv* srv);
void matter_send_backend_ready(MatterSrv* srv);

// The receive callback of channel Matter (intercom receive thread).
void matter_handle_frame(const uint8_t* data, size_t data_size, void* context);

// The QR-code text and the manual pairing code (not hyphenated) of the commissionable data,
// rendezvous on the network. Stack lock held. An error leaves that text empty.
void matter_pairing_codes(char* qr_code, size_t qr_size, char* manual_code, size_t manual_size);

void matter_send_commission_status(MatterSrv* srv, MatterCommissioningStatus status);

// The node's side (matter_node.cpp), on the Matter thread with the stack lock held: the
// commissioning window, endpoint 1's On/Off value and StartUpOnOff, the fabrics, the reset.
// Starts the data model (endpoints, stored attributes, cluster servers) and endpoint 1's Identify.
void matter_start_data_model();
void matter_open_commissioning_window();
void matter_set_on_off(bool on);
// False when the value cannot be read.
bool matter_get_on_off(bool& on);
// 0..2 are StartUpOnOff's own values; 3 (Last) and above make it null.
void matter_set_startup_mode(uint8_t mode);
uint8_t matter_fabric_count();
void matter_factory_reset();

// The application's device-event handler; `arg` is the service.
void matter_device_event(const chip::DeviceLayer::ChipDeviceEvent* event, intptr_t arg);
// The Identify callbacks of endpoint 1: the status light blinks orange, then goes off.
void matter_start_blinking();
void matter_stop_blinking();

// Posts kDnssdRestartNeeded.
void matter_restart_dnssd();

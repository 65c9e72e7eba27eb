// The input service: the device's three buttons, five-position mode switch and rotary encoder.
//
// It debounces the contacts, keeps the absolute state (buttons held, switch position), publishes
// every event locally on record "input_events" and sends it to the host on channel Input
// (wire/input.h holds the event's layout).
#pragma once

#include <stdint.h>
#include <wire/input.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RECORD_INPUT "input"
#define RECORD_INPUT_EVENTS "input_events"  // a QuorPubSub; messages are InputCommonEvent*

typedef struct Input Input;

// What is held now. 2 bytes.
typedef struct __attribute__((packed)) {
  uint8_t buttons;          // InputButtonMask bits of the buttons held
  uint8_t switch_position;  // InputSwitchPosition last selected (Zemo at start)
} InputAbsoluteState;

// The service entry ("InputSrv"): publishes the records and serves the inputs for the life of
// the system. Never returns.
int32_t input_srv(void* context);

// A copy of the absolute state. A null input crashes. Threads only.
InputAbsoluteState input_get_absolute_state(Input* input);

#ifdef __cplusplus
}
#endif

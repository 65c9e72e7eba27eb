// Channel Input (0): every input event of the device's buttons, mode switch and encoder, as the
// device reports it to the host.
//
// Device -> host only, one event per message, exactly 4 bytes, little-endian:
//
//   offset 0  device          InputDevice
//   offset 1  -               zero
//   Button:   offset 2 button (InputButton), offset 3 action (InputAction)
//   Switch:   offset 2 switch_position (InputSwitchPosition), offset 3 zero
//   Encoder:  offset 2 encoder_delta, signed 16 bits (never 0)
//
// Plain C, like every wire header: the host tool includes it too.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define INPUT_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define INPUT_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

typedef enum {
  InputDeviceButton = 0,
  InputDeviceSwitch = 1,
  InputDeviceEncoder = 2,
  InputDeviceMAX = 3,  // not a device
} InputDevice;

typedef enum {
  InputButtonOk = 0,
  InputButtonBack = 1,
  InputButtonStart = 2,
  InputButtonMAX = 3,  // not a button
} InputButton;

// Bit 1 << button of every button held.
typedef enum {
  InputButtonMaskOk = 1,
  InputButtonMaskBack = 2,
  InputButtonMaskStart = 4,
} InputButtonMask;

typedef enum {
  InputSwitchPositionZemo = 0,
  InputSwitchPositionStatus = 1,
  InputSwitchPositionOff = 2,
  InputSwitchPositionApps = 3,
  InputSwitchPositionSettings = 4,
  InputSwitchPositionMAX = 5,  // not a position
} InputSwitchPosition;

typedef enum {
  InputActionPress = 0,
  InputActionRelease = 1,
  InputActionMAX = 2,  // not an action
} InputAction;

enum { InputCommonEventSize = 4 };

// Fields are bytes (not enums) because the wire may carry anything.
typedef struct __attribute__((packed)) InputCommonEvent {
  uint8_t device;  // InputDevice
  uint8_t reserved;
  union __attribute__((packed)) {
    struct __attribute__((packed)) {
      uint8_t button;  // InputButton
      uint8_t action;  // InputAction
    } button_event;
    uint8_t switch_position;  // InputSwitchPosition
    int16_t encoder_delta;
  };
} InputCommonEvent;

INPUT_STATIC_ASSERT(sizeof(InputCommonEvent) == InputCommonEventSize, "InputCommonEvent size");
INPUT_STATIC_ASSERT(offsetof(InputCommonEvent, device) == 0, "InputCommonEvent.device");
INPUT_STATIC_ASSERT(offsetof(InputCommonEvent, reserved) == 1, "InputCommonEvent.reserved");
INPUT_STATIC_ASSERT(offsetof(InputCommonEvent, button_event.button) == 2,
                    "InputCommonEvent.button_event.button");
INPUT_STATIC_ASSERT(offsetof(InputCommonEvent, button_event.action) == 3,
                    "InputCommonEvent.button_event.action");
INPUT_STATIC_ASSERT(offsetof(InputCommonEvent, switch_position) == 2,
                    "InputCommonEvent.switch_position");
INPUT_STATIC_ASSERT(offsetof(InputCommonEvent, encoder_delta) == 2,
                    "InputCommonEvent.encoder_delta");

// What is wrong with a received event, if anything.
typedef enum {
  InputEventCheckOk = 0,
  InputEventCheckWrongSize = 1,       // not exactly 4 bytes
  InputEventCheckUnknownDevice = 2,
  InputEventCheckUnknownButton = 3,
  InputEventCheckUnknownAction = 4,
  InputEventCheckUnknownPosition = 5,
  InputEventCheckZeroDelta = 6,       // the device never reports a standstill
} InputEventCheck;

// Checks a received message of `size` bytes (`data` may be null only when `size` is 0). Only an
// event that passes may be taken apart.
static inline InputEventCheck input_event_check(const uint8_t* data, size_t size) {
  if (size != InputCommonEventSize) return InputEventCheckWrongSize;
  switch (data[0]) {
    case InputDeviceButton:
      if (data[2] >= InputButtonMAX) return InputEventCheckUnknownButton;
      if (data[3] >= InputActionMAX) return InputEventCheckUnknownAction;
      return InputEventCheckOk;
    case InputDeviceSwitch:
      return data[2] < InputSwitchPositionMAX ? InputEventCheckOk : InputEventCheckUnknownPosition;
    case InputDeviceEncoder:
      return (data[2] | data[3]) != 0 ? InputEventCheckOk : InputEventCheckZeroDelta;
    default:
      return InputEventCheckUnknownDevice;
  }
}

// A name for error texts.
static inline const char* input_event_check_text(InputEventCheck check) {
  switch (check) {
    case InputEventCheckOk:
      return "ok";
    case InputEventCheckWrongSize:
      return "size is not 4 bytes";
    case InputEventCheckUnknownDevice:
      return "unknown device";
    case InputEventCheckUnknownButton:
      return "unknown button";
    case InputEventCheckUnknownAction:
      return "unknown action";
    case InputEventCheckUnknownPosition:
      return "unknown switch position";
    case InputEventCheckZeroDelta:
      return "encoder delta of zero";
  }
  return "unknown problem";
}

#undef INPUT_STATIC_ASSERT

#ifdef __cplusplus
}
#endif

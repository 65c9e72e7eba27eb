// Channel Matter (8): the host MCU and the Matter node on the co-processor.
//
// Every message in either direction is one MatterIntercomFrame of exactly 538 bytes:
//
//   offset 0  type      MatterIntercomFrameType
//   offset 1  reserved  zero
//   offset 2  payload   536 bytes, by type:
//     Initialization (host)     2 hardware_version_num, 3 hardware_version_str (20, NUL-padded,
//                               at most 19 characters used), 23 reserved, 24 cd.data (512),
//                               536 cd.length (0..512)
//     BackendReady (device)     none
//     SwitchState (both)        2 state (MatterSwitchState)
//     SwitchStartupMode (host)  2 mode (MatterSwitchStartupMode)
//     Reset, Commission (host)  none
//     PairingCodes (device)     2 qr_code (256, NUL-terminated), 258 manual_code (27, hyphenated,
//                               NUL-terminated)
//     CommissionStatus (device) 2 status (MatterCommissioningStatus)
//     FabricCountUpdate (device) 2 fabric_count
//
// Multi-byte fields are little-endian; bytes a type does not use are zero in frames the device
// sends. Plain C: the host tool includes it too.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "wire/wire_static_check.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  MatterIntercomFrameTypeInitialization = 0,
  MatterIntercomFrameTypeBackendReady = 1,
  MatterIntercomFrameTypeSwitchState = 2,
  MatterIntercomFrameTypeSwitchStartupMode = 3,
  MatterIntercomFrameTypeReset = 4,
  MatterIntercomFrameTypeCommission = 5,
  MatterIntercomFrameTypePairingCodes = 6,
  MatterIntercomFrameTypeCommissionStatus = 7,
  MatterIntercomFrameTypeFabricCountUpdate = 8,
  MatterIntercomFrameTypeMax = 9,  // bound, never sent
} MatterIntercomFrameType;

typedef enum {
  MatterSwitchStateUnknown = 0,
  MatterSwitchStateOff = 1,
  MatterSwitchStateOn = 2,
  MatterSwitchStateMax = 3,
} MatterSwitchState;

typedef enum {
  MatterSwitchStartupModeOff = 0,
  MatterSwitchStartupModeOn = 1,
  MatterSwitchStartupModeToggle = 2,
  MatterSwitchStartupModeLast = 3,
  MatterSwitchStartupModeMAX = 4,
} MatterSwitchStartupMode;

typedef enum {
  MatterCommissioningStatusNeverStarted = 0,  // the host's own initial value, never sent
  MatterCommissioningStatusStarted = 1,
  MatterCommissioningStatusComplete = 2,
  MatterCommissioningStatusFailed = 3,
  MatterCommissioningStatusMAX = 4,
} MatterCommissioningStatus;

enum {
  MatterIntercomFrameSize = 538,
  MatterCertificateDeclarationMax = 512,
  MatterHardwareVersionStrSize = 20,
  MatterQrCodeSize = 256,
  MatterManualCodeSize = 27,
};

// The Matter certification declaration the host holds for the device.
typedef struct __attribute__((packed)) MatterCertificateDeclaration {
  uint8_t data[MatterCertificateDeclarationMax];
  uint16_t length;  // valid bytes in data; never trust it above 512
} MatterCertificateDeclaration;

typedef struct __attribute__((packed)) MatterIntercomFrame {
  uint8_t type;  // MatterIntercomFrameType; a byte because the wire may carry anything
  uint8_t reserved;
  union __attribute__((packed)) {
    uint8_t payload[536];
    struct __attribute__((packed)) {
      uint8_t hardware_version_num;
      char hardware_version_str[MatterHardwareVersionStrSize];
      uint8_t reserved;
      MatterCertificateDeclaration cd;
    } initialization;
    struct __attribute__((packed)) {
      uint8_t state;  // MatterSwitchState
    } switch_state;
    struct __attribute__((packed)) {
      uint8_t mode;  // MatterSwitchStartupMode
    } switch_startup_mode;
    struct __attribute__((packed)) {
      char qr_code[MatterQrCodeSize];
      char manual_code[MatterManualCodeSize];
    } pairing_codes;
    struct __attribute__((packed)) {
      uint8_t status;  // MatterCommissioningStatus
    } commission_status;
    struct __attribute__((packed)) {
      uint8_t fabric_count;
    } fabric_count_update;
  };
} MatterIntercomFrame;

WIRE_STATIC_CHECK(sizeof(MatterCertificateDeclaration) == 514, "MatterCertificateDeclaration size");
WIRE_STATIC_CHECK(sizeof(MatterIntercomFrame) == MatterIntercomFrameSize, "MatterIntercomFrame size");
WIRE_STATIC_CHECK(offsetof(MatterIntercomFrame, type) == 0, "MatterIntercomFrame.type");
WIRE_STATIC_CHECK(offsetof(MatterIntercomFrame, payload) == 2, "MatterIntercomFrame.payload");
WIRE_STATIC_CHECK(offsetof(MatterIntercomFrame, initialization.hardware_version_num) == 2,
                  "MatterIntercomFrame.initialization.hardware_version_num");
WIRE_STATIC_CHECK(offsetof(MatterIntercomFrame, initialization.hardware_version_str) == 3,
                  "MatterIntercomFrame.initialization.hardware_version_str");
WIRE_STATIC_CHECK(offsetof(MatterIntercomFrame, initialization.cd.data) == 24,
                  "MatterIntercomFrame.initialization.cd.data");
WIRE_STATIC_CHECK(offsetof(MatterIntercomFrame, initialization.cd.length) == 536,
                  "MatterIntercomFrame.initialization.cd.length");
WIRE_STATIC_CHECK(offsetof(MatterIntercomFrame, switch_state.state) == 2, "MatterIntercomFrame.switch_state");
WIRE_STATIC_CHECK(offsetof(MatterIntercomFrame, switch_startup_mode.mode) == 2,
                  "MatterIntercomFrame.switch_startup_mode");
WIRE_STATIC_CHECK(offsetof(MatterIntercomFrame, pairing_codes.qr_code) == 2, "MatterIntercomFrame.qr_code");
WIRE_STATIC_CHECK(offsetof(MatterIntercomFrame, pairing_codes.manual_code) == 258,
                  "MatterIntercomFrame.manual_code");
WIRE_STATIC_CHECK(offsetof(MatterIntercomFrame, commission_status.status) == 2,
                  "MatterIntercomFrame.commission_status");
WIRE_STATIC_CHECK(offsetof(MatterIntercomFrame, fabric_count_update.fabric_count) == 2,
                  "MatterIntercomFrame.fabric_count");

// What is wrong with a received frame, if anything. The type is not judged here: which types
// a side accepts is its own (the device logs the others as a protocol mismatch).
typedef enum {
  MatterFrameCheckOk = 0,
  MatterFrameCheckWrongSize = 1,           // not exactly 538 bytes
  MatterFrameCheckDeclarationTooLong = 2,  // Initialization with cd.length above 512
} MatterFrameCheck;

// `data` may be null only when `size` is 0.
static inline MatterFrameCheck matter_frame_check(const uint8_t* data, size_t size) {
  if (size != MatterIntercomFrameSize) return MatterFrameCheckWrongSize;
  if (data[0] == MatterIntercomFrameTypeInitialization) {
    const size_t at = offsetof(MatterIntercomFrame, initialization.cd.length);
    const unsigned length = (unsigned)data[at] | ((unsigned)data[at + 1] << 8);
    if (length > MatterCertificateDeclarationMax) return MatterFrameCheckDeclarationTooLong;
  }
  return MatterFrameCheckOk;
}

static inline const char* matter_frame_check_text(MatterFrameCheck check) {
  switch (check) {
    case MatterFrameCheckOk:
      return "ok";
    case MatterFrameCheckWrongSize:
      return "size is not 538 bytes";
    case MatterFrameCheckDeclarationTooLong:
      return "certification declaration above 512 bytes";
  }
  return "unknown problem";
}

#ifdef __cplusplus
}
#endif

// Channel Ble (5): the host runs the device's Bluetooth LE peripheral.
//
// Every message is one frame: a 14-byte header, then `data_size` bytes of data. Two kinds:
//
//   system frames (source System)   Init, Deinit, Enable, Disable, GetStatus, ForgetPairing,
//                                   SetDeviceName from the host; SetStatus notifications from
//                                   the device. A response echoes the request's header and data
//                                   unless the command says otherwise.
//   service frames (source Service) per GATT service (`service_index` 0..4): Init, Update, Run,
//                                   Deinit, carrying a value pack (below); `num` counts the
//                                   frames the sender sent for that service.
//
// Value pack: a 4-byte entry count, then the entries one after the other, each a 9-byte header
// and `data_size` value bytes. A Request entry carries a value; a Response entry acknowledges
// one (no value). Packs built by the device are followed by zero bytes up to the frame's
// `data_size` (4 + 9 x entries + the included values' lengths).
//
// All little-endian, packed. Plain C, like every wire header: the host tool includes it too.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "wire/wire_static_check.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  BleIntercomFrameHeaderSize = 14,
  // The largest frame the host may send, and the data it can carry.
  BleIntercomFrameSizeMax = 1004,
  BleIntercomFrameDataSizeMax = BleIntercomFrameSizeMax - BleIntercomFrameHeaderSize,
  // The device's frame buffer: header plus 1005 data bytes.
  BleIntercomFrameBufferSize = 1019,
  BleStateSize = 19,
  BleAddressTextSize = 18,  // "AA:BB:CC:DD:EE:FF" and its NUL
  BleServiceDataHeaderSize = 4,
  BleCharacteristicDataHeaderSize = 9,
  BleCharacteristicValueSizeMax = 255,
};

typedef enum {
  BleIntercomFrameSourceUnknown = 0,
  BleIntercomFrameSourceSystem = 1,
  BleIntercomFrameSourceService = 2,
} BleIntercomFrameSource;

typedef enum {
  BleIntercomFrameTypeUnknown = 0,
  BleIntercomFrameTypeRequest = 1,
  BleIntercomFrameTypeResponse = 2,
} BleIntercomFrameType;

typedef enum {
  BleCommandUnknown = 0,
  BleCommandInit = 1,
  BleCommandDeinit = 2,
  BleCommandEnable = 3,
  BleCommandDisable = 4,
  BleCommandGetStatus = 5,
  BleCommandSetStatus = 6,  // device -> host notification only
  BleCommandForgetPairing = 7,
  BleCommandSetDeviceName = 8,
  BleCommandCount = 9,  // not a command
} BleSystemCommand;

typedef enum {
  BleServiceCommandUnknown = 0,
  BleServiceCommandInit = 1,
  BleServiceCommandDeinit = 2,
  BleServiceCommandRun = 3,
  BleServiceCommandUpdate = 4,
  BleServiceCommandCount = 5,  // not a command
} BleServiceCommandEnum;

typedef enum {
  BleServiceStatusReset = 0,
  BleServiceStatusInitialization = 1,
  BleServiceStatusReady = 2,
  BleServiceStatusAdvertising = 3,
  BleServiceStatusConnectable = 4,
  BleServiceStatusConnected = 5,
  BleServiceStatusError = 6,
  BleServiceStatusCount = 7,  // not a status
} BleServiceStatus;

// The device's five GATT services, by `service_index`, and their characteristics by the index
// used in value packs.
typedef enum {
  BleServiceIndexDeviceInfo = 0,
  BleServiceIndexBattery = 1,
  BleServiceIndexNordicUart = 2,
  BleServiceIndexHm10Uart = 3,
  BleServiceIndexDeviceEvents = 4,
  BleServiceIndexCount = 5,  // not a service
} BleServiceIndex;

enum {
  BleDeviceInfoSerialNumber = 0,
  BleDeviceInfoHardwareRevision = 1,
  BleDeviceInfoSoftwareRevision = 2,
  BleDeviceInfoCharCount = 3,
  BleBatteryLevel = 0,
  BleBatteryStatus = 1,
  BleBatteryCharCount = 2,
  BleNordicUartRx = 0,  // the phone writes
  BleNordicUartTx = 1,  // the host sends (indications)
  BleNordicUartCnt = 2,
  BleNordicUartCharCount = 3,
  BleHm10UartRx = 0,
  BleHm10UartTx = 1,
  BleHm10UartCharCount = 2,
  BleDeviceEventsFlags = 0,
  BleDeviceEventsCharCount = 1,
  BleUartValueSizeMax = 237,  // the UART characteristics' capacity
};

typedef struct __attribute__((packed)) BleIntercomFrameHeader {
  uint8_t result;          // 1 success, 0 failure (responses and notifications)
  uint8_t command;         // BleSystemCommand or BleServiceCommandEnum, by `source`
  uint16_t service_index;  // service frames: BleServiceIndex
  uint32_t num;            // service frames: the sender's frame counter for that service
  uint8_t source;          // BleIntercomFrameSource
  uint8_t frame_type;      // BleIntercomFrameType
  uint32_t data_size;      // data bytes after the header
} BleIntercomFrameHeader;

WIRE_STATIC_CHECK(sizeof(BleIntercomFrameHeader) == BleIntercomFrameHeaderSize, "BleIntercomFrameHeader size");
WIRE_STATIC_CHECK(offsetof(BleIntercomFrameHeader, result) == 0, "BleIntercomFrameHeader.result");
WIRE_STATIC_CHECK(offsetof(BleIntercomFrameHeader, command) == 1, "BleIntercomFrameHeader.command");
WIRE_STATIC_CHECK(offsetof(BleIntercomFrameHeader, service_index) == 2, "BleIntercomFrameHeader.service_index");
WIRE_STATIC_CHECK(offsetof(BleIntercomFrameHeader, num) == 4, "BleIntercomFrameHeader.num");
WIRE_STATIC_CHECK(offsetof(BleIntercomFrameHeader, source) == 8, "BleIntercomFrameHeader.source");
WIRE_STATIC_CHECK(offsetof(BleIntercomFrameHeader, frame_type) == 9, "BleIntercomFrameHeader.frame_type");
WIRE_STATIC_CHECK(offsetof(BleIntercomFrameHeader, data_size) == 10, "BleIntercomFrameHeader.data_size");

typedef struct __attribute__((packed)) BleIntercomFrameGeneric {
  BleIntercomFrameHeader header;
  uint8_t data[BleIntercomFrameBufferSize - BleIntercomFrameHeaderSize];
} BleIntercomFrameGeneric;

WIRE_STATIC_CHECK(sizeof(BleIntercomFrameGeneric) == BleIntercomFrameBufferSize, "BleIntercomFrameGeneric size");
WIRE_STATIC_CHECK(offsetof(BleIntercomFrameGeneric, data) == 14, "BleIntercomFrameGeneric.data");

// The data of GetStatus responses and SetStatus notifications.
typedef struct __attribute__((packed)) BleState {
  uint8_t status;  // BleServiceStatus
  // The phone's address: six upper-case hex pairs from the last address byte to the first,
  // colon-separated, NUL-terminated; all zero while nothing is connected.
  char remote_address[BleAddressTextSize];
} BleState;

WIRE_STATIC_CHECK(sizeof(BleState) == BleStateSize, "BleState size");
WIRE_STATIC_CHECK(offsetof(BleState, remote_address) == 1, "BleState.remote_address");

typedef struct __attribute__((packed)) BleCharacteristicDataHeader {
  uint16_t index;      // the characteristic's index within its service
  uint16_t data_size;  // value bytes after this header (0 in acknowledgements)
  uint8_t frame_type;  // Request carries a value, Response acknowledges one
  uint32_t seq_num;    // the sender's exchange count for that characteristic
} BleCharacteristicDataHeader;

WIRE_STATIC_CHECK(sizeof(BleCharacteristicDataHeader) == BleCharacteristicDataHeaderSize,
                  "BleCharacteristicDataHeader size");
WIRE_STATIC_CHECK(offsetof(BleCharacteristicDataHeader, index) == 0, "BleCharacteristicDataHeader.index");
WIRE_STATIC_CHECK(offsetof(BleCharacteristicDataHeader, data_size) == 2, "BleCharacteristicDataHeader.data_size");
WIRE_STATIC_CHECK(offsetof(BleCharacteristicDataHeader, frame_type) == 4, "BleCharacteristicDataHeader.frame_type");
WIRE_STATIC_CHECK(offsetof(BleCharacteristicDataHeader, seq_num) == 5, "BleCharacteristicDataHeader.seq_num");

typedef struct __attribute__((packed)) BleCharacteristicData {
  BleCharacteristicDataHeader header;
  uint8_t data[];
} BleCharacteristicData;

typedef struct __attribute__((packed)) BleIntercomServiceData {
  uint32_t char_count;
  uint8_t chars_config[];  // char_count BleCharacteristicData, back to back
} BleIntercomServiceData;

WIRE_STATIC_CHECK(sizeof(BleIntercomServiceData) == BleServiceDataHeaderSize, "BleIntercomServiceData size");

// Characteristic counts of the five services, by BleServiceIndex.
static inline uint16_t ble_service_char_count(uint16_t service_index) {
  static const uint8_t counts[BleServiceIndexCount] = {BleDeviceInfoCharCount, BleBatteryCharCount,
                                                       BleNordicUartCharCount, BleHm10UartCharCount,
                                                       BleDeviceEventsCharCount};
  return service_index < BleServiceIndexCount ? counts[service_index] : 0;
}

// --- Checks --------------------------------------------------------------------------------------

// What is wrong with a received frame, if anything. A frame that passes has a consistent size,
// a known source and frame type, and a command within its kind's range; a service frame names
// one of the five services. Whether the command is one the receiver serves is the receiver's.
typedef enum {
  BleFrameCheckOk = 0,
  BleFrameCheckTooShort = 1,        // less than the header
  BleFrameCheckTooLong = 2,         // more than 1004 bytes
  BleFrameCheckSizeMismatch = 3,    // `data_size` is not what follows the header
  BleFrameCheckUnknownSource = 4,
  BleFrameCheckUnknownFrameType = 5,
  BleFrameCheckUnknownCommand = 6,  // 0, or at or above the kind's count
  BleFrameCheckUnknownService = 7,  // service frame with `service_index` 5 or more
} BleFrameCheck;

static inline BleFrameCheck ble_frame_check(const uint8_t* data, size_t size) {
  if (size < BleIntercomFrameHeaderSize) return BleFrameCheckTooShort;
  if (size > BleIntercomFrameSizeMax) return BleFrameCheckTooLong;
  BleIntercomFrameHeader header;
  memcpy(&header, data, sizeof header);
  if (header.data_size != size - BleIntercomFrameHeaderSize) return BleFrameCheckSizeMismatch;
  if (header.frame_type != BleIntercomFrameTypeRequest && header.frame_type != BleIntercomFrameTypeResponse) {
    return BleFrameCheckUnknownFrameType;
  }
  if (header.source == BleIntercomFrameSourceSystem) {
    return header.command != BleCommandUnknown && header.command < BleCommandCount ? BleFrameCheckOk
                                                                                   : BleFrameCheckUnknownCommand;
  }
  if (header.source != BleIntercomFrameSourceService) return BleFrameCheckUnknownSource;
  if (header.command == BleServiceCommandUnknown || header.command >= BleServiceCommandCount) {
    return BleFrameCheckUnknownCommand;
  }
  return header.service_index < BleServiceIndexCount ? BleFrameCheckOk : BleFrameCheckUnknownService;
}

static inline const char* ble_frame_check_text(BleFrameCheck check) {
  switch (check) {
    case BleFrameCheckOk:
      return "ok";
    case BleFrameCheckTooShort:
      return "shorter than the header";
    case BleFrameCheckTooLong:
      return "longer than 1004 bytes";
    case BleFrameCheckSizeMismatch:
      return "data size does not match the frame";
    case BleFrameCheckUnknownSource:
      return "unknown source";
    case BleFrameCheckUnknownFrameType:
      return "unknown frame type";
    case BleFrameCheckUnknownCommand:
      return "unknown command";
    case BleFrameCheckUnknownService:
      return "unknown service";
  }
  return "unknown problem";
}

// What is wrong with a value pack of `size` bytes for a service of `char_count`
// characteristics, if anything. A pack that passes has every entry inside the `size` bytes, an
// index below `char_count`, a frame type of Request or Response, and a Request value of 1 to 255
// bytes; bytes after the last entry are allowed (packs are padded). Capacities of the
// characteristics are the receiver's to check.
typedef enum {
  BleServiceDataCheckOk = 0,
  BleServiceDataCheckTooShort = 1,       // no room for the entry count
  BleServiceDataCheckEntryOverrun = 2,   // an entry or its value runs past the end
  BleServiceDataCheckIndexOutOfRange = 3,
  BleServiceDataCheckBadFrameType = 4,
  BleServiceDataCheckBadValueSize = 5,   // a Request with 0 or more than 255 value bytes
} BleServiceDataCheck;

// Calls `visit` (when not null) with each entry's header and its value's offset within the pack
// once the whole pack passed; stops early when `visit` returns false.
typedef bool (*BleServiceDataVisit)(const BleCharacteristicDataHeader* entry, size_t value_offset, void* context);

static inline BleServiceDataCheck ble_service_data_walk(const uint8_t* data, size_t size, uint16_t char_count,
                                                        BleServiceDataVisit visit, void* context) {
  if (size < BleServiceDataHeaderSize) return BleServiceDataCheckTooShort;
  uint32_t count;
  memcpy(&count, data, sizeof count);
  for (int pass = 0; pass < 2; ++pass) {
    size_t offset = BleServiceDataHeaderSize;
    for (uint32_t i = 0; i < count; ++i) {
      if (size - offset < BleCharacteristicDataHeaderSize) return BleServiceDataCheckEntryOverrun;
      BleCharacteristicDataHeader entry;
      memcpy(&entry, data + offset, sizeof entry);
      const size_t value_offset = offset + BleCharacteristicDataHeaderSize;
      if (size - value_offset < entry.data_size) return BleServiceDataCheckEntryOverrun;
      if (pass == 0) {
        if (entry.index >= char_count) return BleServiceDataCheckIndexOutOfRange;
        if (entry.frame_type == BleIntercomFrameTypeRequest) {
          if (entry.data_size == 0 || entry.data_size > BleCharacteristicValueSizeMax) {
            return BleServiceDataCheckBadValueSize;
          }
        } else if (entry.frame_type != BleIntercomFrameTypeResponse) {
          return BleServiceDataCheckBadFrameType;
        }
      } else if (visit != NULL && !visit(&entry, value_offset, context)) {
        break;
      }
      offset = value_offset + entry.data_size;
    }
    if (visit == NULL) break;
  }
  return BleServiceDataCheckOk;
}

static inline BleServiceDataCheck ble_service_data_check(const uint8_t* data, size_t size, uint16_t char_count) {
  return ble_service_data_walk(data, size, char_count, NULL, NULL);
}

static inline const char* ble_service_data_check_text(BleServiceDataCheck check) {
  switch (check) {
    case BleServiceDataCheckOk:
      return "ok";
    case BleServiceDataCheckTooShort:
      return "no entry count";
    case BleServiceDataCheckEntryOverrun:
      return "an entry runs past the pack";
    case BleServiceDataCheckIndexOutOfRange:
      return "characteristic index out of range";
    case BleServiceDataCheckBadFrameType:
      return "entry frame type neither request nor response";
    case BleServiceDataCheckBadValueSize:
      return "request value of 0 or more than 255 bytes";
  }
  return "unknown problem";
}

#ifdef __cplusplus
}
#endif

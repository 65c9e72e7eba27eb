// Channel CryptoBackup (6): the host backs up, restores and wipes the key storage area of the
// network processor's common flash (20 KiB at common-flash address 0), block by block.
//
// Both directions use one message of exactly 524 bytes, little-endian:
//
//   offset 0    cmd        CryptoBackupCmd
//   offset 4    address    common-flash address of a Write
//   offset 8    data_size  valid bytes in data, 0..512
//   offset 12   data       512 bytes
//
// The host sends one command and waits for its answers before the next:
//   Read          Ask, then 40 messages cmd Read, data_size 512, address 0, one per 512-byte block
//                 in address order, 10 ms apart (fewer when the flash cannot be read)
//   Write         Ask, or Nack when the flash refused the write
//   NwpInit/Deinit  Ask
//   UserDataWipe  Ask, or Nack when the erase failed
//   any other cmd Error (cmd 0xFFFFFFFF, data_size 0)
// A message the format does not allow (see crypto_backup_event_check) is answered with Nack.
// Fields an answer does not use are 0. Plain C, like every wire header.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "wire/wire_static_check.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  CryptoBackupCmdRead = 0,
  CryptoBackupCmdWrite = 1,
  CryptoBackupCmdNwpInit = 2,
  CryptoBackupCmdNwpDeinit = 3,
  CryptoBackupCmdUserDataWipe = 4,
  CryptoBackupCmdAsk = 5,  // acknowledgement
  CryptoBackupCmdNack = 6,
  CryptoBackupCmdMax = 7,
  CryptoBackupCmdError = 0xFFFFFFFF,
} CryptoBackupCmd;

enum {
  CryptoBackupEventSize = 524,
  CryptoBackupHeaderSize = 12,  // cmd, address, data_size
  CryptoBackupDataSizeMax = 512,
  CryptoBackupAreaSize = 0x5000,  // both key-storage partitions
  CryptoBackupBlockSize = 512,
  CryptoBackupBlockCount = CryptoBackupAreaSize / CryptoBackupBlockSize,  // 40
  CryptoBackupBlockIntervalMs = 10,
};

typedef struct __attribute__((packed)) CryptoBackupEvent {
  uint32_t cmd;  // CryptoBackupCmd; 32 bits on the wire whatever the enum's size
  uint32_t address;
  uint32_t data_size;
  uint8_t data[CryptoBackupDataSizeMax];
} CryptoBackupEvent;

WIRE_STATIC_CHECK(sizeof(CryptoBackupEvent) == CryptoBackupEventSize, "CryptoBackupEvent size");
WIRE_STATIC_CHECK(offsetof(CryptoBackupEvent, cmd) == 0, "CryptoBackupEvent.cmd");
WIRE_STATIC_CHECK(offsetof(CryptoBackupEvent, address) == 4, "CryptoBackupEvent.address");
WIRE_STATIC_CHECK(offsetof(CryptoBackupEvent, data_size) == 8, "CryptoBackupEvent.data_size");
WIRE_STATIC_CHECK(offsetof(CryptoBackupEvent, data) == CryptoBackupHeaderSize, "CryptoBackupEvent.data");
WIRE_STATIC_CHECK(CryptoBackupBlockCount == 40, "CryptoBackup block count");

// What is wrong with a received message, if anything.
typedef enum {
  CryptoBackupEventCheckOk = 0,
  CryptoBackupEventCheckTooShort = 1,        // not even the 12-byte header
  CryptoBackupEventCheckWrongSize = 2,       // not exactly 524 bytes
  CryptoBackupEventCheckDataSizeTooLarge = 3,  // data_size above 512
  CryptoBackupEventCheckWriteOutsideArea = 4,  // a Write not wholly inside 0x0000..0x4FFF
} CryptoBackupEventCheck;

// Checks a received message of `size` bytes (`data` may be null only when `size` is 0). Only a
// message that passes may be read as an event; its data_size then fits data, and a Write's
// range lies inside the key-storage area. The command itself is not judged: an unknown one has
// an answer of its own.
static inline CryptoBackupEventCheck crypto_backup_event_check(const uint8_t* data, size_t size) {
  if (size < CryptoBackupHeaderSize) return CryptoBackupEventCheckTooShort;
  if (size != CryptoBackupEventSize) return CryptoBackupEventCheckWrongSize;
  uint32_t cmd;
  uint32_t address;
  uint32_t data_size;
  memcpy(&cmd, data + offsetof(CryptoBackupEvent, cmd), sizeof cmd);
  memcpy(&address, data + offsetof(CryptoBackupEvent, address), sizeof address);
  memcpy(&data_size, data + offsetof(CryptoBackupEvent, data_size), sizeof data_size);
  if (data_size > CryptoBackupDataSizeMax) return CryptoBackupEventCheckDataSizeTooLarge;
  // Written so that nothing overflows: data_size is at most 512 here.
  if (cmd == CryptoBackupCmdWrite &&
      (address >= CryptoBackupAreaSize || data_size > CryptoBackupAreaSize - address)) {
    return CryptoBackupEventCheckWriteOutsideArea;
  }
  return CryptoBackupEventCheckOk;
}

// A name for log lines and error texts.
static inline const char* crypto_backup_event_check_text(CryptoBackupEventCheck check) {
  switch (check) {
    case CryptoBackupEventCheckOk:
      return "ok";
    case CryptoBackupEventCheckTooShort:
      return "shorter than its 12-byte header";
    case CryptoBackupEventCheckWrongSize:
      return "size is not 524 bytes";
    case CryptoBackupEventCheckDataSizeTooLarge:
      return "data_size above 512";
    case CryptoBackupEventCheckWriteOutsideArea:
      return "write outside the key storage area";
  }
  return "unknown problem";
}

// A zero-filled event with `cmd`.
static inline void crypto_backup_event_init(CryptoBackupEvent* event, uint32_t cmd) {
  memset(event, 0, sizeof *event);
  event->cmd = cmd;
}

#ifdef __cplusplus
}
#endif

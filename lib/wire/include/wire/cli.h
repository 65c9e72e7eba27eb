// Channel Cli (4): the shell connection between the host and the co-processor's command line.
//
// Every message is one intercom message of its own (never split over frames, never merged with
// another): a status byte, then 0..63 payload bytes. The status byte carries the message type in
// bits 7-6 and the payload length in bits 5-0, and the message's size must be exactly 1 + that
// length.
//
//   Spawn       0x00         host -> device   open a shell; no payload, nothing acknowledges it:
//                                             the shell's first output (the message of the day)
//                                             shows that it runs
//   Disconnect  0x40         both             end the connection; no payload
//   Data        0x80 + n     both             n terminal bytes: 1..63 from the device, 0..63 from
//                                             the host
//
// Type 3 does not exist. Plain C, like every wire header: the host tool includes it too.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "wire/wire_static_check.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  CliIntercomMessageTypeSpawn = 0,
  CliIntercomMessageTypeDisconnect = 1,
  CliIntercomMessageTypeData = 2,
  CliIntercomMessageTypeMAX = 3,  // not a valid type
} CliIntercomMessageType;

enum {
  CliIntercomMessageHeaderSize = 1,
  CliIntercomMessagePayloadMax = 63,
  CliIntercomMessageSizeMax = CliIntercomMessageHeaderSize + CliIntercomMessagePayloadMax,
  CliIntercomStatusTypeShift = 6,
  CliIntercomStatusLengthMask = 0x3F,
};

// The largest message; a received one is `size` bytes of it, however long the buffer is.
typedef struct __attribute__((packed)) CliIntercomMessage {
  uint8_t status;                                 // type << 6 | payload length
  uint8_t payload[CliIntercomMessagePayloadMax];  // only the first `length` bytes are sent
} CliIntercomMessage;

WIRE_STATIC_CHECK(sizeof(CliIntercomMessage) == CliIntercomMessageSizeMax,
                           "CliIntercomMessage size");
WIRE_STATIC_CHECK(offsetof(CliIntercomMessage, status) == 0, "CliIntercomMessage.status");
WIRE_STATIC_CHECK(offsetof(CliIntercomMessage, payload) == CliIntercomMessageHeaderSize,
                           "CliIntercomMessage.payload");

// The status byte of a message of `type` with `length` payload bytes. Both are cut to their
// bits: callers pass a type below CliIntercomMessageTypeMAX and a length of at most 63.
static inline uint8_t cli_intercom_status_pack(CliIntercomMessageType type, size_t length) {
  return (uint8_t)((((unsigned)type & 0x3u) << CliIntercomStatusTypeShift) |
                   (length & CliIntercomStatusLengthMask));
}

// The type bits of a status byte, 0..3 (3 is invalid, hence a plain number).
static inline uint8_t cli_intercom_status_type(uint8_t status) {
  return (uint8_t)(status >> CliIntercomStatusTypeShift);
}

// The payload length of a status byte, 0..63.
static inline uint8_t cli_intercom_status_length(uint8_t status) {
  return (uint8_t)(status & CliIntercomStatusLengthMask);
}

// What is wrong with a received message, if anything.
typedef enum {
  CliIntercomMessageCheckOk = 0,
  CliIntercomMessageCheckEmpty = 1,           // no status byte at all
  CliIntercomMessageCheckSizeMismatch = 2,    // size is not 1 + the status byte's length
  CliIntercomMessageCheckInvalidType = 3,     // type 3
  CliIntercomMessageCheckUnexpectedPayload = 4,  // a Spawn or Disconnect with a length
} CliIntercomMessageCheck;

// Checks a received message of `size` bytes (`data` may be null only when `size` is 0). Only a
// message that passes may be taken apart with the helpers above.
static inline CliIntercomMessageCheck cli_intercom_message_check(const uint8_t* data,
                                                                 size_t size) {
  if (size < CliIntercomMessageHeaderSize) return CliIntercomMessageCheckEmpty;
  const uint8_t type = cli_intercom_status_type(data[0]);
  const uint8_t length = cli_intercom_status_length(data[0]);
  if (size != (size_t)CliIntercomMessageHeaderSize + length) {
    return CliIntercomMessageCheckSizeMismatch;
  }
  if (type >= CliIntercomMessageTypeMAX) return CliIntercomMessageCheckInvalidType;
  if (type != CliIntercomMessageTypeData && length != 0) {
    return CliIntercomMessageCheckUnexpectedPayload;
  }
  return CliIntercomMessageCheckOk;
}

// A name for log lines and error texts.
static inline const char* cli_intercom_message_check_text(CliIntercomMessageCheck check) {
  switch (check) {
    case CliIntercomMessageCheckOk:
      return "ok";
    case CliIntercomMessageCheckEmpty:
      return "empty message";
    case CliIntercomMessageCheckSizeMismatch:
      return "size does not match the length";
    case CliIntercomMessageCheckInvalidType:
      return "invalid type";
    case CliIntercomMessageCheckUnexpectedPayload:
      return "control message with a payload";
  }
  return "unknown problem";
}

#ifdef __cplusplus
}
#endif

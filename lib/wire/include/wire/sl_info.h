// Channel SlInfo (9): the device tells the host what it is, once after the link came up.
//
// Device -> host only: the device information report, one property per message, exactly 259
// bytes, in the report's order:
//
//   offset 0    key       NUL-terminated text, at most 128 characters (longer keys are cut)
//   offset 129  value     NUL-terminated text, at most 128 characters (longer values are cut)
//   offset 258  is_last   1 on the report's last property, else 0
//
// Bytes after a terminator carry no meaning (the device sends zeros). Plain C, like every wire
// header: the host tool includes it too.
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
  SlInfoTextSize = 129,  // a key or a value with its terminator
  SlInfoTextMax = 128,   // characters of a key or a value
  SlInfoIntercomFrameSize = 259,
};

typedef struct __attribute__((packed)) SlInfoIntercomFrame {
  char key[SlInfoTextSize];
  char value[SlInfoTextSize];
  uint8_t is_last;  // 0 or 1; a byte because the wire may carry anything
} SlInfoIntercomFrame;

WIRE_STATIC_CHECK(sizeof(SlInfoIntercomFrame) == SlInfoIntercomFrameSize, "SlInfoIntercomFrame size");
WIRE_STATIC_CHECK(offsetof(SlInfoIntercomFrame, key) == 0, "SlInfoIntercomFrame.key");
WIRE_STATIC_CHECK(offsetof(SlInfoIntercomFrame, value) == 129, "SlInfoIntercomFrame.value");
WIRE_STATIC_CHECK(offsetof(SlInfoIntercomFrame, is_last) == 258, "SlInfoIntercomFrame.is_last");

// Fills `frame` with one property: `key` and `value` (not null) cut to 128 characters, every
// byte after a terminator zero.
static inline void sl_info_frame_set(SlInfoIntercomFrame* frame, const char* key, const char* value,
                                     bool is_last) {
  memset(frame, 0, sizeof *frame);
  size_t n = 0;
  while (n < SlInfoTextMax && key[n] != '\0') ++n;
  memcpy(frame->key, key, n);
  n = 0;
  while (n < SlInfoTextMax && value[n] != '\0') ++n;
  memcpy(frame->value, value, n);
  frame->is_last = is_last ? 1 : 0;
}

// What is wrong with a received message, if anything.
typedef enum {
  SlInfoFrameCheckOk = 0,
  SlInfoFrameCheckWrongSize = 1,          // not exactly 259 bytes
  SlInfoFrameCheckEmptyKey = 2,           // a property always has a name
  SlInfoFrameCheckKeyUnterminated = 3,    // no NUL within the key's 129 bytes
  SlInfoFrameCheckValueUnterminated = 4,  // no NUL within the value's 129 bytes
  SlInfoFrameCheckBadLast = 5,            // is_last neither 0 nor 1
} SlInfoFrameCheck;

// Checks a received message of `size` bytes (`data` may be null only when `size` is 0). Only a
// message that passes may be read as a frame; its key and value are then terminated texts.
static inline SlInfoFrameCheck sl_info_frame_check(const uint8_t* data, size_t size) {
  if (size != SlInfoIntercomFrameSize) return SlInfoFrameCheckWrongSize;
  if (data[0] == 0) return SlInfoFrameCheckEmptyKey;
  if (memchr(data, 0, SlInfoTextSize) == NULL) return SlInfoFrameCheckKeyUnterminated;
  if (memchr(data + SlInfoTextSize, 0, SlInfoTextSize) == NULL) return SlInfoFrameCheckValueUnterminated;
  if (data[2 * SlInfoTextSize] > 1) return SlInfoFrameCheckBadLast;
  return SlInfoFrameCheckOk;
}

// A name for log lines and error texts.
static inline const char* sl_info_frame_check_text(SlInfoFrameCheck check) {
  switch (check) {
    case SlInfoFrameCheckOk:
      return "ok";
    case SlInfoFrameCheckWrongSize:
      return "size is not 259 bytes";
    case SlInfoFrameCheckEmptyKey:
      return "empty key";
    case SlInfoFrameCheckKeyUnterminated:
      return "key without terminator";
    case SlInfoFrameCheckValueUnterminated:
      return "value without terminator";
    case SlInfoFrameCheckBadLast:
      return "is_last neither 0 nor 1";
  }
  return "unknown problem";
}

#ifdef __cplusplus
}
#endif

// The intercom's unit on the wire: one fixed 1024-byte frame, its CRC-16 check, the channel
// numbers and the meta channel's payload. Included by the firmware and by the host side, so it
// stays plain C-compatible: fixed-width fields, packed, little-endian (both ends are).
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define INTERCOM_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define INTERCOM_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

// Service channels 0..10, then the intercom's own meta channel.
typedef enum {
  IntercomChannelIdInput = 0,
  IntercomChannelIdWifiControl = 1,
  IntercomChannelIdWifiData = 2,
  IntercomChannelIdStatusLights = 3,
  IntercomChannelIdCli = 4,
  IntercomChannelIdBle = 5,
  IntercomChannelIdCryptoBackup = 6,
  IntercomChannelIdTlsCrypto = 7,
  IntercomChannelIdMatter = 8,
  IntercomChannelIdSlInfo = 9,
  IntercomChannelIdDebug = 10,
  IntercomChannelIdMax = 11,  // the meta channel
} IntercomChannelId;

enum {
  IntercomFrameSize = 1024,
  IntercomFrameHeaderSize = 3,  // channel_id and data_size
  IntercomFrameDataSizeMax = 1019,
};

typedef struct __attribute__((packed)) IntercomFrame {
  uint8_t channel_id;                      // IntercomChannelId; 11 is the meta channel
  uint16_t data_size;                      // meaningful bytes of data, 0..1019
  uint8_t data[IntercomFrameDataSizeMax];  // bytes past data_size carry no meaning
  uint16_t check;                          // intercom_crc16 over bytes 0 .. 2 + data_size
} IntercomFrame;

INTERCOM_STATIC_ASSERT(sizeof(IntercomFrame) == IntercomFrameSize, "IntercomFrame size");
INTERCOM_STATIC_ASSERT(offsetof(IntercomFrame, channel_id) == 0, "IntercomFrame.channel_id");
INTERCOM_STATIC_ASSERT(offsetof(IntercomFrame, data_size) == 1, "IntercomFrame.data_size");
INTERCOM_STATIC_ASSERT(offsetof(IntercomFrame, data) == IntercomFrameHeaderSize,
                       "IntercomFrame.data");
INTERCOM_STATIC_ASSERT(offsetof(IntercomFrame, check) == 1022, "IntercomFrame.check");

typedef enum {
  IntercomMetaFrameTypeChannelReady = 0,
  IntercomMetaFrameTypeHeartbeat = 1,
  IntercomMetaFrameTypeMax = 2,  // not a valid type
} IntercomMetaFrameType;

// Payload of every frame on the meta channel; such a frame has data_size exactly 2.
typedef struct __attribute__((packed)) IntercomMetaFrame {
  uint8_t type;  // IntercomMetaFrameType; kept as a byte because the wire may carry anything
  struct __attribute__((packed)) {
    uint8_t channel_id;  // the channel the sender opened; 0 in a heartbeat
  } channel_ready;
} IntercomMetaFrame;

INTERCOM_STATIC_ASSERT(sizeof(IntercomMetaFrame) == 2, "IntercomMetaFrame size");
INTERCOM_STATIC_ASSERT(offsetof(IntercomMetaFrame, type) == 0, "IntercomMetaFrame.type");
INTERCOM_STATIC_ASSERT(offsetof(IntercomMetaFrame, channel_ready) == 1,
                       "IntercomMetaFrame.channel_ready");

// CRC-16, polynomial 0x0007, most significant bit first, no reflection, no final XOR. Continues
// from `crc` (0 to start), so a check may be computed piecewise.
static inline uint16_t intercom_crc16(uint16_t crc, const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    const uint16_t a = (uint16_t)(data[i] ^ (crc >> 8));
    crc = (uint16_t)((crc << 8) ^ a ^ (a << 1) ^ (a << 2));
  }
  return crc;
}

// The check a frame must carry: over channel_id, data_size and the first data_size bytes of data.
// A data_size above 1019 makes the frame invalid whatever its check; it is clamped here only so
// that the computation never reads past the frame.
static inline uint16_t intercom_frame_compute_check(const IntercomFrame* frame) {
  size_t size = frame->data_size;
  if (size > IntercomFrameDataSizeMax) size = IntercomFrameDataSizeMax;
  return intercom_crc16(0, (const uint8_t*)frame, IntercomFrameHeaderSize + size);
}

// True when data_size is within bounds and the stored check matches.
static inline bool intercom_frame_is_valid(const IntercomFrame* frame) {
  return frame->data_size <= IntercomFrameDataSizeMax &&
         frame->check == intercom_frame_compute_check(frame);
}

#undef INTERCOM_STATIC_ASSERT

#ifdef __cplusplus
}
#endif

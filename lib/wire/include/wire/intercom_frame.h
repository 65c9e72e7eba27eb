// The intercom's unit on the wire: one fixed 1024-byte frame, its CRC-16 check, the channel
// numbers and the meta channel's payload. Included by the firmware and by the host side, so it
// stays plain C-compatible: fixed-width fields, packed, little-endian (both ends are).
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "wire/wire_static_check.h"

#ifdef __cplusplus
extern "C" {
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

// The name of service channel `channel_id` in log lines and traces; null above 10.
static inline const char* intercom_channel_name(uint8_t channel_id) {
  switch (channel_id) {
    case IntercomChannelIdInput:
      return "Input";
    case IntercomChannelIdWifiControl:
      return "Wifi";
    case IntercomChannelIdWifiData:
      return "WifiData";
    case IntercomChannelIdStatusLights:
      return "StatusLights";
    case IntercomChannelIdCli:
      return "Cli";
    case IntercomChannelIdBle:
      return "Ble";
    case IntercomChannelIdCryptoBackup:
      return "CryptoBackup";
    case IntercomChannelIdTlsCrypto:
      return "TlsCrypto";
    case IntercomChannelIdMatter:
      return "Matter";
    case IntercomChannelIdSlInfo:
      return "SlInfo";
    case IntercomChannelIdDebug:
      return "Debug";
    default:
      return NULL;
  }
}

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

WIRE_STATIC_CHECK(sizeof(IntercomFrame) == IntercomFrameSize, "IntercomFrame size");
WIRE_STATIC_CHECK(offsetof(IntercomFrame, channel_id) == 0, "IntercomFrame.channel_id");
WIRE_STATIC_CHECK(offsetof(IntercomFrame, data_size) == 1, "IntercomFrame.data_size");
WIRE_STATIC_CHECK(offsetof(IntercomFrame, data) == IntercomFrameHeaderSize,
                       "IntercomFrame.data");
WIRE_STATIC_CHECK(offsetof(IntercomFrame, check) == 1022, "IntercomFrame.check");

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

WIRE_STATIC_CHECK(sizeof(IntercomMetaFrame) == 2, "IntercomMetaFrame size");
WIRE_STATIC_CHECK(offsetof(IntercomMetaFrame, type) == 0, "IntercomMetaFrame.type");
WIRE_STATIC_CHECK(offsetof(IntercomMetaFrame, channel_ready) == 1,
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

// True when data_size is within bounds and the stored check matches (the frame arrived intact;
// whether its content is allowed is intercom_frame_check's question).
static inline bool intercom_frame_is_valid(const IntercomFrame* frame) {
  return frame->data_size <= IntercomFrameDataSizeMax &&
         frame->check == intercom_frame_compute_check(frame);
}

// The verdict on a received frame: accepted, or the first reason to refuse it. Both ends refuse
// the same frames; on the device a refused frame ends the link.
typedef enum {
  IntercomFrameCheckAccepted = 0,
  IntercomFrameCheckSizeTooLarge = 1,      // data_size above 1019
  IntercomFrameCheckWrongCheck = 2,        // the stored check does not match
  IntercomFrameCheckNoSuchChannel = 3,     // channel_id above the meta channel
  IntercomFrameCheckMetaSize = 4,          // a meta frame whose data_size is not 2
  IntercomFrameCheckMetaType = 5,          // a meta frame of an unknown type
  IntercomFrameCheckMetaChannel = 6,       // a ChannelReady for a channel above 10
} IntercomFrameCheck;

// Checks a received frame: integrity first (size, check), then what a conforming other side
// never sends (a channel above 11, a meta frame not of 2 bytes, an unknown meta type, a
// ChannelReady for a channel that does not exist). An accepted frame may be read up to
// data_size, and an accepted meta frame taken as an IntercomMetaFrame.
static inline IntercomFrameCheck intercom_frame_check(const IntercomFrame* frame) {
  if (frame->data_size > IntercomFrameDataSizeMax) return IntercomFrameCheckSizeTooLarge;
  if (frame->check != intercom_frame_compute_check(frame)) return IntercomFrameCheckWrongCheck;
  if (frame->channel_id < IntercomChannelIdMax) return IntercomFrameCheckAccepted;
  if (frame->channel_id > IntercomChannelIdMax) return IntercomFrameCheckNoSuchChannel;
  if (frame->data_size != sizeof(IntercomMetaFrame)) return IntercomFrameCheckMetaSize;
  const uint8_t type = frame->data[offsetof(IntercomMetaFrame, type)];
  const uint8_t announced = frame->data[offsetof(IntercomMetaFrame, channel_ready)];
  if (type >= IntercomMetaFrameTypeMax) return IntercomFrameCheckMetaType;
  if (type == IntercomMetaFrameTypeChannelReady && announced >= IntercomChannelIdMax) {
    return IntercomFrameCheckMetaChannel;
  }
  return IntercomFrameCheckAccepted;
}


#ifdef __cplusplus
}
#endif

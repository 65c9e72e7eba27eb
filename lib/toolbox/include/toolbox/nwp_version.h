// Text form of the network processor's firmware version. Threads only (uses QuorString).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "quor/core/quor_string.h"

#ifdef __cplusplus
extern "C" {
#endif

// As the network processor delivers it.
typedef struct {
  uint8_t major;
  uint8_t minor;
  uint8_t patch;
  uint8_t build;
  uint8_t security;
  uint8_t rom_id;
  uint8_t chip_id;
  uint8_t customer_id;
} SlRpsNwpVersion;

#ifdef __cplusplus
static_assert(sizeof(SlRpsNwpVersion) == 8, "SlRpsNwpVersion is 8 bytes");
static_assert(offsetof(SlRpsNwpVersion, security) == 4, "security at 4");
static_assert(offsetof(SlRpsNwpVersion, customer_id) == 7, "customer_id at 7");
#endif

// Replaces the text of `string` with the version: chip and ROM id in hexadecimal, then major,
// minor, security, patch, customer id and build in decimal; e.g. chip 0x1b, ROM 0x17, version
// 2.14 with patch 5 and build 3 reads "1b17.2.14.0.5.0.3". Neither argument may be null.
void sl_rps_format_nwp_version(QuorString* string, const SlRpsNwpVersion* data);

#ifdef __cplusplus
}
#endif

// The report's two sources, shared by its sources.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "quor/core/quor_string.h"

// The network processor's identity; each text starts as "unknown" and stays so when the
// network processor never answered for it.
typedef struct {
  QuorString* firmware_version;
  QuorString* mac_ble;
  QuorString* mac_wifi;
} QuorHalInfoNwp;

// The settings of the chip's master boot record the report shows.
typedef struct {
  bool valid;  // false: the flash could not be read, every field is meaningless
  bool ta_secure_boot_enable;
  bool ta_anti_roll_back;
  bool ta_digital_signature_validation;
  bool m4_anti_roll_back;
  bool m4_digital_signature_validation;
  uint8_t ta_encrypt_firmware;  // 2 bits
  bool m4_secure_boot_enable;
  bool m4_encrypt_firmware;
  bool disable_ta_jtag;
  bool disable_m4_jtag;
  bool disable_m4_access_frm_tass_sec;
  uint8_t m4_fw_encryption_mode;  // 2 bits
  uint8_t mbr_variant;
} QuorHalInfo917Mbr;

// Allocates the record with "unknown" texts and fills it (see quor_hal_info_get).
QuorHalInfoNwp* quor_hal_info_nwp_alloc(void);
void quor_hal_info_nwp_free(QuorHalInfoNwp* nwp);

// Reads the fields from flash at the boot record's address; `valid` tells whether it could.
void quor_hal_info_read_mbr(QuorHalInfo917Mbr* mbr);

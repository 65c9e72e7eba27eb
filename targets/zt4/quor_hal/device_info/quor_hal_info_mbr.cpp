// The chip's master boot record: only the bytes the report shows are read.
#include <stddef.h>

#include "quor/core/quor_log.h"
#include "quor_hal/quor_hal_flash.h"
#include "quor_hal_info_internal.h"

namespace {

constexpr uint32_t kMbrAddress = 0x081F0000;

// Byte offsets in the record.
enum : uint32_t {
  kTaSecurity = 0x151,
  kSignatures = 0x152,
  kTaEncryption = 0x157,
  kM4Security = 0x159,
  kTaDebug = 0x15F,
  kM4Access = 0x162,
  kM4EncryptionMode = 0x165,
  kVariant = 0x194,
};

bool bit(uint8_t byte, unsigned n) { return (byte >> n) & 1u; }

}  // namespace

// Reads the eight bytes one at a time, with b[i] matching kOffsets[i]. A failed read returns at
// once, so the record is either fully decoded or left zeroed with valid false.
void quor_hal_info_read_mbr(QuorHalInfo917Mbr* mbr) {
  static constexpr uint32_t kOffsets[] = {kTaSecurity, kSignatures, kTaEncryption, kM4Security,
                                          kTaDebug,    kM4Access,   kM4EncryptionMode, kVariant};
  uint8_t b[sizeof kOffsets / sizeof kOffsets[0]] = {};
  *mbr = QuorHalInfo917Mbr{};
  for (size_t i = 0; i < sizeof kOffsets / sizeof kOffsets[0]; ++i) {
    if (!quor_hal_flash_read(kMbrAddress + kOffsets[i], &b[i], 1)) {
      QUOR_LOG_E("QuorHalInfo", "Failed to read the MBR");
      return;
    }
  }
  mbr->valid = true;
  mbr->ta_secure_boot_enable = bit(b[0], 6);
  mbr->ta_anti_roll_back = bit(b[0], 7);
  mbr->ta_digital_signature_validation = bit(b[1], 0);
  mbr->m4_anti_roll_back = bit(b[1], 1);
  mbr->m4_digital_signature_validation = bit(b[1], 2);
  // Bits 1 and 2 of the byte. For example, 0x04 gives 2.
  mbr->ta_encrypt_firmware = (b[2] >> 1) & 3u;
  mbr->m4_secure_boot_enable = bit(b[3], 4);
  mbr->m4_encrypt_firmware = bit(b[3], 5);
  mbr->disable_ta_jtag = bit(b[4], 4);
  mbr->disable_m4_jtag = bit(b[5], 2);
  mbr->disable_m4_access_frm_tass_sec = bit(b[5], 4);
  // Bits 4 and 5 of the byte. For example, 0x10 gives 1.
  mbr->m4_fw_encryption_mode = (b[6] >> 4) & 3u;
  mbr->mbr_variant = b[7];
}

// The chip's master boot record: the world's settings as the bytes the chip's flash holds, in
// the flash region the device reads them from.
#include "chip_mbr.h"

#include "sim/flash.h"

namespace sim::nwp {
namespace {

void set_bit(std::array<uint8_t, kMbrSize>& bytes, size_t offset, unsigned bit, bool value) {
  if (value) bytes[offset] |= static_cast<uint8_t>(1u << bit);
}

}  // namespace

std::array<uint8_t, kMbrSize> mbr_image(const Mbr& mbr) {
  std::array<uint8_t, kMbrSize> bytes{};
  set_bit(bytes, 0x151, 6, mbr.ta_secure_boot_enable);
  set_bit(bytes, 0x151, 7, mbr.ta_anti_roll_back);
  set_bit(bytes, 0x152, 0, mbr.ta_digital_signature_validation);
  set_bit(bytes, 0x152, 1, mbr.m4_anti_roll_back);
  set_bit(bytes, 0x152, 2, mbr.m4_digital_signature_validation);
  bytes[0x157] |= static_cast<uint8_t>((mbr.ta_encrypt_firmware & 3u) << 1);
  set_bit(bytes, 0x159, 4, mbr.m4_secure_boot_enable);
  set_bit(bytes, 0x159, 5, mbr.m4_encrypt_firmware);
  set_bit(bytes, 0x15F, 4, mbr.disable_ta_jtag);
  set_bit(bytes, 0x162, 2, mbr.disable_m4_jtag);
  set_bit(bytes, 0x162, 4, mbr.disable_m4_access_frm_tass_sec);
  bytes[0x165] |= static_cast<uint8_t>((mbr.m4_fw_encryption_mode & 3u) << 4);
  bytes[0x194] = mbr.mbr_variant;
  return bytes;
}

void install_mbr(const Mbr& mbr) {
  const auto bytes = mbr_image(mbr);
  flash::chip().poke(kMbrAddress, bytes.data(), bytes.size());
}

}  // namespace sim::nwp

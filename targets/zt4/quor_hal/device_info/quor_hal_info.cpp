// The device information report: its rows in their fixed order.
#include "quor_hal/quor_hal_info.h"

#include "quor/core/quor_check.h"
#include "quor_hal_info_internal.h"
#include "version/version.h"

namespace {

const char* boolean(bool value) { return value ? "true" : "false"; }

// A boot-record setting as text: "unknown" when the record could not be read.
const char* setting(const QuorHalInfo917Mbr& mbr, bool value) {
  return mbr.valid ? boolean(value) : "unknown";
}

// Emits the ten firmware rows. With '_' the commit hash and the branch name drop their last word,
// so the first key reads "sl_firmware_commit" instead of "sl.firmware.commit.hash". Every other
// row has the same word count for either separator.
void firmware_rows(PropertyValueContext* ctx, const Version* v) {
  // With '.' the commit and the branch are objects of their own ("...commit.hash").
  if (ctx->sep == '.') {
    property_value_out(ctx, nullptr, 4, "sl", "firmware", "commit", "hash", version_get_githash(v));
  } else {
    property_value_out(ctx, nullptr, 3, "sl", "firmware", "commit", version_get_githash(v));
  }
  property_value_out(ctx, nullptr, 4, "sl", "firmware", "commit", "dirty", boolean(version_get_dirty_flag(v)));
  if (ctx->sep == '.') {
    property_value_out(ctx, nullptr, 4, "sl", "firmware", "branch", "name", version_get_gitbranch(v));
  } else {
    property_value_out(ctx, nullptr, 3, "sl", "firmware", "branch", version_get_gitbranch(v));
  }
  property_value_out(ctx, nullptr, 3, "sl", "firmware", "version", version_get_version(v));
  property_value_out(ctx, nullptr, 3, "sl", "firmware", "builddate", version_get_builddate(v));
  // The target is printed as unsigned decimal text, unlike the other firmware rows, which pass
  // their text as it is.
  property_value_out(ctx, "%u", 3, "sl", "firmware", "target", static_cast<unsigned>(version_get_target(v)));
  uint16_t major = 0;
  uint16_t minor = 0;
  quor_hal_info_get_api_version(&major, &minor);
  property_value_out(ctx, "%u", 4, "sl", "firmware", "api", "major", static_cast<unsigned>(major));
  property_value_out(ctx, "%u", 4, "sl", "firmware", "api", "minor", static_cast<unsigned>(minor));
  property_value_out(ctx, nullptr, 4, "sl", "firmware", "origin", "fork", version_get_firmware_origin(v));
  property_value_out(ctx, nullptr, 4, "sl", "firmware", "origin", "git", version_get_git_origin(v));
}

// Each text is still "unknown" when the network processor never answered that request.
void nwp_rows(PropertyValueContext* ctx, const QuorHalInfoNwp* nwp) {
  property_value_out(ctx, nullptr, 3, "sl", "wifi", "mac", quor_string_get_cstr(nwp->mac_wifi));
  property_value_out(ctx, nullptr, 3, "sl", "ble", "mac", quor_string_get_cstr(nwp->mac_ble));
  property_value_out(ctx, nullptr, 3, "sl", "nwp", "firmware", quor_string_get_cstr(nwp->firmware_version));
}

// Emits the thirteen boot-record rows. ctx->last is set only just before the variant row, so only
// the report's final row is marked last.
void mbr_rows(PropertyValueContext* ctx, const QuorHalInfo917Mbr& mbr) {
  const char* unknown = "unknown";
  property_value_out(ctx, nullptr, 3, "sl", "nwp", "antirollback", setting(mbr, mbr.ta_anti_roll_back));
  property_value_out(ctx, nullptr, 3, "sl", "nwp", "signature", setting(mbr, mbr.ta_digital_signature_validation));
  // The network processor's encryption setting is a 2-bit mode, not a flag, so it is shown by
  // name. For example, 2 reads "xts".
  property_value_out(ctx, nullptr, 3, "sl", "nwp", "encrypt",
                     mbr.valid ? quor_hal_info_get_encryption_mode(mbr.ta_encrypt_firmware) : unknown);
  property_value_out(ctx, nullptr, 3, "sl", "nwp", "secureboot", setting(mbr, mbr.ta_secure_boot_enable));
  property_value_out(ctx, nullptr, 3, "sl", "m4", "antirollback", setting(mbr, mbr.m4_anti_roll_back));
  property_value_out(ctx, nullptr, 3, "sl", "m4", "signature", setting(mbr, mbr.m4_digital_signature_validation));
  property_value_out(ctx, nullptr, 3, "sl", "m4", "encrypt", setting(mbr, mbr.m4_encrypt_firmware));
  property_value_out(ctx, nullptr, 3, "sl", "m4", "secureboot", setting(mbr, mbr.m4_secure_boot_enable));
  property_value_out(ctx, nullptr, 3, "sl", "m4", "encryptionmode",
                     mbr.valid ? quor_hal_info_get_encryption_mode(mbr.m4_fw_encryption_mode) : unknown);
  // The chip stores what is forbidden; the report says what is allowed.
  property_value_out(ctx, nullptr, 3, "sl", "m4", "accessfromtass",
                     setting(mbr, !mbr.disable_m4_access_frm_tass_sec));
  // Inverted like the row above: disable_m4_jtag set to true reads "false".
  property_value_out(ctx, nullptr, 3, "sl", "m4", "debug", setting(mbr, !mbr.disable_m4_jtag));
  property_value_out(ctx, nullptr, 3, "sl", "nwp", "debug", setting(mbr, !mbr.disable_ta_jtag));
  ctx->last = true;
  if (mbr.valid) {
    // The variant is shown as two lowercase hex digits, so 0x0c reads "0c".
    property_value_out(ctx, "%02x", 3, "sl", "mbr", "variant", static_cast<unsigned>(mbr.mbr_variant));
  } else {
    property_value_out(ctx, nullptr, 3, "sl", "mbr", "variant", unknown);
  }
}

}  // namespace

extern "C" {

// The network processor is queried before version_get is checked. A null version therefore still
// pays the wait and the requests, but calls `out` not at all.
void quor_hal_info_get(PropertyValueCallback out, char sep, void* context) {
  quor_check(out != nullptr);
  QuorHalInfoNwp* nwp = quor_hal_info_nwp_alloc();
  const Version* v = version_get();
  if (v != nullptr) {
    QuorHalInfo917Mbr mbr;
    quor_hal_info_read_mbr(&mbr);
    // The key and value strings are scratch buffers that each row reuses. They are freed once all
    // rows are out, which is why the texts passed to `out` are valid only during the call.
    PropertyValueContext ctx = {quor_string_alloc(), quor_string_alloc(), out, sep, false, context};
    firmware_rows(&ctx, v);
    nwp_rows(&ctx, nwp);
    mbr_rows(&ctx, mbr);
    quor_string_free(ctx.key);
    quor_string_free(ctx.value);
  }
  quor_hal_info_nwp_free(nwp);
}

void quor_hal_info_get_api_version(uint16_t* major, uint16_t* minor) {
  quor_check(major != nullptr && minor != nullptr);
  *major = 0;
  *minor = 0;
}

// The boot record supplies only two bits, so from there 3 is the only value that reaches
// "unknown".
const char* quor_hal_info_get_encryption_mode(uint8_t mode) {
  switch (mode) {
    case 0: return "none";
    case 1: return "ctr";
    case 2: return "xts";
    default: return "unknown";
  }
}

}  // extern "C"

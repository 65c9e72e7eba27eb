/*
 * Turns commissioning parameters into the key-storage records for Matter setup (type 14) and
 * device information (type 15). matter_spake2p_verifier stretches the passcode with
 * PBKDF2-HMAC-SHA256 over the salt into two 40-byte values. It reduces each modulo the P-256 group
 * order to get w0 and w1, then emits w0 followed by the point w1 x G. matter_factory_records
 * checks the remaining fields, packs each value little-endian or as raw text into a numbered
 * record, and fails as a whole on the first bad input. Curve and Mpi wrap mbedTLS objects so that
 * they are freed on every return path.
 */
#include "matter_factory_data.h"

#include <mbedtls/bignum.h>
#include <mbedtls/ecp.h>
#include <mbedtls/md.h>
#include <mbedtls/pkcs5.h>

#include <cstdio>
#include <memory>

namespace talovar::host_tool {

namespace {

using BytesResult = host::Result<std::vector<std::uint8_t>>;
using RecordsResult = host::Result<std::vector<MatterRecord>>;

// Record types as read by the device's providers; the ids within each type come from the list in
// matter_factory_records.
constexpr unsigned kTypeSetup = 14;
constexpr unsigned kTypeDeviceInfo = 15;
// Each of w0s and w1s: the curve's 32 bytes and 8 more, so that the reduction modulo the order
// is close to uniform.
constexpr size_t kWsLength = 40;

// Low byte first, truncated to size bytes: le(3840, 2) gives {0x00, 0x0F}.
std::vector<std::uint8_t> le(std::uint64_t value, size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  return bytes;
}

// The raw characters with no terminator; the record's length carries the size.
std::vector<std::uint8_t> text(const std::string& s) { return {s.begin(), s.end()}; }

// The passcodes the Matter rules forbid: 0, above 99999998, repeated digits, the two sequences.
bool valid_passcode(std::uint32_t passcode) {
  if (passcode == 0 || passcode > 99999998) return false;
  if (passcode == 12345678 || passcode == 87654321) return false;
  for (std::uint32_t d = 1; d <= 9; ++d) {
    // Rejects 11111111, 22222222, up to 99999999 (the last is already above the limit).
    if (passcode == d * 11111111) return false;
  }
  return true;
}

// Loads P-256, whose order N and generator G are used for reducing w0s and w1s and for computing
// L.
struct Curve {
  mbedtls_ecp_group group;
  Curve() {
    mbedtls_ecp_group_init(&group);
    mbedtls_ecp_group_load(&group, MBEDTLS_ECP_DP_SECP256R1);
  }
  ~Curve() { mbedtls_ecp_group_free(&group); }
};

struct Mpi {
  mbedtls_mpi v;
  Mpi() { mbedtls_mpi_init(&v); }
  ~Mpi() { mbedtls_mpi_free(&v); }
};

// Deterministic: L is w1 x G, no randomness needed (the blinding source is not used).
int no_random(void*, unsigned char* out, size_t size) {
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<unsigned char>(i * 151 + 7);
  return 0;
}

}  // namespace

// Checks the inputs before any cryptography, so an invalid request never runs PBKDF2.
host::Result<std::vector<std::uint8_t>> matter_spake2p_verifier(std::uint32_t passcode, const std::vector<std::uint8_t>& salt,
                                                                std::uint32_t iterations) {
  if (!valid_passcode(passcode)) return BytesResult::failure("the passcode is not one the Matter rules allow");
  if (salt.size() < 16 || salt.size() > 32) return BytesResult::failure("the salt must be 16 to 32 bytes");
  if (iterations < 1000 || iterations > 100000) return BytesResult::failure("the iterations must be 1000 to 100000");

  // The passcode enters PBKDF2 as its four little-endian bytes, not as decimal text.
  const std::vector<std::uint8_t> pin = le(passcode, 4);
  std::uint8_t ws[2 * kWsLength];
  mbedtls_md_context_t md;
  mbedtls_md_init(&md);
  // The final 1 enables HMAC, which PBKDF2 needs.
  int rc = mbedtls_md_setup(&md, mbedtls_md_info_from_type(MBEDTLS_MD_SHA256), 1);
  if (rc == 0) {
    // 80 bytes: the first 40 become w0s and the next 40 become w1s.
    rc = mbedtls_pkcs5_pbkdf2_hmac(&md, pin.data(), pin.size(), salt.data(), salt.size(), iterations, sizeof ws, ws);
  }
  mbedtls_md_free(&md);
  if (rc != 0) return BytesResult::failure("PBKDF2 failed");

  Curve curve;
  Mpi w0s, w0, w1s, w1;
  mbedtls_ecp_point l;
  mbedtls_ecp_point_init(&l);
  std::vector<std::uint8_t> verifier(97);
  size_t written = 0;
  // mbedTLS reads the bytes as a big-endian integer.
  rc = mbedtls_mpi_read_binary(&w0s.v, ws, kWsLength);
  if (rc == 0) rc = mbedtls_mpi_mod_mpi(&w0.v, &w0s.v, &curve.group.N);
  if (rc == 0) rc = mbedtls_mpi_read_binary(&w1s.v, ws + kWsLength, kWsLength);
  if (rc == 0) rc = mbedtls_mpi_mod_mpi(&w1.v, &w1s.v, &curve.group.N);
  if (rc == 0) rc = mbedtls_ecp_mul(&curve.group, &l, &w1.v, &curve.group.G, no_random, nullptr);
  // Writes w0 big-endian into exactly 32 bytes, left-padded with zeros; it fits because it is
  // below N.
  if (rc == 0) rc = mbedtls_mpi_write_binary(&w0.v, verifier.data(), 32);
  if (rc == 0) {
    // Uncompressed form is 0x04 followed by X and Y, 32 bytes each, so 65; written is checked
    // against this.
    rc = mbedtls_ecp_point_write_binary(&curve.group, &l, MBEDTLS_ECP_PF_UNCOMPRESSED, &written, verifier.data() + 32, 65);
  }
  mbedtls_ecp_point_free(&l);
  if (rc != 0 || written != 65) return BytesResult::failure("the verifier could not be computed");
  return verifier;
}

host::Result<std::vector<MatterRecord>> matter_factory_records(const MatterSetupParameters& p) {
  auto verifier = matter_spake2p_verifier(p.passcode, p.salt, p.iterations);
  if (!verifier) return RecordsResult::failure(verifier.error());
  // 12 bits means at most 0xFFF (4095); the default 3840 fits.
  if (p.discriminator > 0xFFF) return RecordsResult::failure("the discriminator has 12 bits");
  const auto& d = p.manufacturing_date;
  unsigned year = 0, month = 0, day = 0;
  // Needs exactly ten characters and three fields; the month is checked against 1..12 and the day
  // against 1..31 only.
  if (d.size() != 10 || std::sscanf(d.c_str(), "%4u-%2u-%2u", &year, &month, &day) != 3 || month < 1 || month > 12 ||
      day < 1 || day > 31) {
    return RecordsResult::failure("the manufacturing date is YYYY-MM-DD");
  }
  // Year (little-endian), month, day.
  const std::vector<std::uint8_t> date = {static_cast<std::uint8_t>(year), static_cast<std::uint8_t>(year >> 8),
                                          static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day)};
  // The five setup ids and the device-information ids form a fixed layout, and each entry carries
  // a label in `what`.
  std::vector<MatterRecord> records = {
      {kTypeSetup, 0, p.salt, "SPAKE2+ salt"},
      {kTypeSetup, 1, *verifier, "SPAKE2+ verifier"},
      {kTypeSetup, 2, le(p.iterations, 4), "SPAKE2+ iterations"},
      {kTypeSetup, 3, le(p.discriminator, 2), "discriminator"},
      {kTypeSetup, 4, le(p.passcode, 4), "passcode"},
      {kTypeDeviceInfo, 0, le(p.vendor_id, 2), "vendor id"},
      {kTypeDeviceInfo, 1, le(p.product_id, 2), "product id"},
      {kTypeDeviceInfo, 2, text(p.vendor_name), "vendor name"},
      {kTypeDeviceInfo, 3, text(p.product_name), "product name"},
      {kTypeDeviceInfo, 7, text(p.serial_number), "serial number"},
      {kTypeDeviceInfo, 8, date, "manufacturing date"},
  };
  return records;
}

}  // namespace talovar::host_tool

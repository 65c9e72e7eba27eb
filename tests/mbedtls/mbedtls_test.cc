// mbedTLS on both sides of the firmware image in one process: the image's own copy (built from
// Debian's source package with the firmware's configuration, allocating from the firmware heap)
// runs PSA crypto on a firmware thread, while this host code uses the system's libmbedcrypto.
// Each must reach its own copy: the image hides every mbedTLS symbol.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <mbedtls/ecdsa.h>
#include <mbedtls/ecp.h>
#include <mbedtls/sha256.h>
#include <mbedtls/version.h>

#include <array>
#include <string>

#include "firmware_fixture.h"
#include "firmware_mbedtls_check.h"
#include "quor_hal/quor_hal_random.h"

namespace {

constexpr std::string_view kMessage = "abc";
// SHA-256("abc"), from FIPS 180-2.
constexpr std::array<uint8_t, 32> kAbcSha256 = {
    0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40, 0xde, 0x5d, 0xae, 0x22, 0x23,
    0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17, 0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};

FirmwareMbedtlsCheck RunCheckOnFirmwareThread() {
  FirmwareMbedtlsCheck result{};
  talovar_test::Boot<talovar_test::BootStage::HardwareLayer>(
      [&] {
        // mbedTLS draws its entropy from the random generator, which start-up switches on first.
        quor_hal_random_init();
        firmware_mbedtls_check_run(reinterpret_cast<const uint8_t*>(kMessage.data()),
                                   kMessage.size(), &result);
      },
      {.thread_name = "Crypto"});
  talovar_test::RunToEnd();
  return result;
}

// Verifies a raw (r, s) P-256 signature over `hash` with the system's mbedTLS.
int HostVerify(const FirmwareMbedtlsCheck& check, const uint8_t* hash, const uint8_t* signature) {
  mbedtls_ecp_group group;
  mbedtls_ecp_point q;
  mbedtls_mpi r, s;
  mbedtls_ecp_group_init(&group);
  mbedtls_ecp_point_init(&q);
  mbedtls_mpi_init(&r);
  mbedtls_mpi_init(&s);
  int status = mbedtls_ecp_group_load(&group, MBEDTLS_ECP_DP_SECP256R1);
  if (status == 0) status = mbedtls_ecp_point_read_binary(&group, &q, check.public_key, check.public_key_length);
  if (status == 0) status = mbedtls_mpi_read_binary(&r, signature, 32);
  if (status == 0) status = mbedtls_mpi_read_binary(&s, signature + 32, 32);
  if (status == 0) status = mbedtls_ecdsa_verify(&group, hash, 32, &q, &r, &s);
  mbedtls_mpi_free(&s);
  mbedtls_mpi_free(&r);
  mbedtls_ecp_point_free(&q);
  mbedtls_ecp_group_free(&group);
  return status;
}

TEST(MbedtlsInAndOutOfTheImage, FirmwareSignsOnItsOwnHeapAndTheSystemLibraryVerifies) {
  const FirmwareMbedtlsCheck check = RunCheckOnFirmwareThread();
  ASSERT_EQ(check.init_status, 0);
  ASSERT_EQ(check.hash_status, 0);
  ASSERT_EQ(check.generate_status, 0);
  ASSERT_EQ(check.export_status, 0);
  ASSERT_EQ(check.sign_status, 0);
  EXPECT_EQ(check.verify_status, 0);
  EXPECT_EQ(check.destroy_status, 0);
  EXPECT_EQ(std::to_array(check.sha256), kAbcSha256);
  ASSERT_EQ(check.public_key_length, 65u);
  ASSERT_EQ(check.signature_length, 64u);

  // The key lives in the firmware heap, and goes back to it.
  EXPECT_LT(check.heap_free_with_key, check.heap_free_before_key);
  EXPECT_EQ(check.heap_free_after_key, check.heap_free_before_key);

  // The host's mbedTLS, in the same process, computes the same hash and accepts the firmware's
  // signature (and rejects a tampered one).
  std::array<uint8_t, 32> host_hash{};
  ASSERT_EQ(mbedtls_sha256_ret(reinterpret_cast<const unsigned char*>(kMessage.data()),
                               kMessage.size(), host_hash.data(), 0),
            0);
  EXPECT_EQ(host_hash, kAbcSha256);
  EXPECT_EQ(HostVerify(check, host_hash.data(), check.signature), 0);
  std::array<uint8_t, 64> tampered;
  std::copy(std::begin(check.signature), std::end(check.signature), tampered.begin());
  tampered[10] ^= 0x01;
  EXPECT_NE(HostVerify(check, host_hash.data(), tampered.data()), 0);
}

TEST(MbedtlsInAndOutOfTheImage, HostCodeBindsToTheSystemLibrary) {
  // Were the image's copy global, the host's calls could land in it (and allocate from the
  // firmware heap); they must reach the shared system library.
  EXPECT_NE(reinterpret_cast<const void*>(&mbedtls_sha256_ret),
            firmware_mbedtls_check_sha256_address());
#ifndef TALOVAR_HOST_MBEDTLS_STATIC
  Dl_info info{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&mbedtls_sha256_ret), &info), 0);
  ASSERT_NE(info.dli_fname, nullptr);
  EXPECT_NE(std::string(info.dli_fname).find("libmbedcrypto"), std::string::npos) << info.dli_fname;
#endif
  EXPECT_EQ(MBEDTLS_VERSION_MAJOR, 2);
}

}  // namespace

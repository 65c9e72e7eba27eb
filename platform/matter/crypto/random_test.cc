// Random bytes on the device: DRBG_get_bytes from the application core's generator, and key
// pairs drawn from it when no curve-library source is installed.
#include <gtest/gtest.h>

#include <array>

#include "crypto/CHIPCryptoPAL.h"
#include "firmware_fixture.h"
#include "quor_hal/quor_hal_random.h"
#include "tinycrypt/ecc.h"

namespace {

using namespace chip::Crypto;
using talovar_test::Boot;
using talovar_test::BootStage;

// Everything runs inside the booted hardware layer. Results go to statics and are read after
// RunToEnd, because the lambda captures nothing.
TEST(ChipCryptoRandomTest, DrbgFillsFromTheGeneratorAndRefusesEmptyRequests) {
  static std::array<uint8_t, 48> first, second;
  static CHIP_ERROR results[4];
  static bool key_made = false;
  Boot<BootStage::HardwareLayer>([] {
    quor_hal_random_init();
    // Zeroed first, so a buffer that stays all zero would show the generator wrote nothing.
    first.fill(0);
    second.fill(0);
    results[0] = DRBG_get_bytes(first.data(), first.size());
    results[1] = DRBG_get_bytes(second.data(), second.size());
    results[2] = DRBG_get_bytes(nullptr, 4);
    results[3] = DRBG_get_bytes(first.data(), 0);
    // Clearing the curve library's source leaves mbedtls_random only its fallback to
    // DRBG_get_bytes.
    uECC_set_rng(nullptr);
    P256Keypair keypair;
    key_made = keypair.Initialize(ECPKeyTarget::ECDSA) == CHIP_NO_ERROR;
  });
  talovar_test::RunToEnd();
  EXPECT_EQ(results[0], CHIP_NO_ERROR);
  EXPECT_EQ(results[1], CHIP_NO_ERROR);
  EXPECT_EQ(results[2], CHIP_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(results[3], CHIP_ERROR_INVALID_ARGUMENT);
  EXPECT_NE(first, second);
  EXPECT_NE(first, (std::array<uint8_t, 48>{}));
  EXPECT_TRUE(key_made);
}

}  // namespace

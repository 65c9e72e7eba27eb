// Key objects: which types and lengths make a key, what a key holds, and the types' names.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "firmware_test.h"
#include "quor/core/quor_memmgr.h"
#include "quor_hal/quor_hal_crypto.h"

namespace {

// One row of kInitCases: the key type is a plain int so that values outside the enum (16, -1) can
// be listed next to real types, with the byte count passed to init_raw and the status it must
// return.
struct InitCase {
  int type;
  size_t length;
  QuorHalCryptoStatus expected;
};

// Fixed lengths are exact; records and HMAC keys take anything up to 996 bytes.
const InitCase kInitCases[] = {
    {QuorHalCryptoKeyTypeAes128, 16, QuorHalCryptoStatusOk},
    {QuorHalCryptoKeyTypeAes128, 15, QuorHalCryptoStatusInvalidParameter},
    {QuorHalCryptoKeyTypeAes128, 32, QuorHalCryptoStatusInvalidParameter},
    {QuorHalCryptoKeyTypeAes192, 24, QuorHalCryptoStatusOk},
    {QuorHalCryptoKeyTypeAes256, 32, QuorHalCryptoStatusOk},
    {QuorHalCryptoKeyTypeAes256, 24, QuorHalCryptoStatusInvalidParameter},
    {QuorHalCryptoKeyTypeHmacSha1, 0, QuorHalCryptoStatusOk},
    {QuorHalCryptoKeyTypeHmacSha256, 1, QuorHalCryptoStatusOk},
    {QuorHalCryptoKeyTypeHmacSha512, 996, QuorHalCryptoStatusOk},
    {QuorHalCryptoKeyTypeHmacSha384, 997, QuorHalCryptoStatusInvalidParameter},
    {QuorHalCryptoKeyTypeEcdsaPriv224, 28, QuorHalCryptoStatusOk},
    {QuorHalCryptoKeyTypeEcdsaPriv256, 28, QuorHalCryptoStatusInvalidParameter},
    {QuorHalCryptoKeyTypeEcdsaPriv256, 32, QuorHalCryptoStatusOk},
    {QuorHalCryptoKeyTypeEcdsaPub224, 57, QuorHalCryptoStatusOk},
    {QuorHalCryptoKeyTypeEcdsaPub256, 65, QuorHalCryptoStatusOk},
    {QuorHalCryptoKeyTypeEcdsaPub256, 64, QuorHalCryptoStatusInvalidParameter},
    {QuorHalCryptoKeyTypeCsrDerEcdsa256, 300, QuorHalCryptoStatusOk},
    {QuorHalCryptoKeyTypeCrtDerEcdsa256, 996, QuorHalCryptoStatusOk},
    {QuorHalCryptoKeyTypeMatterDeviceInfo, 997, QuorHalCryptoStatusInvalidParameter},
    {16, 4, QuorHalCryptoStatusInvalidParameter},
    {-1, 4, QuorHalCryptoStatusInvalidParameter},
};

// Every row copies from one 997-byte buffer whose bytes are i*7+1 modulo 256; since 7 is odd, a
// copy shifted by any offset below 256 would fail the memcmp below.
TEST(QuorHalCryptoKeyTest, InitRawEnforcesEachTypesLength) {
  std::vector<uint8_t> bytes(997);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  QuorHalCryptoKey* first = nullptr;  // the heap is set up at its first use
  // The warm-up allocation and free happen before heap_before is read, so the comparison at the
  // end counts only the table's own allocations.
  ASSERT_EQ(quor_hal_crypto_key_init_raw(&first, QuorHalCryptoKeyTypeHmacSha1, bytes.data(), 1), QuorHalCryptoStatusOk);
  quor_hal_crypto_key_free(first);
  const size_t heap_before = memmgr_get_free_heap();
  for (const InitCase& c : kInitCases) {
    QuorHalCryptoKey* key = nullptr;
    // The cast is unchecked, which is how 16 and -1 reach init_raw as values outside the named
    // types.
    const auto type = static_cast<QuorHalCryptoKeyType>(c.type);
    ASSERT_EQ(quor_hal_crypto_key_init_raw(&key, type, bytes.data(), c.length), c.expected)
        << "type " << c.type << " length " << c.length;
    // A refused init must leave the out pointer at nullptr, so refused rows have nothing to free.
    if (c.expected != QuorHalCryptoStatusOk) {
      EXPECT_EQ(key, nullptr);
      continue;
    }
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->type, type);
    // Keys made from raw bytes carry no flags, which is why is_wrapped is expected to be false on
    // the next line.
    EXPECT_EQ(key->flags, QuorHalCryptoKeyFlagNone);
    EXPECT_FALSE(quor_hal_crypto_key_is_wrapped(key));
    // The length is asserted, not just expected, so that a mismatch stops the row before the
    // memcmp compares c.length bytes against a key of another length.
    ASSERT_EQ(key->length, c.length);
    EXPECT_EQ(memcmp(key->data, bytes.data(), c.length), 0);
    quor_hal_crypto_key_free(key);
  }
  // Every accepted row was freed and no refused row allocated, so the free heap must equal the
  // reading taken after the warm-up.
  EXPECT_EQ(memmgr_get_free_heap(), heap_before);
}

// Each HMAC mode must map to its own key type; lengths 3 and 996 are accepted and 997, one past
// the limit, is refused.
TEST(QuorHalCryptoKeyTest, HmacKeysTakeTheModesTypeAndAnyLengthUpTo996) {
  const std::pair<QuorHalCryptoHmacShaMode, QuorHalCryptoKeyType> modes[] = {
      {QuorHalCryptoHmacShaModeSha1, QuorHalCryptoKeyTypeHmacSha1},
      {QuorHalCryptoHmacShaModeSha256, QuorHalCryptoKeyTypeHmacSha256},
      {QuorHalCryptoHmacShaModeSha384, QuorHalCryptoKeyTypeHmacSha384},
      {QuorHalCryptoHmacShaModeSha512, QuorHalCryptoKeyTypeHmacSha512},
  };
  // Only the first two bytes are non-zero; data[1] == 0xa5 below shows that the bytes themselves
  // were copied and not only the length recorded.
  const uint8_t bytes[997] = {0x5a, 0xa5};
  for (const auto& [mode, type] : modes) {
    for (size_t length : {size_t{3}, size_t{996}}) {
      QuorHalCryptoKey* key = nullptr;
      ASSERT_EQ(quor_hal_crypto_key_init_hmac(&key, mode, bytes, length), QuorHalCryptoStatusOk);
      EXPECT_EQ(key->type, type);
      EXPECT_EQ(key->length, length);
      EXPECT_EQ(key->data[1], 0xa5);
      quor_hal_crypto_key_free(key);
    }
    QuorHalCryptoKey* key = nullptr;
    EXPECT_EQ(quor_hal_crypto_key_init_hmac(&key, mode, bytes, 997), QuorHalCryptoStatusInvalidParameter);
  }
}

// Only bit zero of flags decides is_wrapped: 2 (bit one alone) reads as not wrapped, 3 (bits zero
// and one) reads as wrapped.
TEST(QuorHalCryptoKeyTest, WrappedIsFlagBitZero) {
  QuorHalCryptoKey* key = nullptr;
  // Null data with length 0 is refused for AES-128, whose only accepted length is 16.
  ASSERT_EQ(quor_hal_crypto_key_init_raw(&key, QuorHalCryptoKeyTypeAes128, nullptr, 0),
            QuorHalCryptoStatusInvalidParameter);
  const uint8_t bytes[16] = {};
  ASSERT_EQ(quor_hal_crypto_key_init_raw(&key, QuorHalCryptoKeyTypeAes128, bytes, 16), QuorHalCryptoStatusOk);
  // The flags field is written directly to set bit patterns that init_raw never produces.
  key->flags = static_cast<QuorHalCryptoKeyFlag>(2);
  EXPECT_FALSE(quor_hal_crypto_key_is_wrapped(key));
  key->flags = static_cast<QuorHalCryptoKeyFlag>(3);
  EXPECT_TRUE(quor_hal_crypto_key_is_wrapped(key));
  quor_hal_crypto_key_free(key);
  // Freeing nullptr must return without effect; the test fails if it crashes.
  quor_hal_crypto_key_free(nullptr);
}

TEST(QuorHalCryptoKeyTest, TypeNames) {
  const char* names[] = {"AES-128",       "AES-192",           "AES-256",           "SHA-1",
                         "SHA-256",       "SHA-384",           "SHA-512",           "ECDSA-224",
                         "ECDSA-256",     "ECDSA-224-pub",     "ECDSA-256-pub",     "CSR-DER-ECDSA-256",
                         "CRT-DER-ECDSA-256", "Matter Attestation", "Matter Setup", "Matter Device Info"};
  // The names table is indexed by the type's numeric value 0-15, so its order must follow the
  // enum; 16, 255 and -1 all lie outside and must give "Unknown".
  for (int type = 0; type < 16; ++type) {
    EXPECT_STREQ(quor_hal_crypto_get_key_type_name(static_cast<QuorHalCryptoKeyType>(type)), names[type]);
  }
  for (int type : {16, 255, -1}) {
    EXPECT_STREQ(quor_hal_crypto_get_key_type_name(static_cast<QuorHalCryptoKeyType>(type)), "Unknown");
  }
}

}  // namespace

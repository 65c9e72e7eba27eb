// Key objects: made, checked and wiped here; the NWP is not involved.
#include <stdlib.h>
#include <string.h>

#include "quor/core/quor_check.h"
#include "quor_hal/quor_hal_crypto.h"
#include "quor_hal_crypto_internal.h"

// The key storage relies on this layout. In C++ the fixed uint32_t base of both enumerations
// guarantees it.
static_assert(sizeof(QuorHalCryptoKeyType) == 4 && sizeof(QuorHalCryptoKeyFlag) == 4,
              "the key storage keeps type and flags as 32-bit words");

// The wrap IV is a build setting (TALOVAR_CRYPTO_WRAP_IV): 16 printable characters.
static_assert(sizeof(TALOVAR_CRYPTO_WRAP_IV) == 16 + 1, "the wrap IV has 16 characters");

namespace {

struct KeyTypeInfo {
  const char* name;
  uint16_t fixed_length;  // 0: any length up to the data size
};

// Indexed by the key type value, so the 16 entries must stay in QuorHalCryptoKeyType order.
constexpr KeyTypeInfo kKeyTypes[] = {
    {"AES-128", 16},       {"AES-192", 24},           {"AES-256", 32},
    {"SHA-1", 0},          {"SHA-256", 0},            {"SHA-384", 0},
    {"SHA-512", 0},        {"ECDSA-224", 28},         {"ECDSA-256", 32},
    {"ECDSA-224-pub", 57}, {"ECDSA-256-pub", 65},     {"CSR-DER-ECDSA-256", 0},
    {"CRT-DER-ECDSA-256", 0}, {"Matter Attestation", 0}, {"Matter Setup", 0},
    {"Matter Device Info", 0},
};

// The unsigned compare refuses every value from 16 upward, such as an unknown type read from
// flash.
bool known_type(QuorHalCryptoKeyType type) {
  return static_cast<uint32_t>(type) < sizeof kKeyTypes / sizeof kKeyTypes[0];
}

}  // namespace

namespace quor_hal_crypto {

// An oversize length crashes here rather than returning a status, so public callers check the
// length first. Only the first `length` data bytes are written.
QuorHalCryptoKey* key_alloc(QuorHalCryptoKeyType type, QuorHalCryptoKeyFlag flags, const uint8_t* data,
                            size_t length) {
  quor_check(length <= QUOR_HAL_CRYPTO_KEY_DATA_SIZE);
  quor_check(data != nullptr || length == 0);
  auto* key = static_cast<QuorHalCryptoKey*>(malloc(sizeof(QuorHalCryptoKey)));
  key->type = type;
  key->flags = flags;
  key->length = static_cast<uint16_t>(length);
  // Skipped for zero length, so null data is accepted in that case.
  if (length > 0) memcpy(key->data, data, length);
  return key;
}

void copy_wrap_iv(uint8_t* out) { memcpy(out, TALOVAR_CRYPTO_WRAP_IV, 16); }

void wipe(void* bytes, size_t size) {
  // Through a volatile pointer: a plain memset before free is a dead store the compiler may drop.
  volatile uint8_t* p = static_cast<volatile uint8_t*>(bytes);
  for (size_t i = 0; i < size; ++i) p[i] = 0;
}

}  // namespace quor_hal_crypto

extern "C" {

QuorHalCryptoStatus quor_hal_crypto_key_init_raw(QuorHalCryptoKey** out, QuorHalCryptoKeyType type,
                                                 const uint8_t* data, size_t length) {
  quor_check(out != nullptr);
  // The length limit is checked before the fixed length. For example, type 10 with 65 bytes
  // passes, with 64 bytes returns InvalidParameter, and HMAC types accept any length from 0 to
  // 996.
  if (!known_type(type) || length > QUOR_HAL_CRYPTO_KEY_DATA_SIZE) return QuorHalCryptoStatusInvalidParameter;
  const uint16_t fixed = kKeyTypes[type].fixed_length;
  if (fixed != 0 && length != fixed) return QuorHalCryptoStatusInvalidParameter;
  *out = quor_hal_crypto::key_alloc(type, QuorHalCryptoKeyFlagNone, data, length);
  return QuorHalCryptoStatusOk;
}

QuorHalCryptoStatus quor_hal_crypto_key_init_hmac(QuorHalCryptoKey** out, QuorHalCryptoHmacShaMode mode,
                                                  const uint8_t* data, size_t length) {
  quor_check(out != nullptr);
  // Checked here because hmac_key_type's arithmetic would otherwise produce a non-HMAC type, e.g.
  // mode 4 would map to type 7.
  quor_check(static_cast<uint32_t>(mode) <= QuorHalCryptoHmacShaModeSha512);
  return quor_hal_crypto_key_init_raw(out, quor_hal_crypto::hmac_key_type(mode), data, length);
}

void quor_hal_crypto_key_free(QuorHalCryptoKey* key) {
  if (key == nullptr) return;
  // All 996 data bytes are wiped whatever the key's length.
  quor_hal_crypto::wipe(key->data, sizeof key->data);
  free(key);
}

bool quor_hal_crypto_key_is_wrapped(const QuorHalCryptoKey* key) {
  quor_check(key != nullptr);
  // Only bit 0 is tested, and any other flag bits are ignored.
  return (key->flags & QuorHalCryptoKeyFlagWrap) != 0;
}

const char* quor_hal_crypto_get_key_type_name(QuorHalCryptoKeyType type) {
  // Any value outside the table, e.g. 16, gives "Unknown".
  return known_type(type) ? kKeyTypes[type].name : "Unknown";
}

}  // extern "C"

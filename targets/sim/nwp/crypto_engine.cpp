// The crypto engine's commands on the system's mbedTLS.
#include "crypto_engine.h"

#include <mbedtls/aes.h>
#include <mbedtls/ecdsa.h>
#include <mbedtls/md.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "sim/machine.h"
#include "sim/nwp_io.h"

namespace sim::nwp {
namespace {

constexpr uint32_t kOk = 0;
constexpr uint32_t kInvalidParameter = 0x21;
constexpr uint8_t kWrapIvModeCbc = 1;
constexpr uint8_t kKindPlain = 0;
constexpr uint8_t kKindWrapped = 1;
// A wrapped non-HMAC key is always one 32-byte CBC block pair, whatever the size of the plain key.
constexpr size_t kWrappedSize = 32;

// The engine's pace: a fixed set-up per request plus a rate (documented in README.md, "The
// network processor"). The command's own overhead comes on top.
constexpr uint64_t kAesSetup = 12 * kUs;
// The per-byte rates are in ns, like the answers' durations. For example, 64 bytes cost 40 × 64 =
// 2560 ns on top of the 12 µs set-up.
constexpr uint64_t kAesPerByte = 40;
constexpr uint64_t kShaSetup = 8 * kUs;
constexpr uint64_t kShaPerByte = 25;
constexpr uint64_t kUnwrap = 10 * kUs;
constexpr uint64_t kSignP256 = 3100 * kUs;
constexpr uint64_t kSignP224 = 2300 * kUs;
constexpr uint64_t kVerifyP256 = 6200 * kUs;
constexpr uint64_t kVerifyP224 = 4600 * kUs;
constexpr uint64_t kWrapSetup = 20 * kUs;
constexpr uint64_t kTrngCheck = 50 * kUs;
constexpr uint64_t kTrngSetup = 10 * kUs;
constexpr uint64_t kTrngPerByte = 125;

// A failed answer carries no data, and by default it costs 5 µs of engine time.
CryptoAnswer fail(uint32_t status, uint64_t duration = 5 * kUs) { return CryptoAnswer{status, {}, duration}; }

// Copies the request's leading bytes into the header; any bytes after the header are left for the
// caller to parse. Fails only when the request is shorter than the header.
template <typename T>
bool read_header(const std::vector<uint8_t>& data, T& out) {
  if (data.size() < sizeof out) return false;
  std::memcpy(&out, data.data(), sizeof out);
  return true;
}

// Has the shape of an mbedTLS random callback. It fills each byte from the machine's random
// source, so signatures follow that source, and it never reports failure.
int machine_random(void*, unsigned char* out, size_t length) {
  for (size_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(Machine::instance().random());
  return 0;
}

// Engine hash modes 1-5 (SHA: 1 SHA-1, 2 SHA-256, 3 SHA-384, 4 SHA-512, 5 SHA-224).
const mbedtls_md_info_t* sha_info(uint8_t mode) {
  static constexpr mbedtls_md_type_t kTypes[] = {MBEDTLS_MD_SHA1, MBEDTLS_MD_SHA256, MBEDTLS_MD_SHA384,
                                                 MBEDTLS_MD_SHA512, MBEDTLS_MD_SHA224};
  // Mode 0 or any mode above 5 gives null, which the callers turn into kInvalidParameter.
  if (mode < 1 || mode > 5) return nullptr;
  return mbedtls_md_info_from_type(kTypes[mode - 1]);
}

// The device key's cipher over `length` bytes, keeping the length: AES-256-CTR from the wrap IV.
void device_ctr(const uint8_t* device_key, const uint8_t* wrap_iv, const uint8_t* in, size_t length, uint8_t* out) {
  mbedtls_aes_context aes;
  mbedtls_aes_init(&aes);
  mbedtls_aes_setkey_enc(&aes, device_key, 256);
  uint8_t counter[16];
  uint8_t stream[16];
  // The counter and stream are local, so the header's IV is never changed. The same call both
  // wraps and unwraps.
  std::memcpy(counter, wrap_iv, 16);
  size_t offset = 0;
  mbedtls_aes_crypt_ctr(&aes, length, &offset, counter, stream, in, out);
  mbedtls_aes_free(&aes);
}

// The device key's CBC over one 32-byte block pair.
void device_cbc(const uint8_t* device_key, const uint8_t* wrap_iv, int mode, const uint8_t* in, uint8_t* out) {
  mbedtls_aes_context aes;
  mbedtls_aes_init(&aes);
  if (mode == MBEDTLS_AES_ENCRYPT) {
    mbedtls_aes_setkey_enc(&aes, device_key, 256);
  } else {
    mbedtls_aes_setkey_dec(&aes, device_key, 256);
  }
  uint8_t iv[16];
  std::memcpy(iv, wrap_iv, 16);
  // Processes exactly kWrappedSize bytes without padding, so callers must pass a full 32-byte
  // buffer.
  mbedtls_aes_crypt_cbc(&aes, mode, kWrappedSize, iv, in, out);
  mbedtls_aes_free(&aes);
}

// A request's key, unwrapped when it came wrapped. `size_wrapped_as_plain`: HMAC keys, whose
// wrapped form has as many bytes as the plain one.
struct Key {
  std::vector<uint8_t> bytes;
  // Lets the callers add kUnwrap to an answer's duration.
  bool was_wrapped = false;
};

}  // namespace

CryptoEngine::CryptoEngine(const World& world) : wrapping_(world.key_wrapping) {
  // Unique per network processor: derived from what identifies it.
  static constexpr char kLabel[] = "talovar nwp device key";
  // sizeof includes the label's terminating zero. The key is a SHA-256 over the label and the
  // world's Wi-Fi MAC and BLE address, so it is the same on every run with the same world, and
  // keys wrapped in one run unwrap in the next.
  std::vector<uint8_t> identity(kLabel, kLabel + sizeof kLabel);
  identity.insert(identity.end(), world.wifi_mac.begin(), world.wifi_mac.end());
  identity.insert(identity.end(), world.ble_address.begin(), world.ble_address.end());
  mbedtls_md(mbedtls_md_info_from_type(MBEDTLS_MD_SHA256), identity.data(), identity.size(), device_key_);
}

bool CryptoEngine::handles(uint16_t command) {
  // Relies on the codes from AES to TRNG_RANDOM being contiguous; run answers kInvalidParameter
  // for any code in that range that it does not know.
  return command >= SIM_NWP_CMD_AES && command <= SIM_NWP_CMD_TRNG_RANDOM;
}

namespace {

// Reads the key that follows a command's header; nullopt when it is malformed or cannot be
// unwrapped (wrapping off, wrong wrap mode).
std::optional<Key> read_key(const SimNwpCryptoKey& header, const std::vector<uint8_t>& data, size_t offset,
                            bool hmac, bool wrapping, const uint8_t* device_key) {
  // offset is the size of the command's header. The key's bytes must be present in full.
  if (data.size() < offset + header.length) return std::nullopt;
  const uint8_t* bytes = data.data() + offset;
  if (header.kind == kKindPlain) {
    // A plain key's length must equal its declared size.
    if (header.length != header.key_size) return std::nullopt;
    return Key{std::vector<uint8_t>(bytes, bytes + header.length), false};
  }
  if (header.kind != kKindWrapped || !wrapping || header.wrap_iv_mode != kWrapIvModeCbc) return std::nullopt;
  Key key{std::vector<uint8_t>(header.length), true};
  // A wrapped HMAC key is CTR-ciphered, so it is as long as the plain key.
  if (hmac) {
    if (header.length != header.key_size) return std::nullopt;
    device_ctr(device_key, header.wrap_iv, bytes, header.length, key.bytes.data());
    return key;
  }
  // Any other wrapped key is one 32-byte block pair, truncated after decryption. For example, an
  // AES-128 key comes in as 32 bytes and leaves as the first 16.
  if (header.length != kWrappedSize || header.key_size > kWrappedSize) return std::nullopt;
  device_cbc(device_key, header.wrap_iv, MBEDTLS_AES_DECRYPT, bytes, key.bytes.data());
  key.bytes.resize(header.key_size);
  return key;
}

}  // namespace

CryptoAnswer CryptoEngine::run(uint16_t command, const std::vector<uint8_t>& data) {
  switch (command) {
    case SIM_NWP_CMD_AES: return aes(data);
    case SIM_NWP_CMD_SHA: return sha(data);
    case SIM_NWP_CMD_HMAC: return hmac(data);
    case SIM_NWP_CMD_ECDSA: return ecdsa(data);
    case SIM_NWP_CMD_WRAP: return wrap(data);
    case SIM_NWP_CMD_TRNG_ENTROPY: return CryptoAnswer{kOk, {}, kTrngCheck};
    case SIM_NWP_CMD_TRNG_KEY:
      // Only the length of the 16 bytes is checked; the bytes themselves are not kept.
      if (data.size() != 16) return fail(kInvalidParameter);
      // Until this is set, every random request answers kTrngNotReady.
      trng_keyed_ = true;
      return CryptoAnswer{kOk, {}, kTrngSetup};
    case SIM_NWP_CMD_TRNG_RANDOM: return trng_random(data);
    default: return fail(kInvalidParameter);
  }
}

CryptoAnswer CryptoEngine::aes(const std::vector<uint8_t>& data) {
  SimNwpAes header{};
  if (!read_header(data, header)) return fail(kInvalidParameter);
  const uint16_t size = header.key.key_size;
  // The key is AES-128, -192 or -256. The length must be a multiple of 16 even for CTR. Mode 1 is
  // CBC, 2 is ECB and 3 is CTR; direction 1 encrypts and 2 decrypts.
  if ((size != 16 && size != 24 && size != 32) || header.length % 16 != 0 || header.mode < 1 || header.mode > 3 ||
      header.direction < 1 || header.direction > 2) {
    return fail(kInvalidParameter);
  }
  const auto key = read_key(header.key, data, sizeof header, false, wrapping_, device_key_);
  const size_t message_at = sizeof header + header.key.length;
  // The request must end exactly where the message ends, so trailing bytes fail.
  if (!key || data.size() != message_at + header.length) return fail(kInvalidParameter);

  const bool encrypt = header.direction == 1;
  mbedtls_aes_context aes;
  mbedtls_aes_init(&aes);
  // CTR runs the block cipher forwards in both directions.
  if (encrypt || header.mode == 3) {
    // size * 8 matches key->bytes, because read_key either demands length == key_size or truncates
    // to key_size.
    mbedtls_aes_setkey_enc(&aes, key->bytes.data(), size * 8);
  } else {
    mbedtls_aes_setkey_dec(&aes, key->bytes.data(), size * 8);
  }
  std::vector<uint8_t> out(header.length);
  const uint8_t* in = data.data() + message_at;
  uint8_t iv[16];
  // CBC and CTR advance the IV they are given, so they work on a copy.
  std::memcpy(iv, header.iv, 16);
  const int direction = encrypt ? MBEDTLS_AES_ENCRYPT : MBEDTLS_AES_DECRYPT;
  if (header.mode == 1) {
    mbedtls_aes_crypt_cbc(&aes, direction, header.length, iv, in, out.data());
  } else if (header.mode == 2) {
    for (size_t i = 0; i < header.length; i += 16) mbedtls_aes_crypt_ecb(&aes, direction, in + i, out.data() + i);
  } else {
    uint8_t stream[16];
    size_t offset = 0;
    mbedtls_aes_crypt_ctr(&aes, header.length, &offset, iv, stream, in, out.data());
  }
  mbedtls_aes_free(&aes);
  // For example, 64 bytes with a wrapped key cost 12 µs + 2560 ns + 10 µs.
  const uint64_t duration = kAesSetup + kAesPerByte * header.length + (key->was_wrapped ? kUnwrap : 0);
  return CryptoAnswer{kOk, std::move(out), duration};
}

CryptoAnswer CryptoEngine::sha(const std::vector<uint8_t>& data) {
  SimNwpSha header{};
  if (!read_header(data, header)) return fail(kInvalidParameter);
  const mbedtls_md_info_t* info = sha_info(header.mode);
  if (info == nullptr) return fail(kInvalidParameter);
  std::vector<uint8_t> digest(mbedtls_md_get_size(info));
  // Every byte after the header is the message; there is no length field. For example, mode 2 over
  // 100 bytes gives a 32-byte digest in 8 µs + 2500 ns.
  const size_t length = data.size() - sizeof header;
  mbedtls_md(info, data.data() + sizeof header, length, digest.data());
  return CryptoAnswer{kOk, std::move(digest), kShaSetup + kShaPerByte * length};
}

CryptoAnswer CryptoEngine::hmac(const std::vector<uint8_t>& data) {
  SimNwpHmac header{};
  if (!read_header(data, header)) return fail(kInvalidParameter);
  // HMAC accepts only modes 1 to 4, so SHA-224 is refused.
  const mbedtls_md_info_t* info = header.mode <= 4 ? sha_info(header.mode) : nullptr;
  if (info == nullptr) return fail(kInvalidParameter);
  const auto key = read_key(header.key, data, sizeof header, true, wrapping_, device_key_);
  const size_t message_at = sizeof header + header.key.length;
  if (!key || data.size() != message_at + header.length) return fail(kInvalidParameter);
  std::vector<uint8_t> digest(mbedtls_md_get_size(info));
  mbedtls_md_hmac(info, key->bytes.data(), key->bytes.size(), data.data() + message_at, header.length, digest.data());
  // Counts two hash set-ups, one for the inner hash and one for the outer, plus the per-byte rate
  // over both the message and the key.
  const uint64_t duration = 2 * kShaSetup + kShaPerByte * (header.length + key->bytes.size()) +
                            (key->was_wrapped ? kUnwrap : 0);
  return CryptoAnswer{kOk, std::move(digest), duration};
}

CryptoAnswer CryptoEngine::ecdsa(const std::vector<uint8_t>& data) {
  SimNwpEcdsa header{};
  if (!read_header(data, header)) return fail(kInvalidParameter);
  // Operation 2 signs and 3 verifies. Curve 7 loads P-256, and curve 14 loads P-224.
  const bool sign = header.operation == 2;
  if ((!sign && header.operation != 3) || (header.curve != 7 && header.curve != 14) || header.sha_mode < 1 ||
      header.sha_mode > 3) {
    return fail(kInvalidParameter);
  }
  const bool p256 = header.curve == 7;
  const size_t scalar = p256 ? 32 : 28;
  // Maps sha_mode 1 to 3 onto engine modes 2 to 4.
  const uint8_t sha_mode = static_cast<uint8_t>(header.sha_mode + 1);  // SHA-256, -384, -512
  const mbedtls_md_info_t* info = sha_info(sha_mode);
  // The signature's bytes follow the message only when verifying. When signing, signature_length
  // is the limit on the output instead.
  const size_t signature_length = sign ? 0 : header.signature_length;
  const size_t message_at = sizeof header + header.key.length;
  if (data.size() != message_at + header.length + signature_length) return fail(kInvalidParameter);

  SimNwpCryptoKey key_header = header.key;
  // A wrapped private key carries no size of its own: the curve gives it.
  if (sign && key_header.kind == kKindWrapped) key_header.key_size = static_cast<uint16_t>(scalar);
  const auto key = read_key(key_header, data, sizeof header, false, wrapping_ || !sign, device_key_);
  // A private key is one scalar. A public key must be 2 × scalar + 1 bytes, for example 65 for
  // P-256.
  if (!key || key->bytes.size() != (sign ? scalar : 2 * scalar + 1)) return fail(kInvalidParameter);

  // 64 bytes holds the largest digest, SHA-512.
  uint8_t hash[64];
  mbedtls_md(info, data.data() + message_at, header.length, hash);
  const size_t hash_length = mbedtls_md_get_size(info);

  mbedtls_ecdsa_context ctx;
  mbedtls_ecdsa_init(&ctx);
  mbedtls_ecp_group_load(&ctx.grp, p256 ? MBEDTLS_ECP_DP_SECP256R1 : MBEDTLS_ECP_DP_SECP224R1);
  CryptoAnswer answer;
  if (sign) {
    answer.duration_ns = (p256 ? kSignP256 : kSignP224) + (key->was_wrapped ? kUnwrap : 0);
    uint8_t signature[MBEDTLS_ECDSA_MAX_SIG_LEN(256)];
    size_t length = 0;
    // The scalar is read big-endian and checked against the curve's range.
    if (mbedtls_mpi_read_binary(&ctx.d, key->bytes.data(), scalar) != 0 ||
        mbedtls_ecp_check_privkey(&ctx.grp, &ctx.d) != 0) {
      answer.status = kInvalidKey;
    } else if (mbedtls_ecdsa_write_signature(&ctx, mbedtls_md_get_type(info), hash, hash_length, signature, &length,
                                             machine_random, nullptr) != 0 ||
               length > header.signature_length) {
      answer.status = kInvalidParameter;
    } else {
      answer.data.assign(signature, signature + length);
    }
  } else {
    // Verification costs the same time whether the key is accepted or not.
    answer.duration_ns = p256 ? kVerifyP256 : kVerifyP224;
    if (mbedtls_ecp_point_read_binary(&ctx.grp, &ctx.Q, key->bytes.data(), key->bytes.size()) != 0 ||
        mbedtls_ecp_check_pubkey(&ctx.grp, &ctx.Q) != 0) {
      answer.status = kInvalidKey;
    } else {
      const uint8_t* signature = data.data() + message_at + header.length;
      const bool good = mbedtls_ecdsa_read_signature(&ctx, hash, hash_length, signature, signature_length) == 0;
      // A bad signature still answers kOk; the one data byte is 1 when the signature is good and 0
      // when it is bad.
      answer.data.assign(1, good ? 1 : 0);
    }
  }
  mbedtls_ecdsa_free(&ctx);
  return answer;
}

CryptoAnswer CryptoEngine::wrap(const std::vector<uint8_t>& data) {
  SimNwpWrap header{};
  if (!read_header(data, header)) return fail(kInvalidParameter);
  // When wrapping is off, this comes before any check of the request.
  if (!wrapping_) return fail(kWrapNotSupported);
  const SimNwpCryptoKey& k = header.key;
  if (k.kind != kKindPlain || k.wrap_iv_mode != kWrapIvModeCbc || k.length != k.key_size ||
      data.size() != sizeof header + k.length || (header.padding == 0 && k.key_size > kWrappedSize) ||
      (header.padding != 0 && (header.hmac_mode < 1 || header.hmac_mode > 4))) {
    return fail(kInvalidParameter);
  }
  const uint8_t* plain = data.data() + sizeof header;
  std::vector<uint8_t> out;
  if (header.padding != 0) {
    out.resize(k.length);
    // Matches read_key's HMAC path, where the length is kept.
    device_ctr(device_key_, k.wrap_iv, plain, k.length, out.data());
  } else {
    uint8_t padded[kWrappedSize] = {};
    // Zero-filled up to 32 bytes. read_key later truncates back to key_size, so a 16-byte key
    // wraps to 32 bytes and unwraps to 16.
    std::memcpy(padded, plain, k.length);
    out.resize(kWrappedSize);
    device_cbc(device_key_, k.wrap_iv, MBEDTLS_AES_ENCRYPT, padded, out.data());
  }
  // Charged on the plain length, not on the 32 wrapped bytes.
  return CryptoAnswer{kOk, std::move(out), kWrapSetup + kAesPerByte * k.length};
}

CryptoAnswer CryptoEngine::trng_random(const std::vector<uint8_t>& data) {
  uint32_t length = 0;
  // The request is a uint32 count of 1 to 1024 bytes; any bytes after it are ignored.
  if (!read_header(data, length) || length == 0 || length > 1024) return fail(kInvalidParameter);
  // The generator sometimes has nothing ready yet (1 request in 6, and always before it has its
  // key): the driver's caller asks again.
  if (!trng_keyed_ || Machine::instance().random() % 6 == 0) return fail(kTrngNotReady, kTrngSetup);
  std::vector<uint8_t> out(length);
  machine_random(nullptr, out.data(), out.size());
  return CryptoAnswer{kOk, std::move(out), kTrngSetup + kTrngPerByte * length};
}

}  // namespace sim::nwp

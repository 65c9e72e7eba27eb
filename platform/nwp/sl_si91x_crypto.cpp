// The crypto engine's requests: each call packs its request into one command for the network
// processor (nwp_io.h) and unpacks the answer.
#include <stdlib.h>
#include <string.h>

#include "nwp/sl_si91x_crypto.h"
#include "nwp_driver.h"
#include "sim/nwp_io.h"

namespace {

// Upper bound on key_size accepted by the HMAC and wrap requests.
constexpr uint16_t kMaxKey = 996;

// A command being packed; its buffer comes from the heap (callers' stacks are small) and is
// wiped before it goes back, since it holds key material.
class Command {
 public:
  // add does no bounds check, so callers size capacity as exactly the sum of the parts they add.
  explicit Command(size_t capacity) : bytes_(static_cast<uint8_t*>(malloc(capacity))), capacity_(capacity) {}
  // Writing through a volatile pointer keeps the stores from being dropped before free; only the
  // size_ bytes actually added are wiped.
  ~Command() {
    volatile uint8_t* p = bytes_;
    for (size_t i = 0; i < size_; ++i) p[i] = 0;
    free(bytes_);
  }
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  void add(const void* data, size_t length) {
    // Skipping zero lengths means an empty message with a null pointer never reaches memcpy.
    if (length == 0) return;
    memcpy(bytes_ + size_, data, length);
    size_ += length;
  }
  const uint8_t* data() const { return bytes_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }

 private:
  uint8_t* bytes_;
  size_t capacity_;
  size_t size_ = 0;
};

// The bytes a key of this kind and size occupies in a request.
uint32_t key_bytes(const sl_si91x_key_config_t& config, bool hmac) {
  // A wrapped key in a non-HMAC request always occupies SL_SI91X_WRAPPED_KEY_SIZE bytes whatever
  // key_size says; HMAC requests and other key types use key_size.
  if (config.key_type == SL_SI91X_WRAPPED_KEY && !hmac) return SL_SI91X_WRAPPED_KEY_SIZE;
  return config.key_size;
}

// key_size is the key's own size, length the key bytes that follow the header; both are narrowed
// to 16 bits. wrap_iv must point to at least sizeof key.wrap_iv bytes.
SimNwpCryptoKey key_header(uint32_t kind, uint32_t wrap_iv_mode, const uint8_t* wrap_iv, uint32_t key_size,
                           uint32_t length) {
  SimNwpCryptoKey key{};
  key.kind = static_cast<uint8_t>(kind);
  key.wrap_iv_mode = static_cast<uint8_t>(wrap_iv_mode);
  key.key_size = static_cast<uint16_t>(key_size);
  key.length = static_cast<uint16_t>(length);
  memcpy(key.wrap_iv, wrap_iv, sizeof key.wrap_iv);
  return key;
}

// Sends the packed command; the answer must have exactly `expected` bytes unless `received` takes
// its length.
sl_status_t send(uint16_t command, const Command& packed, uint8_t* out, size_t expected, size_t* received = nullptr) {
  // out must hold expected bytes either way. With received given, any answer length is accepted
  // and reported; without it the length must equal expected exactly.
  size_t got = 0;
  const sl_status_t status = nwp_driver::request(command, packed.data(), packed.size(), out, expected, &got);
  if (status != SL_STATUS_OK) return status;
  if (received != nullptr) {
    *received = got;
    return SL_STATUS_OK;
  }
  return got == expected ? SL_STATUS_OK : SL_STATUS_FAIL;
}

// Digest size in bytes for each SHA mode; 0 marks an unknown mode, which callers treat as an
// invalid parameter.
size_t sha_digest_length(uint8_t mode) {
  switch (mode) {
    case SL_SI91X_SHA_1: return 20;
    case SL_SI91X_SHA_256: return 32;
    case SL_SI91X_SHA_384: return 48;
    case SL_SI91X_SHA_512: return 64;
    case SL_SI91X_SHA_224: return 28;
    default: return 0;
  }
}

}  // namespace

extern "C" {

sl_status_t sl_si91x_aes(const sl_si91x_aes_config_t* config, uint8_t* output) {
  // Keys above 32 bytes are refused; iv is optional and, when null, the header IV stays zero.
  if (config == nullptr || output == nullptr || config->msg == nullptr || config->key_config.key == nullptr ||
      config->msg_length > SL_SI91X_AES_MAX_MESSAGE || config->key_config.key_size > 32) {
    return SL_STATUS_INVALID_PARAMETER;
  }
  const sl_si91x_key_config_t& k = config->key_config;
  const uint32_t key_length = key_bytes(k, false);
  SimNwpAes header{};
  header.mode = config->aes_mode;
  header.direction = config->encrypt_decrypt;
  header.length = config->msg_length;
  if (config->iv != nullptr) memcpy(header.iv, config->iv, sizeof header.iv);
  header.key = key_header(k.key_type, k.wrap_iv_mode, k.wrap_iv, k.key_size, key_length);
  // Capacity matches the three adds: header, key bytes as key_bytes counts them, then the message.
  Command command(sizeof header + key_length + config->msg_length);
  command.add(&header, sizeof header);
  command.add(k.key, key_length);
  command.add(config->msg, config->msg_length);
  // The answer must be exactly msg_length bytes, the size of the input message.
  return send(SIM_NWP_CMD_AES, command, output, config->msg_length);
}

sl_status_t sl_si91x_sha(uint8_t sha_mode, const uint8_t* msg, uint16_t msg_length, uint8_t* digest) {
  const size_t digest_length = sha_digest_length(sha_mode);
  if (digest_length == 0 || digest == nullptr || (msg == nullptr && msg_length > 0) ||
      msg_length > SL_SI91X_SHA_MAX_MESSAGE) {
    return SL_STATUS_INVALID_PARAMETER;
  }
  const SimNwpSha header{sha_mode, {}};
  Command command(sizeof header + msg_length);
  command.add(&header, sizeof header);
  command.add(msg, msg_length);
  return send(SIM_NWP_CMD_SHA, command, digest, digest_length);
}

sl_status_t sl_si91x_hmac(const sl_si91x_hmac_config_t* config, uint8_t* output) {
  if (config == nullptr || output == nullptr || (config->msg == nullptr && config->msg_length > 0) ||
      config->msg_length > SL_SI91X_SHA_MAX_MESSAGE || config->key_config.key_size > kMaxKey ||
      (config->key_config.key == nullptr && config->key_config.key_size > 0)) {
    return SL_STATUS_INVALID_PARAMETER;
  }
  // HMAC modes 1-4 name the same hashes as SHA modes 1-4.
  const size_t digest_length = config->hmac_sha_mode <= SL_SI91X_HMAC_SHA_512 ? sha_digest_length(config->hmac_sha_mode) : 0;
  // Modes above SL_SI91X_HMAC_SHA_512, or with no known digest size, are refused here.
  if (digest_length == 0) return SL_STATUS_INVALID_PARAMETER;
  const sl_si91x_key_config_t& k = config->key_config;
  // With hmac true a wrapped key is sent at its key_size, not the fixed wrapped size.
  const uint32_t key_length = key_bytes(k, true);
  SimNwpHmac header{};
  header.mode = config->hmac_sha_mode;
  header.length = config->msg_length;
  header.key = key_header(k.key_type, k.wrap_iv_mode, k.wrap_iv, k.key_size, key_length);
  Command command(sizeof header + key_length + config->msg_length);
  command.add(&header, sizeof header);
  command.add(k.key, key_length);
  command.add(config->msg, config->msg_length);
  return send(SIM_NWP_CMD_HMAC, command, output, digest_length);
}

sl_status_t sl_si91x_ecdsa(sl_si91x_ecdsa_config_t* config, uint8_t* output) {
  if (config == nullptr || output == nullptr || (config->msg == nullptr && config->msg_length > 0) ||
      config->msg_length > SL_SI91X_SHA_MAX_MESSAGE) {
    return SL_STATUS_INVALID_PARAMETER;
  }
  // The operation picks the key sent and whether a signature follows the message; anything other
  // than sign or verify is refused.
  const bool sign = config->ecdsa_operation == SL_SI91X_ECDSA_SIGN;
  if (!sign && config->ecdsa_operation != SL_SI91X_ECDSA_VERIFY) return SL_STATUS_INVALID_PARAMETER;
  const uint8_t* key = sign ? config->private_key : config->public_key;
  const uint32_t key_length = sign ? config->private_key_length : config->public_key_length;
  // Only a verify appends the signature, so only then does it count toward the command size.
  const uint32_t signature_length = sign ? 0 : config->signature_length;
  if (key == nullptr || (!sign && config->signature == nullptr)) return SL_STATUS_INVALID_PARAMETER;
  SimNwpEcdsa header{};
  header.operation = config->ecdsa_operation;
  header.curve = config->curve_id;
  header.sha_mode = config->sha_mode;
  // For a sign the caller's signature_length goes out as the capacity of output.
  header.signature_length = config->signature_length;
  header.length = config->msg_length;
  // A verify always marks the public key transparent; key_size and length are both the key's byte
  // count.
  header.key = key_header(sign ? config->key_type : SL_SI91X_TRANSPARENT_KEY, config->wrap_iv_mode, config->wrap_iv,
                          key_length, key_length);
  Command command(sizeof header + key_length + config->msg_length + signature_length);
  command.add(&header, sizeof header);
  command.add(key, key_length);
  command.add(config->msg, config->msg_length);
  if (!sign) {
    command.add(config->signature, signature_length);
    // A verify's answer is a single byte in output.
    return send(SIM_NWP_CMD_ECDSA, command, output, 1);
  }
  size_t received = 0;
  // A sign accepts any answer length up to signature_length and writes the actual length back:
  // room for 72 with an answer of 70 leaves signature_length at 70.
  const sl_status_t status = send(SIM_NWP_CMD_ECDSA, command, output, config->signature_length, &received);
  if (status == SL_STATUS_OK) config->signature_length = static_cast<uint8_t>(received);
  return status;
}

sl_status_t sl_si91x_wrap(const sl_si91x_wrap_config_t* config, uint8_t* output) {
  // Without padding the key must fit in SL_SI91X_WRAPPED_KEY_SIZE bytes.
  if (config == nullptr || output == nullptr || config->key_size > kMaxKey ||
      (config->padding == 0 && config->key_size > SL_SI91X_WRAPPED_KEY_SIZE)) {
    return SL_STATUS_INVALID_PARAMETER;
  }
  SimNwpWrap header{};
  header.padding = static_cast<uint8_t>(config->padding);
  header.hmac_mode = static_cast<uint8_t>(config->hmac_sha_mode);
  header.key = key_header(config->key_type, config->wrap_iv_mode, config->wrap_iv, config->key_size, config->key_size);
  Command command(sizeof header + config->key_size);
  command.add(&header, sizeof header);
  command.add(config->key_buffer, config->key_size);
  // A padded wrap answers with key_size bytes; otherwise the answer is SL_SI91X_WRAPPED_KEY_SIZE
  // bytes.
  return send(SIM_NWP_CMD_WRAP, command, output, config->padding != 0 ? config->key_size : SL_SI91X_WRAPPED_KEY_SIZE);
}

sl_status_t sl_si91x_trng_entropy(void) { return nwp_driver::request(SIM_NWP_CMD_TRNG_ENTROPY, nullptr, 0); }

sl_status_t sl_si91x_trng_program_key(const uint32_t* trng_key, uint16_t key_length) {
  // The key is exactly four 32-bit words, sent as 16 bytes.
  if (trng_key == nullptr || key_length != 4) return SL_STATUS_INVALID_PARAMETER;
  return nwp_driver::request(SIM_NWP_CMD_TRNG_KEY, trng_key, key_length * sizeof(uint32_t));
}

sl_status_t sl_si91x_trng_get_random_num(uint8_t* random_number, uint16_t length) {
  if (random_number == nullptr || length == 0 || length > SL_SI91X_TRNG_MAX_BYTES) return SL_STATUS_INVALID_PARAMETER;
  // The count asked for goes out as a 32-bit value, and the answer must hold exactly length bytes.
  const uint32_t wanted = length;
  size_t received = 0;
  const sl_status_t status =
      nwp_driver::request(SIM_NWP_CMD_TRNG_RANDOM, &wanted, sizeof wanted, random_number, length, &received);
  if (status != SL_STATUS_OK) return status;
  return received == length ? SL_STATUS_OK : SL_STATUS_FAIL;
}

}  // extern "C"

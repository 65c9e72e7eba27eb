// `crypto write`, `gen` and `gen_csr`: keys into the storage.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cli/args.h"
#include "cli/cli_command.h"
#include "crypto/crypto.h"
#include "crypto_internal.h"

using namespace crypto_command_internal;

namespace {

constexpr const char* kWriteUsage = "<partition> <type> <id: in HEX> <wrap: 0 or 1> <size> <data: in byte>\r\n";
// The subject `gen_csr` uses when the command line ends after the reserved number.
constexpr const char* kDefaultSubject = "CN=Default Subject, O=Default Org, C=Default Country";

// Every failure of `write` ends with its usage in the plain form.
void write_usage() {
  cli_print_usage("crypto write", kWriteUsage, nullptr);
  puts("RET: 1\r");
}

// The key as given, or (wrap != 0) wrapped by the network processor; null after a failure,
// which `write` has reported.
QuorHalCryptoKey* key_for_write(uint32_t type, const uint8_t* data, uint16_t size, uint32_t wrap) {
  // Every failure of the raw initialisation is reported as a length that does not fit the type.
  QuorHalCryptoKey* key = nullptr;
  if (quor_hal_crypto_key_init_raw(&key, static_cast<QuorHalCryptoKeyType>(type), data, size) !=
      QuorHalCryptoStatusOk) {
    puts("Invalid data length for selected key type\r");
    return nullptr;
  }
  if (wrap == 0) return key;
  puts("Wrapping the key\r");
  QuorHalCryptoKey* wrapped = nullptr;
  const QuorHalCryptoStatus status = quor_hal_crypto_wrap_key(key, &wrapped);
  // The unwrapped key is freed whatever the wrap returned, so the caller only ever frees the key
  // that is returned.
  quor_hal_crypto_key_free(key);
  if (status == QuorHalCryptoStatusUnavailable) {
    puts("Key wrapping is unavailable on this device\r");
    return nullptr;
  }
  if (status != QuorHalCryptoStatusOk) {
    printf("Wrapping failed: %d\r\n", static_cast<int>(status));
    return nullptr;
  }
  return wrapped;
}

// The public key of an ECDSA private key, stored under the same id (`gen`).
void gen_public_key(const QuorHalCryptoKey* priv, QuorHalCryptoPartition partition, uint32_t id) {
  // Failures are printed but not passed back, so `gen` goes on to store the private key either
  // way.
  QuorHalCryptoKey* pub = nullptr;
  if (quor_hal_crypto_gen_asymmetric_pub_key(priv, &pub) != QuorHalCryptoStatusOk) {
    puts("Error: Failed to generate public key\r");
    return;
  }
  QuorHalCryptoKeySlot slot;
  const QuorHalCryptoStatus status = store(pub, partition, id, &slot);
  if (status == QuorHalCryptoStatusOk) {
    puts("Generated public key successfully\r");
  } else {
    puts("Error: Failed to write public key\r");
    show_status(status, &slot, "write");
  }
  quor_hal_crypto_key_free(pub);
}

}  // namespace

extern "C" {

// Arguments in order: partition and type in decimal, then id and wrap in hex, the size in decimal,
// and the data bytes in hex. For example, "0 0 1A 0 16" followed by 16 hex bytes stores a plain
// key of type 0 (Aes128) under id 0x1A.
void crypto_command_write(PipeSide* /*pipe*/, QuorString* args, void* /*context*/) {
  ArgReader reader(args);
  QuorHalCryptoPartition partition = QuorHalCryptoPartitionMain;
  uint32_t type = 0, id = 0, wrap = 0, size = 0;
  // Any nonzero wrap value asks for wrapping. The empty check comes first so that a bare "crypto
  // write" goes straight to the usage.
  if (quor_string_empty(args) || !reader.partition(&partition) || !reader.number(10, UINT32_MAX, &type) ||
      !reader.number(16, UINT32_MAX, &id) || !reader.number(16, UINT32_MAX, &wrap)) {
    write_usage();
    return;
  }
  // A missing or malformed size counts as 0.
  if (!reader.number(10, UINT16_MAX, &size)) size = 0;
  // With at least 1 and at most QUOR_HAL_CRYPTO_KEY_DATA_SIZE bytes, the buffer below is never of
  // size zero.
  if (size < 1 || size > QUOR_HAL_CRYPTO_KEY_DATA_SIZE) {
    puts("Invalid data length\r");
    write_usage();
    return;
  }
  // This must follow the size read, so that args then holds only the data text.
  keep_rest(args, reader);
  auto* data = static_cast<uint8_t*>(malloc(size));
  QuorHalCryptoKey* key = nullptr;
  // If the hex bytes do not parse, key stays null and only the usage is printed, with no message
  // of its own.
  const bool parsed = args_read_hex_bytes(args, data, size);
  if (parsed) key = key_for_write(type, data, static_cast<uint16_t>(size), wrap);
  memset(data, 0, size);  // key material
  free(data);
  if (key == nullptr) {
    write_usage();
    return;
  }
  QuorHalCryptoKeySlot slot;
  const QuorHalCryptoStatus status = store(key, partition, id, &slot);
  show_status(status, &slot, "write");
  quor_hal_crypto_key_free(key);
  // On failure, show_status has already printed "RET: 1", and the usage adds another.
  if (status != QuorHalCryptoStatusOk) write_usage();
}

void crypto_command_gen(PipeSide* /*pipe*/, QuorString* args, void* /*context*/) {
  ArgReader reader(args);
  QuorHalCryptoPartition partition = QuorHalCryptoPartitionMain;
  uint32_t type = 0, id = 0, wrap = 0;
  if (quor_string_empty(args)) {
    bad_arguments("crypto gen", "<partition> <type> <id: in HEX> <flags: in HEX> Generate key from NWP flash.\r\n",
                  args);
    return;
  }
  if (!reader.partition(&partition)) {
    bad_arguments("crypto gen", kPartitionText, args);
    return;
  }
  if (!reader.number(10, UINT32_MAX, &type) || !reader.number(16, UINT32_MAX, &id) ||
      !reader.number(16, UINT32_MAX, &wrap)) {
    bad_arguments("crypto gen", "<partition> <type> <id: in HEX> <wrap: 0 or 1> Generate key from NWP flash.\r\n",
                  args);
    return;
  }
  QuorHalCryptoKey* key = nullptr;
  // InvalidParameter is reported as an unsupported type; any other failure as a failed random
  // buffer.
  QuorHalCryptoStatus status = quor_hal_crypto_gen_random_key(&key, static_cast<QuorHalCryptoKeyType>(type));
  if (status != QuorHalCryptoStatusOk) {
    if (status == QuorHalCryptoStatusInvalidParameter) {
      printf("Error: Unsupported key type: %ld\r\n", static_cast<long>(type));
    } else {
      printf("Error: Failed to generate random buffer:: %d\r\n", static_cast<int>(status));
    }
    puts("RET: 1\r");
    return;
  }
  // The public key is derived and stored before wrapping, because afterwards the plain private key
  // is freed and only the wrapped form remains.
  if (type == QuorHalCryptoKeyTypeEcdsaPriv224 || type == QuorHalCryptoKeyTypeEcdsaPriv256) {
    gen_public_key(key, partition, id);
  }
  if (wrap != 0) {
    QuorHalCryptoKey* wrapped = nullptr;
    status = quor_hal_crypto_wrap_key(key, &wrapped);
    // On a failed wrap nothing more is stored and no "RET:" line is printed. A public key stored
    // above stays in the storage.
    quor_hal_crypto_key_free(key);
    if (status != QuorHalCryptoStatusOk) {
      puts(status == QuorHalCryptoStatusUnavailable ? "Error: Key wrapping is unsupported\r"
                                                     : "Error: Key wrapping failed\r");
      return;
    }
    key = wrapped;
  }
  QuorHalCryptoKeySlot slot;
  status = store(key, partition, id, &slot);
  puts(status == QuorHalCryptoStatusOk ? "Generated private key successfully\r"
                                       : "Error: Failed to write private key\r");
  show_status(status, &slot, "write");
  quor_hal_crypto_key_free(key);
}

// Steps in order: an ECDSA-256 private key, its public key stored, a CSR for the subject stored,
// then the private key stored, all under one partition and id. The do-while(false) lets each
// failure break out to the single cleanup at the end.
void crypto_command_gen_csr(PipeSide* /*pipe*/, QuorString* args, void* /*context*/) {
  static const char* const kUsage =
      "<partition> <id: in HEX> <reserved: in HEX> <subject_name> Generate CSR from NWP flash.\r\n";
  ArgReader reader(args);
  QuorHalCryptoPartition partition = QuorHalCryptoPartitionMain;
  uint32_t id = 0, reserved = 0;
  if (quor_string_empty(args)) {
    bad_arguments("crypto gen_csr", kUsage, args);
    return;
  }
  if (!reader.partition(&partition)) {
    bad_arguments("crypto gen_csr", kPartitionText, args);
    return;
  }
  if (!reader.number(16, UINT32_MAX, &id) || !reader.number(16, UINT32_MAX, &reserved)) {
    bad_arguments("crypto gen_csr", kUsage, args);
    return;
  }
  // The subject is the whole rest of the line, spaces included.
  keep_rest(args, reader);
  if (quor_string_empty(args)) {
    puts("Warning: Subject name is required for CSR generation\r");
    // The default is written into args because the CSR call below reads the subject from there.
    quor_string_set_str(args, kDefaultSubject);
    printf("Using default subject name: %s\r\n", kDefaultSubject);
  }

  QuorHalCryptoKey* priv = nullptr;
  QuorHalCryptoKey* pub = nullptr;
  QuorHalCryptoKey* csr = nullptr;
  QuorHalCryptoKey* wrapped = nullptr;
  QuorHalCryptoKeySlot slot;
  // Nothing else has been allocated yet, so a failure here can return directly.
  QuorHalCryptoStatus status = quor_hal_crypto_gen_random_key(&priv, QuorHalCryptoKeyTypeEcdsaPriv256);
  if (status != QuorHalCryptoStatusOk) {
    printf("Error: Failed to generate random key: %d\r\n", static_cast<int>(status));
    puts("RET: 1\r");
    return;
  }
  do {
    if (quor_hal_crypto_gen_asymmetric_pub_key(priv, &pub) != QuorHalCryptoStatusOk) {
      puts("Error: Failed to generate public key\r");
      break;
    }
    status = store(pub, partition, id, &slot);
    show_status(status, &slot, "write pub key");
    if (status != QuorHalCryptoStatusOk) {
      puts("Error: Failed to save public key\r");
      break;
    }
    puts("Generated public key successfully\r");
    if (quor_hal_crypto_gen_csr_der_ecdsa256(priv, &csr, quor_string_get_cstr(args)) != QuorHalCryptoStatusOk) {
      puts("Error: Failed to generate CSR\r");
      break;
    }
    status = store(csr, partition, id, &slot);
    show_status(status, &slot, "write CSR");
    if (status != QuorHalCryptoStatusOk) break;
    puts("Generated CSR successfully\r");
    // The private key is kept wrapped where the network processor can wrap, plain otherwise.
    status = quor_hal_crypto_wrap_key(priv, &wrapped);
    if (status == QuorHalCryptoStatusUnavailable) {
      puts("Key wrapping is unsupported\r");
    } else if (status != QuorHalCryptoStatusOk) {
      printf("Error wrapping key: %d\r\n", static_cast<int>(status));
    }
    status = store(wrapped != nullptr ? wrapped : priv, partition, id, &slot);
    if (status == QuorHalCryptoStatusOk) puts("Generated private key successfully\r");
    show_status(status, &slot, "write private key");
  } while (false);
  // Each pointer starts null and is freed here, whatever step the loop stopped at.
  quor_hal_crypto_key_free(wrapped);
  quor_hal_crypto_key_free(csr);
  quor_hal_crypto_key_free(pub);
  quor_hal_crypto_key_free(priv);
}

}  // extern "C"

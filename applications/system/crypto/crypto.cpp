// The `crypto` command: dispatch, usage, and what the subcommands share.
#include "crypto/crypto.h"

#include <stdio.h>

#include "cli/args.h"
#include "cli/cli_command.h"
#include "crypto_internal.h"
#include "quor/core/quor_record.h"
#include "toolbox/strint.h"
#include "wifi/wifi.h"

namespace crypto_command_internal {

// Parses at the current position, and only after a success does it move that position to where the
// parser stopped. The next call therefore starts right after this number's last digit: with "0 8
// 1F", three calls give 0, 8 and 0x1F (the last in base 16). A failed call leaves the position
// where it was, so the caller may report an error or try again from the same place.
bool ArgReader::number(uint8_t base, uint32_t max, uint32_t* out) {
  char* end = nullptr;
  uint32_t value = 0;
  if (strint_to_uint32(at_, &end, &value, base) != StrintParseNoError || value > max) return false;
  at_ = end;
  *out = value;
  return true;
}

bool ArgReader::partition(QuorHalCryptoPartition* out) {
  uint32_t value = 0;
  // Any number up to UINT16_MAX parses, and it is then checked against the partition count. A
  // number that parses but names no partition has already been consumed; every caller stops on a
  // false result, so that position is never read again.
  if (!number(10, UINT16_MAX, &value) || value >= QuorHalCryptoPartitionMax) return false;
  *out = static_cast<QuorHalCryptoPartition>(value);
  return true;
}

// Prints the usage in the form that shows the offending argument text, then the failure line the
// subcommands end with.
void bad_arguments(const char* command, const char* usage, QuorString* args) {
  cli_print_usage(command, usage, quor_string_get_cstr(args));
  puts("RET: 1\r");
}

// Statuses not listed here, such as InvalidParameter or Unavailable, print "Unknown error".
void print_status(QuorHalCryptoStatus status) {
  switch (status) {
    case QuorHalCryptoStatusOk: puts("Success\r"); break;
    case QuorHalCryptoStatusFail: puts("Fail\r"); break;
    case QuorHalCryptoStatusFailWrite: puts("Write error\r"); break;
    case QuorHalCryptoStatusStorageFull: puts("Storage full\r"); break;
    case QuorHalCryptoStatusDuplicate: puts("Duplicate key\r"); break;
    case QuorHalCryptoStatusNotFound: puts("Key not found\r"); break;
    case QuorHalCryptoStatusErrorCrc: puts("CRC error\r"); break;
    default: puts("Unknown error\r"); break;
  }
}

// Prints partition and type in decimal and the id in hex. For example, partition 1, type 8, id
// 0x1F and the name "write" give "Key 1:8:1F write SUCCESS" followed by "RET: 0". A failure prints
// the same prefix, the status text and "RET: 1".
void show_status(QuorHalCryptoStatus status, const QuorHalCryptoKeySlot* slot, const char* name) {
  const int partition = static_cast<int>(slot->address.partition);
  const int type = static_cast<int>(slot->header.type);
  const unsigned long id = slot->header.id;
  if (status == QuorHalCryptoStatusOk) {
    printf("Key %d:%d:%lX %s SUCCESS\r\nRET: 0\r\n", partition, type, id, name);
    return;
  }
  printf("Key %d:%d:%lX %s ERROR: ", partition, type, id, name);
  print_status(status);
  puts("RET: 1\r");
}

// The slot is zero-initialised, so only the three fields show_status prints carry values.
QuorHalCryptoKeySlot requested_slot(QuorHalCryptoPartition partition, uint32_t type, uint32_t id) {
  QuorHalCryptoKeySlot slot = {};
  slot.address.partition = partition;
  slot.header.type = type;
  slot.header.id = id;
  return slot;
}

// The slot first holds the request, so the result line still names partition, type and id even
// where the write call fills in nothing.
QuorHalCryptoStatus store(const QuorHalCryptoKey* key, QuorHalCryptoPartition partition, uint32_t id,
                          QuorHalCryptoKeySlot* slot) {
  *slot = requested_slot(partition, static_cast<uint32_t>(key->type), id);
  return quor_hal_crypto_storage_write_ex(key, partition, id, slot);
}

// rest() points into args' own buffer, so its distance from the buffer's start is the count of
// characters already read. For "0 8 1F 0 16 AABB", after five numbers the distance is 11, and
// trimming leaves "AABB". args must not change between the reads and this call.
void keep_rest(QuorString* args, const ArgReader& reader) {
  quor_string_right(args, static_cast<size_t>(reader.rest() - quor_string_get_cstr(args)));
  quor_string_trim(args, " \n\r\t");
}

}  // namespace crypto_command_internal

extern "C" {

void crypto_command_print_usage(void) {
  puts("Usage:\r");
  puts("crypto <cmd> <args>\r");
  puts("Cmd list:\r");
  puts("\tcrypto wipe <partition> Clear crypto storage.\r");
  puts("\tcrypto dump Dump crypto storage.\r");
  puts("\tcrypto read <partition> <type> <id: in HEX> Read key from NWP flash.\r");
  puts("\tcrypto write <partition> <type> <id: in HEX> <wrap: 0 or 1> <size> <data: in Byte> Write key to NWP flash\r");
  puts("\tcrypto gen <partition> <type> <id: in HEX> <wrap: 0 or 1> Generate key from NWP flash\r");
  puts("\tcrypto gen_csr <partition> <id: in HEX> <reserved: in HEX> <subject_name> Generate CSR from NWP flash\r");
  puts("\tcrypto list <partition> List keys from NWP flash\r");
  puts("\t\t<partition> 0-partition_main, 1-partition_user.\r");
}

const char* crypto_command_show_type(QuorHalCryptoKeyType type) {
  // The table is indexed by the type's numeric value, so entry n must name the type whose value is
  // n.
  static const char* const kNames[] = {
      "QuorHalCryptoKeyTypeAes128",          "QuorHalCryptoKeyTypeAes192",
      "QuorHalCryptoKeyTypeAes256",          "QuorHalCryptoKeyTypeHmacSha1",
      "QuorHalCryptoKeyTypeHmacSha256",      "QuorHalCryptoKeyTypeHmacSha384",
      "QuorHalCryptoKeyTypeHmacSha512",      "QuorHalCryptoKeyTypeEcdsaPriv224",
      "QuorHalCryptoKeyTypeEcdsaPriv256",    "QuorHalCryptoKeyTypeEcdsaPub224",
      "QuorHalCryptoKeyTypeEcdsaPub256",     "QuorHalCryptoKeyTypeCsrDerEcdsa256",
      "QuorHalCryptoKeyTypeCrtDerEcdsa256",  "QuorHalCryptoKeyTypeMatterAttestation",
      "QuorHalCryptoKeyTypeMatterSetup",     "QuorHalCryptoKeyTypeMatterDeviceInfo",
  };
  // Through the unsigned cast a negative value becomes large and also gives "Unknown type".
  const auto index = static_cast<uint32_t>(type);
  return index < sizeof kNames / sizeof kNames[0] ? kNames[index] : "Unknown type";
}

void crypto_command(PipeSide* pipe, QuorString* args, void* /*context*/) {
  // The storage is the network processor's flash: wait until the Wi-Fi service started it.
  quor_record_open(RECORD_WIFI);
  // Each subcommand receives the same args that the first word was read from.
  static const struct {
    const char* name;
    CliCommandExecuteCallback run;
  } kSubcommands[] = {{"dump", crypto_command_dump},   {"wipe", crypto_command_wipe},
                      {"write", crypto_command_write}, {"read", crypto_command_read},
                      {"gen", crypto_command_gen},     {"gen_csr", crypto_command_gen_csr},
                      {"list", crypto_command_list}};
  QuorString* word = quor_string_alloc();
  CliCommandExecuteCallback run = nullptr;
  // If no word can be read, run stays null and the usage is printed. The names are distinct, so at
  // most one entry matches.
  if (args_read_string_and_trim(args, word)) {
    for (const auto& subcommand : kSubcommands) {
      if (quor_string_equal_str(word, subcommand.name)) run = subcommand.run;
    }
  }
  if (run != nullptr) {
    run(pipe, args, nullptr);
  } else {
    // An unknown or missing subcommand prints the full usage and no "RET:" line.
    crypto_command_print_usage();
  }
  quor_string_free(word);
  // There is no early return above, so every path reaches this close of the record opened at the
  // start.
  quor_record_close(RECORD_WIFI);
}

}  // extern "C"

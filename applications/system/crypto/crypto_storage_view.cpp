// `crypto wipe`, `dump`, `read` and `list`: the storage as it is.
#include <stdio.h>
#include <stdlib.h>

#include "crypto/crypto.h"
#include "crypto_internal.h"
#include "nwp/sl_si91x.h"

using namespace crypto_command_internal;

namespace {

// Dump reads the flash in pieces of this size through one heap buffer; an area of 0x5000 bytes
// gives 20 pieces.
constexpr uint32_t kDumpBlock = 1024;
// Bytes per hex line in both dump and read; a 1024-byte piece prints as 32 lines.
constexpr uint32_t kBytesPerLine = 32;

// "%08lx: " and "%02x " for each of `count` bytes, then "\r" by puts.
void print_hex_line(unsigned long address, const uint8_t* bytes, uint32_t count) {
  // Sized for the longest line: 10 characters of "%08lx: ", 3 per byte (96 for 32 bytes), one "\r"
  // and the terminator, 108 in all, so count must not exceed kBytesPerLine.
  char line[10 + 3 * kBytesPerLine + 2];
  int at = snprintf(line, sizeof line, "%08lx: ", address);
  for (uint32_t i = 0; i < count; ++i) at += snprintf(line + at, sizeof line - at, "%02x ", bytes[i]);
  snprintf(line + at, sizeof line - at, "\r");
  // puts appends the "\n", so each line ends in "\r\n".
  puts(line);
}

}  // namespace

extern "C" {

void crypto_command_wipe(PipeSide* /*pipe*/, QuorString* args, void* /*context*/) {
  ArgReader reader(args);
  QuorHalCryptoPartition partition = QuorHalCryptoPartitionMain;
  // Empty arguments and a partition the reader refuses both get the partition text as usage, as
  // "crypto wipe 2" does.
  if (quor_string_empty(args) || !reader.partition(&partition)) {
    bad_arguments("crypto wipe", kPartitionText, args);
    return;
  }
  // Only the two partitions get past the reader, so anything other than Main is named
  // partition_user.
  const char* name = partition == QuorHalCryptoPartitionMain ? "partition_main" : "partition_user";
  // Erases from the partition's start over its erase size, cast to 16 bits for the flash call; an
  // erase passes no data pointer.
  const sl_status_t status = sl_si91x_command_to_write_common_flash(
      quor_hal_crypto_storage_partition_start(partition), nullptr,
      static_cast<uint16_t>(quor_hal_crypto_storage_partition_erase_size(partition)), SL_SI91X_COMMON_FLASH_ERASE);
  if (status != SL_STATUS_OK) {
    printf("Error: Failed to wipe NWP flash %s: 0x%08lx\r\n", name, static_cast<unsigned long>(status));
    puts("RET: 1\r");
    return;
  }
  printf("Wipe NWP flash %s\r\n", name);
  puts("RET: 0\r");
}

void crypto_command_dump(PipeSide* /*pipe*/, QuorString* /*args*/, void* /*context*/) {
  auto* block = static_cast<uint8_t*>(malloc(kDumpBlock));
  // Addresses run from 0 over the whole storage area, across both partitions.
  for (uint32_t address = 0; address < QUOR_HAL_CRYPTO_STORAGE_AREA_SIZE; address += kDumpBlock) {
    const sl_status_t status = sl_si91x_command_to_read_common_flash(address, kDumpBlock, block);
    if (status != SL_STATUS_OK) {
      // A failed read ends the dump after the pieces already printed, with RET: 1 and the buffer
      // freed.
      printf("Error: Failed to read from NWP flash:: 0x%08lx\r\n", static_cast<unsigned long>(status));
      puts("RET: 1\r");
      free(block);
      return;
    }
    printf("Read data from NWP flash address:: 0x%08lx\r\n", static_cast<unsigned long>(address));
    for (uint32_t line = 0; line < kDumpBlock; line += kBytesPerLine) {
      print_hex_line(address + line, block + line, kBytesPerLine);
    }
  }
  free(block);
  puts("RET: 0\r");
}

void crypto_command_read(PipeSide* /*pipe*/, QuorString* args, void* /*context*/) {
  static const char* const kUsage = "<partition> <type> <id: in HEX> Read key from NWP flash.\r\n";
  ArgReader reader(args);
  QuorHalCryptoPartition partition = QuorHalCryptoPartitionMain;
  uint32_t type = 0;
  uint32_t id = 0;
  // Empty arguments give the full read usage; a bad partition gives only the partition text.
  if (quor_string_empty(args)) {
    bad_arguments("crypto read", kUsage, args);
    return;
  }
  if (!reader.partition(&partition)) {
    bad_arguments("crypto read", kPartitionText, args);
    return;
  }
  // Type is parsed in decimal and then id in hexadecimal; either failing, as "0 x" fails on the
  // type, gives the read usage.
  if (!reader.number(10, UINT32_MAX, &type) || !reader.number(16, UINT32_MAX, &id)) {
    bad_arguments("crypto read", kUsage, args);
    return;
  }
  // The slot starts as the requested one, so show_status can name partition:type:id even when the
  // read fails, as in "Key 0:0:99 read ERROR: Key not found".
  QuorHalCryptoKeySlot slot = requested_slot(partition, type, id);
  QuorHalCryptoKey* key = nullptr;
  const QuorHalCryptoStatus status =
      quor_hal_crypto_storage_read_ex(&key, &slot, partition, static_cast<QuorHalCryptoKeyType>(type), id);
  // key is only used and freed on success; on any other status only show_status runs.
  if (status == QuorHalCryptoStatusOk) {
    const QuorHalCryptoKeySlotHeader& h = slot.header;
    printf("partition: %d\r\n", static_cast<int>(slot.address.partition));
    printf("magic_number: 0x%08lx\r\n", static_cast<unsigned long>(h.magic_number));
    printf("key_reserved: 0x%04X\r\n", static_cast<unsigned>(h.reserved));
    // key_size comes from the key's own length; the other fields come from the slot header the
    // read filled in.
    printf("key_size: %d\r\n", static_cast<int>(key->length));
    printf("key_type: %ld\r\n", static_cast<long>(h.type));
    printf("key_type_name: %s\r\n", crypto_command_show_type(static_cast<QuorHalCryptoKeyType>(h.type)));
    printf("key_flags: 0x%08lX\r\n", static_cast<unsigned long>(h.flags));
    printf("key_id: 0x%08lX\r\n", static_cast<unsigned long>(h.id));
    printf("key_reserved1: 0x%08lX\r\n", static_cast<unsigned long>(h.reserved1));
    printf("key_crc32: 0x%08lX\r\n", static_cast<unsigned long>(h.crc32));
    puts("key_data:\r");
    for (uint32_t at = 0; at < key->length; at += kBytesPerLine) {
      // Bytes left for this line: a 40-byte key gives 32 at offset 0, then 8 at offset 32.
      const uint32_t count = key->length - at < kBytesPerLine ? key->length - at : kBytesPerLine;
      if (count == kBytesPerLine) {
        print_hex_line(at, key->data + at, count);
      } else {
        // A last, short line is ended by the one "\r" that follows the data.
        printf("%08lx: ", static_cast<unsigned long>(at));
        for (uint32_t i = 0; i < count; ++i) printf("%02x ", key->data[at + i]);
      }
    }
    puts("\r");
    quor_hal_crypto_key_free(key);
  }
  // Prints the result line and RET for every status, success included.
  show_status(status, &slot, "read");
}

void crypto_command_list(PipeSide* /*pipe*/, QuorString* args, void* /*context*/) {
  static const char* const kUsage = "<partition> List keys from NWP flash.\r\n";
  ArgReader reader(args);
  QuorHalCryptoPartition partition = QuorHalCryptoPartitionMain;
  if (quor_string_empty(args)) {
    bad_arguments("crypto list", kUsage, args);
    return;
  }
  if (!reader.partition(&partition)) {
    bad_arguments("crypto list", kPartitionText, args);
    return;
  }
  puts("\t<part>\t<type>\t<id>\r");
  QuorHalCryptoKeyIter iter = quor_hal_crypto_key_iter_init(partition);
  // Before any key is listed, a failure names the partition with type and id 0.
  QuorHalCryptoKeySlot last = requested_slot(partition, 0, 0);
  for (;;) {
    QuorHalCryptoKey* key = nullptr;
    QuorHalCryptoKeySlot slot;
    const QuorHalCryptoStatus status = quor_hal_crypto_key_iter_get_and_advance(&iter, &key, &slot);
    // Both statuses end the listing with RET: 0, so an empty partition prints only the header
    // line.
    if (status == QuorHalCryptoStatusStorageFull || status == QuorHalCryptoStatusNotFound) {
      puts("RET: 0\r");
      return;
    }
    if (status != QuorHalCryptoStatusOk) {
      // Any other failure is reported against the last key listed, or against the placeholder slot
      // if none was.
      show_status(status, &last, "read");
      return;
    }
    printf("key:\t%d\t%d\t0x%08lX\r\n", static_cast<int>(partition), static_cast<int>(slot.header.type),
           static_cast<unsigned long>(slot.header.id));
    // Only the slot header is printed; each key the iterator hands out is freed at once.
    quor_hal_crypto_key_free(key);
    last = slot;
  }
}

}  // extern "C"

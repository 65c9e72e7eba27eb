/*
 * Stores keys as append-only slot lists in the network processor's common flash, going through the
 * driver's common-flash read and write commands and keeping no state between calls. Reading walks
 * a partition from offset 0 with the iterator: open_slot reads and bounds a header, load_key reads
 * the data into a zeroed key object and checks the CRC, and the offset then moves on by header
 * plus data size. Writing uses find_empty_slot to walk to the first erased header, refusing a
 * duplicate type and id and requiring the whole new span to read erased. It then writes the
 * header, then the data, and reads both back to compare.
 */
#include "quor_hal/quor_hal_crypto_storage.h"

#include <stdlib.h>
#include <string.h>

#include "nwp/sl_si91x.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_log.h"
#include "toolbox/crc32.h"

namespace {

constexpr const char* kTag = "QuorHalCryptoStorage";
constexpr uint32_t kHeaderSize = QUOR_HAL_CRYPTO_STORAGE_HEADER_SIZE;
// The CRC always runs over this many data bytes, whatever a slot's size, so short keys are padded
// with zeros.
constexpr uint32_t kDataMax = QUOR_HAL_CRYPTO_KEY_DATA_SIZE;
// The bytes of a header the CRC covers before the data.
constexpr size_t kHeaderCrcSize = offsetof(QuorHalCryptoKeySlotHeader, crc32);

// Absolute common-flash addresses; every bound check compares an absolute address against end.
struct Partition {
  uint32_t start;
  uint32_t end;  // the limit of every bound check
  uint32_t erase_size;
};

constexpr Partition kPartitions[QuorHalCryptoPartitionMax] = {
    {0x0000, 0x3FFF, 0x4000},
    {0x4000, 0x4FFF, 0x1000},
};

// Every public entry passes through here, so a partition value outside Main..User stops the system
// before any flash access.
const Partition& partition_of(QuorHalCryptoPartition partition) {
  quor_check(partition >= QuorHalCryptoPartitionMain && partition < QuorHalCryptoPartitionMax);
  return kPartitions[partition];
}

// Any driver status other than SL_STATUS_OK is logged and reported as Fail; the driver fills
// `out`.
QuorHalCryptoStatus flash_read(uint32_t address, void* out, size_t length) {
  const sl_status_t status = sl_si91x_command_to_read_common_flash(address, length, static_cast<uint8_t*>(out));
  if (status != SL_STATUS_OK) {
    QUOR_LOG_E(kTag, "Failed to read from NWP flash: 0x%08lx\r\n", static_cast<unsigned long>(status));
    return QuorHalCryptoStatusFail;
  }
  return QuorHalCryptoStatusOk;
}

QuorHalCryptoStatus flash_write(uint32_t address, const void* data, size_t length) {
  // A key with no data needs no second driver command, so an empty write counts as done.
  if (length == 0) return QuorHalCryptoStatusOk;
  const sl_status_t status = sl_si91x_command_to_write_common_flash(
      address, static_cast<const uint8_t*>(data), static_cast<uint16_t>(length), SL_SI91X_COMMON_FLASH_WRITE);
  if (status != SL_STATUS_OK) {
    QUOR_LOG_E(kTag, "Failed to write to NWP flash: 0x%08lx\r\n", static_cast<unsigned long>(status));
    return QuorHalCryptoStatusFail;
  }
  return QuorHalCryptoStatusOk;
}

// The header's first 24 bytes, then the data zero-padded to 996 bytes.
uint32_t slot_crc(const QuorHalCryptoKeySlotHeader& header, const uint8_t* data, size_t size) {
  // Seeded with 0 over the header bytes before crc32, then over a calloc'd buffer so the bytes
  // past `size` are zero. For example, size 100 hashes 24 header bytes, 100 data bytes and 896
  // zeros. `size` must not exceed kDataMax.
  uint32_t crc = crc32_calc_buffer(0, &header, kHeaderCrcSize);
  auto* padded = static_cast<uint8_t*>(calloc(1, kDataMax));
  memcpy(padded, data, size);
  crc = crc32_calc_buffer(crc, padded, kDataMax);
  memset(padded, 0, kDataMax);  // it held key material
  free(padded);
  return crc;
}

// The slot at `address`: its header, or StorageFull at the end value, Fail, or NotFound where
// no slot is (erased space, or anything that is not a slot).
QuorHalCryptoStatus open_slot(const QuorHalCryptoKeyAddress& address, QuorHalCryptoKeySlot* slot) {
  const Partition& partition = partition_of(address.partition);
  const uint32_t absolute = partition.start + address.offset;
  // At or past the end value no header is read; the iterator treats this as the end of the list.
  if (absolute >= partition.end) return QuorHalCryptoStatusStorageFull;
  const QuorHalCryptoStatus status = flash_read(absolute, &slot->header, kHeaderSize);
  if (status != QuorHalCryptoStatusOk) return status;
  // Erased flash (0xFFFFFFFF) fails the magic test, so it lands here as well; the address is
  // copied only for a real slot.
  if (slot->header.magic_number != QUOR_HAL_CRYPTO_STORAGE_MAGIC || slot->header.size > kDataMax) {
    return QuorHalCryptoStatusNotFound;
  }
  slot->address = address;
  return QuorHalCryptoStatusOk;
}

QuorHalCryptoStatus load_key(const QuorHalCryptoKeySlot& slot, QuorHalCryptoKey* key) {
  const uint32_t absolute = partition_of(slot.address.partition).start + slot.address.offset;
  // Type, flags and length are filled before the CRC check, so on ErrorCrc the caller still owns
  // the key object and must free it.
  const QuorHalCryptoStatus status = flash_read(absolute + kHeaderSize, key->data, slot.header.size);
  if (status != QuorHalCryptoStatusOk) return status;
  key->length = slot.header.size;
  key->type = static_cast<QuorHalCryptoKeyType>(slot.header.type);
  key->flags = static_cast<QuorHalCryptoKeyFlag>(slot.header.flags);
  // The key object is zero-filled beyond `size`, as the CRC wants it.
  if (slot_crc(slot.header, key->data, slot.header.size) != slot.header.crc32) {
    QUOR_LOG_E(kTag, "Error: Key CRC32 mismatch for read key\r\n");
    return QuorHalCryptoStatusErrorCrc;
  }
  return QuorHalCryptoStatusOk;
}

// Erased flash reads 0xFF in every byte; an empty range counts as erased.
bool all_erased(const uint8_t* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] != 0xFF) return false;
  }
  return true;
}

// Where a slot of `size` data bytes with `type` and `id` goes: its absolute address.
QuorHalCryptoStatus find_empty_slot(const Partition& partition, uint32_t type, uint32_t id, uint32_t size,
                                    uint32_t* address_out) {
  // Walks the same list as the iterator but checks no CRCs: any header with the magic and a size
  // within kDataMax is stepped over by its size.
  uint32_t offset = 0;
  for (;;) {
    const uint32_t address = partition.start + offset;
    // The whole header must fit below the end value before it is read.
    if (address + kHeaderSize > partition.end) return QuorHalCryptoStatusStorageFull;
    QuorHalCryptoKeySlotHeader header;
    const QuorHalCryptoStatus status = flash_read(address, &header, kHeaderSize);
    if (status != QuorHalCryptoStatusOk) return status;
    if (header.magic_number == QUOR_HAL_CRYPTO_STORAGE_MAGIC && header.size <= kDataMax) {
      // Duplicates are found only among slots before the first erased header, which is where every
      // write appends.
      if (header.type == type && header.id == id) return QuorHalCryptoStatusDuplicate;
      offset += kHeaderSize + header.size;
      continue;
    }
    if (header.magic_number != QUOR_HAL_CRYPTO_STORAGE_ERASED) {
      // Neither a slot nor erased flash: nothing behind it can be trusted to be free.
      QUOR_LOG_E(kTag, "Unexpected slot header 0x%08lx at 0x%08lx", static_cast<unsigned long>(header.magic_number),
                 static_cast<unsigned long>(address));
      return QuorHalCryptoStatusFail;
    }
    // A header that ends exactly at the end value leaves no room for data, even an empty key.
    if (address + kHeaderSize >= partition.end) return QuorHalCryptoStatusStorageFull;
    // Example: in Main (end 0x3FFF) a 100-byte key at 0x3F00 spans to 0x3F80 and fits, and one of
    // 300 bytes at 0x3F00 would reach 0x402C and is refused.
    if (address + kHeaderSize + size > partition.end) {
      QUOR_LOG_E(kTag, "Key exceeds storage limits");
      return QuorHalCryptoStatusStorageFull;
    }
    const size_t span = kHeaderSize + size;
    auto* space = static_cast<uint8_t*>(malloc(span));
    QuorHalCryptoStatus result = flash_read(address, space, span);
    // The whole span, not only the header, must read erased, so the new slot never lands on partly
    // written space.
    if (result == QuorHalCryptoStatusOk && !all_erased(space, span)) result = QuorHalCryptoStatusFail;
    memset(space, 0, span);
    free(space);
    if (result == QuorHalCryptoStatusOk) *address_out = address;
    return result;
  }
}

// The slot as written, read back and compared.
QuorHalCryptoStatus verify_slot(uint32_t address, const QuorHalCryptoKeySlotHeader& header, const uint8_t* data) {
  QuorHalCryptoKeySlotHeader stored;
  QuorHalCryptoStatus status = flash_read(address, &stored, kHeaderSize);
  if (status != QuorHalCryptoStatusOk) return status;
  // The read length is capped at kDataMax, so the buffer is never overrun.
  const size_t size = header.size < kDataMax ? header.size : kDataMax;
  auto* bytes = static_cast<uint8_t*>(calloc(1, kDataMax));
  status = flash_read(address + kHeaderSize, bytes, size);
  // The stored CRC is compared along with the rest of the header.
  const bool same = memcmp(&stored, &header, kHeaderSize) == 0 && memcmp(bytes, data, size) == 0;
  memset(bytes, 0, kDataMax);
  free(bytes);
  // A failed data read is reported only after the buffer is wiped and freed.
  if (status != QuorHalCryptoStatusOk) return status;
  if (!same) {
    QUOR_LOG_E(kTag, "Failed to write key\r\n");
    return QuorHalCryptoStatusFailWrite;
  }
  return QuorHalCryptoStatusOk;
}

}  // namespace

extern "C" {

uint32_t quor_hal_crypto_storage_partition_start(QuorHalCryptoPartition partition) {
  return partition_of(partition).start;
}

uint32_t quor_hal_crypto_storage_partition_end(QuorHalCryptoPartition partition) {
  return partition_of(partition).end;
}

uint32_t quor_hal_crypto_storage_partition_erase_size(QuorHalCryptoPartition partition) {
  return partition_of(partition).erase_size;
}

QuorHalCryptoKeyIter quor_hal_crypto_key_iter_init(QuorHalCryptoPartition partition) {
  // Called only for its check, so a bad partition stops the system before the iterator is built.
  partition_of(partition);
  return QuorHalCryptoKeyIter{{partition, 0}};
}

QuorHalCryptoStatus quor_hal_crypto_key_iter_get_and_advance(QuorHalCryptoKeyIter* iter, QuorHalCryptoKey** key_out,
                                                             QuorHalCryptoKeySlot* slot_out) {
  quor_check(iter != nullptr && key_out != nullptr);
  QuorHalCryptoKeySlot slot = {};
  QuorHalCryptoStatus status = open_slot(iter->address, &slot);
  if (status != QuorHalCryptoStatusOk) return status;
  // calloc leaves the data zero past the slot's size, which the CRC in load_key relies on.
  auto* key = static_cast<QuorHalCryptoKey*>(calloc(1, sizeof(QuorHalCryptoKey)));
  status = load_key(slot, key);
  if (status != QuorHalCryptoStatusOk) {
    // On any failure `*key_out` and the iterator stay unchanged, so another call re-reads the same
    // slot.
    quor_hal_crypto_key_free(key);
    return status;
  }
  *key_out = key;
  if (slot_out != nullptr) *slot_out = slot;
  iter->address.offset += kHeaderSize + slot.header.size;
  return QuorHalCryptoStatusOk;
}

QuorHalCryptoStatus quor_hal_crypto_storage_read_ex(QuorHalCryptoKey** key_out, QuorHalCryptoKeySlot* slot_out,
                                                    QuorHalCryptoPartition partition, QuorHalCryptoKeyType type,
                                                    uint32_t id) {
  quor_check(key_out != nullptr);
  QuorHalCryptoKeyIter iter = quor_hal_crypto_key_iter_init(partition);
  for (;;) {
    QuorHalCryptoKey* key = nullptr;
    QuorHalCryptoKeySlot slot;
    const QuorHalCryptoStatus status = quor_hal_crypto_key_iter_get_and_advance(&iter, &key, &slot);
    // Reaching the end value means the list ended without a match; NotFound from erased space
    // passes through as it is, and ErrorCrc or Fail ends the search, hiding every slot after it.
    if (status == QuorHalCryptoStatusStorageFull) return QuorHalCryptoStatusNotFound;
    if (status != QuorHalCryptoStatusOk) return status;
    if (slot.header.id == id && slot.header.type == static_cast<uint32_t>(type)) {
      *key_out = key;
      if (slot_out != nullptr) *slot_out = slot;
      return QuorHalCryptoStatusOk;
    }
    // Every key that does not match is freed; only the returned one belongs to the caller.
    quor_hal_crypto_key_free(key);
  }
}

QuorHalCryptoStatus quor_hal_crypto_storage_read(QuorHalCryptoKey** key_out, QuorHalCryptoPartition partition,
                                                 QuorHalCryptoKeyType type, uint32_t id) {
  return quor_hal_crypto_storage_read_ex(key_out, nullptr, partition, type, id);
}

QuorHalCryptoStatus quor_hal_crypto_storage_write_ex(const QuorHalCryptoKey* key, QuorHalCryptoPartition partition,
                                                     uint32_t id, QuorHalCryptoKeySlot* slot_out) {
  // A length above kDataMax stops the system before the partition is even scanned.
  quor_check(key != nullptr && key->length <= kDataMax);
  const Partition& range = partition_of(partition);
  uint32_t address = 0;
  QuorHalCryptoStatus status = find_empty_slot(range, static_cast<uint32_t>(key->type), id, key->length, &address);
  if (status == QuorHalCryptoStatusDuplicate) {
    QUOR_LOG_E(kTag, "Key with type %d and id 0x%08lx already exists", static_cast<int>(key->type),
               static_cast<unsigned long>(id));
    return status;
  }
  if (status == QuorHalCryptoStatusStorageFull) {
    QUOR_LOG_E(kTag, "No free space for key storage");
    return status;
  }
  if (status != QuorHalCryptoStatusOk) {
    QUOR_LOG_E(kTag, "Failed to find a clean place for key storage: %d", static_cast<int>(status));
    return status;
  }

  // Zeroing leaves crc32 at 0 until it is set; slot_crc does not read it because the CRC covers
  // only the bytes before that field.
  QuorHalCryptoKeySlot slot = {};
  slot.header.magic_number = QUOR_HAL_CRYPTO_STORAGE_MAGIC;
  slot.header.reserved = 0xFFFF;
  slot.header.size = key->length;
  slot.header.type = static_cast<uint32_t>(key->type);
  slot.header.flags = static_cast<uint32_t>(key->flags);
  slot.header.id = id;
  slot.header.reserved1 = 0xFFFFFFFF;
  slot.header.crc32 = slot_crc(slot.header, key->data, key->length);
  // The slot's address is kept relative to the partition's start, the way the iterator counts
  // offsets.
  slot.address = {partition, address - range.start};
  // `slot_out` is filled before anything is written, so it holds the intended slot even when a
  // write or the read-back fails.
  if (slot_out != nullptr) *slot_out = slot;

  // The data is written only after the header write succeeded, and verify_slot then compares both
  // against what was meant to be written.
  status = flash_write(address, &slot.header, kHeaderSize);
  if (status == QuorHalCryptoStatusOk) status = flash_write(address + kHeaderSize, key->data, key->length);
  if (status != QuorHalCryptoStatusOk) return status;
  return verify_slot(address, slot.header, key->data);
}

}  // extern "C"

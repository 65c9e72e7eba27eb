// The key storage in the network processor's common flash: keys, certificates, certificate
// requests and factory records (QuorHalCryptoKey) kept where firmware updates of the application
// core do not reach them.
//
// A 20 KiB area at common-flash address 0 holds two partitions, Main (0x0000, 16 KiB) and User
// (0x4000, 4 KiB), each a packed list of slots from its start: a 28-byte header with a CRC-32,
// then the key's data. Slots are appended only; space comes back only when a whole partition is
// erased (with the driver's erase call over the range quor_hal_crypto_storage_partition_*
// give). A type and id pair is unique within a partition.
//
// Every call reads the flash (no state in memory) and takes no lock: the driver serialises the
// single flash commands, and the writers (the `crypto` command, the backup server) act on the
// host's request one at a time. Threads only, once the Wi-Fi service has started the network
// processor. A null key or output pointer, or a partition of Max or above, stops the system.
//
// Statuses (QuorHalCryptoStatus): Ok; NotFound (no such key, or erased space reached); Duplicate
// (the type and id exist in the partition); StorageFull (the end of the partition); ErrorCrc (a
// damaged slot: it hides every slot after it until the partition is erased); Fail (the driver
// failed, or the free space is not erased); FailWrite (the read-back differs). Failures are
// logged with tag "QuorHalCryptoStorage".
#pragma once

#include <stdint.h>

#include "quor_hal/quor_hal_crypto.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  QuorHalCryptoPartitionMain = 0,
  QuorHalCryptoPartitionUser = 1,
  QuorHalCryptoPartitionMax = 2,
} QuorHalCryptoPartition;

// "VANT" with "V" in the most significant byte: the first four bytes in flash read "TNAV".
#define QUOR_HAL_CRYPTO_STORAGE_MAGIC 0x56414E54u
#define QUOR_HAL_CRYPTO_STORAGE_ERASED 0xFFFFFFFFu
#define QUOR_HAL_CRYPTO_STORAGE_HEADER_SIZE 28u
// Both partitions, from common-flash address 0.
#define QUOR_HAL_CRYPTO_STORAGE_AREA_SIZE 0x5000u

// A slot's header in flash, little-endian.
typedef struct __attribute__((packed)) {
  uint32_t magic_number;  // QUOR_HAL_CRYPTO_STORAGE_MAGIC
  uint16_t reserved;      // written as 0xFFFF
  uint16_t size;          // data bytes after the header, at most 996
  uint32_t type;          // QuorHalCryptoKeyType
  uint32_t flags;         // QuorHalCryptoKeyFlag
  uint32_t id;            // chosen by the writer
  uint32_t reserved1;     // written as 0xFFFFFFFF
  uint32_t crc32;         // over bytes 0-23, then the data zero-padded to 996 bytes
} QuorHalCryptoKeySlotHeader;

#ifdef __cplusplus
static_assert(sizeof(QuorHalCryptoKeySlotHeader) == QUOR_HAL_CRYPTO_STORAGE_HEADER_SIZE, "slot header size");
#else
_Static_assert(sizeof(QuorHalCryptoKeySlotHeader) == QUOR_HAL_CRYPTO_STORAGE_HEADER_SIZE, "slot header size");
#endif

// Where a slot is: its partition and its offset from the partition's start.
typedef struct {
  QuorHalCryptoPartition partition;
  uint32_t offset;
} QuorHalCryptoKeyAddress;

// A copy of a slot's header and where it is.
typedef struct {
  QuorHalCryptoKeySlotHeader header;
  QuorHalCryptoKeyAddress address;
} QuorHalCryptoKeySlot;

// The next slot to read.
typedef struct {
  QuorHalCryptoKeyAddress address;
} QuorHalCryptoKeyIter;

// The partition's first common-flash address, its end value (the limit of every bound check:
// 0x3FFF and 0x4FFF) and the size its erase covers (0x4000 and 0x1000).
uint32_t quor_hal_crypto_storage_partition_start(QuorHalCryptoPartition partition);
uint32_t quor_hal_crypto_storage_partition_end(QuorHalCryptoPartition partition);
uint32_t quor_hal_crypto_storage_partition_erase_size(QuorHalCryptoPartition partition);

// The key with this type and id: a new key object in `*key_out` (free it with
// quor_hal_crypto_key_free) on Ok. Walks the partition from its start; NotFound when the list
// ends without it; ErrorCrc or Fail when a slot before it cannot be read.
QuorHalCryptoStatus quor_hal_crypto_storage_read(QuorHalCryptoKey** key_out, QuorHalCryptoPartition partition,
                                                 QuorHalCryptoKeyType type, uint32_t id);
// The same, also copying the slot (header and address) into `slot_out` when it is not null.
QuorHalCryptoStatus quor_hal_crypto_storage_read_ex(QuorHalCryptoKey** key_out, QuorHalCryptoKeySlot* slot_out,
                                                    QuorHalCryptoPartition partition, QuorHalCryptoKeyType type,
                                                    uint32_t id);

// Appends `key` (type, flags, length and data as they are) under `id`; copies the new slot into
// `slot_out` when it is not null. Duplicate, StorageFull, Fail (driver, or free space that is
// not erased, or a header that is neither a slot nor erased flash), FailWrite (read-back).
QuorHalCryptoStatus quor_hal_crypto_storage_write_ex(const QuorHalCryptoKey* key, QuorHalCryptoPartition partition,
                                                     uint32_t id, QuorHalCryptoKeySlot* slot_out);

// An iterator at the partition's first slot.
QuorHalCryptoKeyIter quor_hal_crypto_key_iter_init(QuorHalCryptoPartition partition);
// The next key (a new object in `*key_out`) and its slot (into `slot_out` when not null); the
// iterator moves on only on Ok. NotFound at erased space, StorageFull at the partition's end
// value: both end the list. ErrorCrc or Fail for a slot that cannot be read.
QuorHalCryptoStatus quor_hal_crypto_key_iter_get_and_advance(QuorHalCryptoKeyIter* iter, QuorHalCryptoKey** key_out,
                                                             QuorHalCryptoKeySlot* slot_out);

#ifdef __cplusplus
}
#endif

// The key storage of the whole firmware on the simulated board, over the network processor's
// common flash: the slots' bytes as they land in flash, the walk's outcomes, and a power cut
// between a slot's header and its data.
#include "quor_hal/quor_hal_crypto_storage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "firmware_fixture.h"
#include "nwp/sl_si91x.h"
#include "quor/core/quor_record.h"
#include "sim/host_peer.h"
#include "sim/machine.h"
#include "sim/nwp.h"
#include "wifi/wifi.h"

namespace {

using Bytes = std::vector<uint8_t>;
using talovar_test::Boot;
using talovar_test::BootStage;

// Bitwise CRC-32 (ISO-HDLC), written here so the firmware's table is not its own judge.
uint32_t reference_crc32(const Bytes& bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

uint32_t le32(const Bytes& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

Bytes pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + seed);
  return bytes;
}

// A key object of the firmware's heap, as the key storage receives them.
QuorHalCryptoKey* make_key(uint32_t type, const Bytes& data, uint32_t flags = QuorHalCryptoKeyFlagNone) {
  QuorHalCryptoKey* key = nullptr;
  EXPECT_EQ(quor_hal_crypto_key_init_raw(&key, static_cast<QuorHalCryptoKeyType>(type), data.data(), data.size()),
            QuorHalCryptoStatusOk);
  key->flags = static_cast<QuorHalCryptoKeyFlag>(flags);
  return key;
}

QuorHalCryptoStatus write(QuorHalCryptoPartition partition, uint32_t type, uint32_t id, const Bytes& data,
                          QuorHalCryptoKeySlot* slot = nullptr) {
  QuorHalCryptoKey* key = make_key(type, data);
  const QuorHalCryptoStatus status = quor_hal_crypto_storage_write_ex(key, partition, id, slot);
  quor_hal_crypto_key_free(key);
  return status;
}

// The key's data, or the status as text when it cannot be read.
std::string read(QuorHalCryptoPartition partition, uint32_t type, uint32_t id) {
  QuorHalCryptoKey* key = nullptr;
  const QuorHalCryptoStatus status =
      quor_hal_crypto_storage_read(&key, partition, static_cast<QuorHalCryptoKeyType>(type), id);
  if (status != QuorHalCryptoStatusOk) return "status " + std::to_string(status);
  std::string data(reinterpret_cast<const char*>(key->data), key->length);
  quor_hal_crypto_key_free(key);
  return data;
}

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

void erase(QuorHalCryptoPartition partition) {
  ASSERT_EQ(sl_si91x_command_to_write_common_flash(quor_hal_crypto_storage_partition_start(partition), nullptr,
                                                   quor_hal_crypto_storage_partition_erase_size(partition),
                                                   SL_SI91X_COMMON_FLASH_ERASE),
            SL_STATUS_OK);
}

// Runs `body` on a device thread once the network processor runs (record "wifi"), with a host
// attached so the Wi-Fi service comes up; the area starts erased.
void on_device(std::function<void()> body) {
  static sim::HostPeer peer;
  Boot<BootStage::Firmware>([body] {
    quor_record_open(RECORD_WIFI);
    body();
    quor_record_close(RECORD_WIFI);
  });
  peer.attach();
  for (int i = 0; i < 600 && !talovar_test::BodyDone(); ++i) sim::Machine::instance().run_for(100 * sim::kMs);
  ASSERT_TRUE(talovar_test::BodyDone()) << talovar_test::Log();
}

TEST(QuorHalCryptoStorageTest, TheFirstSlotOfAnErasedPartitionLandsAtItsStartInTheSlotLayout) {
  static QuorHalCryptoStatus missing, written;
  static QuorHalCryptoKeySlot slot;
  const Bytes data = pattern(40, 1);
  on_device([&] {
    QuorHalCryptoKey* none = nullptr;
    missing = quor_hal_crypto_storage_read(&none, QuorHalCryptoPartitionUser, QuorHalCryptoKeyTypeAes256, 7);
    QuorHalCryptoKey* key = make_key(QuorHalCryptoKeyTypeHmacSha256, data, QuorHalCryptoKeyFlagWrap);
    written = quor_hal_crypto_storage_write_ex(key, QuorHalCryptoPartitionUser, 0xA1B2C3D4, &slot);
    quor_hal_crypto_key_free(key);
  });
  EXPECT_EQ(missing, QuorHalCryptoStatusNotFound);
  ASSERT_EQ(written, QuorHalCryptoStatusOk);
  EXPECT_EQ(slot.address.partition, QuorHalCryptoPartitionUser);
  EXPECT_EQ(slot.address.offset, 0u);

  const Bytes flash = sim::nwp::common_flash(0x4000, 28 + 40 + 4);
  EXPECT_EQ(text(Bytes(flash.begin(), flash.begin() + 4)), "TNAV");
  EXPECT_EQ(le32(flash, 4), 0x0028FFFFu);  // reserved 0xFFFF, size 40
  EXPECT_EQ(le32(flash, 8), static_cast<uint32_t>(QuorHalCryptoKeyTypeHmacSha256));
  EXPECT_EQ(le32(flash, 12), 1u);
  EXPECT_EQ(le32(flash, 16), 0xA1B2C3D4u);
  EXPECT_EQ(le32(flash, 20), 0xFFFFFFFFu);
  Bytes covered(flash.begin(), flash.begin() + 24);
  Bytes padded = data;
  padded.resize(996, 0);
  covered.insert(covered.end(), padded.begin(), padded.end());
  EXPECT_EQ(le32(flash, 24), reference_crc32(covered));
  EXPECT_EQ(slot.header.crc32, reference_crc32(covered));
  EXPECT_EQ(Bytes(flash.begin() + 28, flash.begin() + 68), data);
  EXPECT_EQ(le32(flash, 68), 0xFFFFFFFFu);
}

TEST(QuorHalCryptoStorageTest, ATypeAndIdIsUniqueWithinAPartitionOnly) {
  static std::vector<QuorHalCryptoStatus> statuses;
  static std::string main_key, user_key, other_type;
  on_device([] {
    statuses = {write(QuorHalCryptoPartitionMain, QuorHalCryptoKeyTypeAes128, 0x11, pattern(16, 1)),
                write(QuorHalCryptoPartitionMain, QuorHalCryptoKeyTypeAes128, 0x11, pattern(16, 2)),
                write(QuorHalCryptoPartitionUser, QuorHalCryptoKeyTypeAes128, 0x11, pattern(16, 3)),
                write(QuorHalCryptoPartitionMain, QuorHalCryptoKeyTypeEcdsaPub256, 0x11, pattern(65, 4))};
    main_key = read(QuorHalCryptoPartitionMain, QuorHalCryptoKeyTypeAes128, 0x11);
    user_key = read(QuorHalCryptoPartitionUser, QuorHalCryptoKeyTypeAes128, 0x11);
    other_type = read(QuorHalCryptoPartitionMain, QuorHalCryptoKeyTypeEcdsaPub256, 0x11);
  });
  EXPECT_EQ(statuses, (std::vector<QuorHalCryptoStatus>{QuorHalCryptoStatusOk, QuorHalCryptoStatusDuplicate,
                                                        QuorHalCryptoStatusOk, QuorHalCryptoStatusOk}));
  EXPECT_EQ(main_key, text(pattern(16, 1)));
  EXPECT_EQ(user_key, text(pattern(16, 3)));
  EXPECT_EQ(other_type, text(pattern(65, 4)));
  EXPECT_NE(talovar_test::Log().find("Key with type 0 and id 0x00000011 already exists"), std::string::npos);
}

// The User partition (end value 0x4FFF) filled to exactly its end: three slots of 1024 bytes and
// one of 1023. The walk ends with StorageFull there; a key that would pass it is refused.
TEST(QuorHalCryptoStorageTest, AFullPartitionEndsTheWalkAndRefusesAKeyThatPassesItsEnd) {
  static std::vector<QuorHalCryptoStatus> writes, walk;
  static std::vector<uint32_t> ids;
  static QuorHalCryptoStatus too_big, tiny;
  on_device([] {
    for (uint32_t id = 1; id <= 3; ++id) {
      writes.push_back(write(QuorHalCryptoPartitionUser, QuorHalCryptoKeyTypeMatterAttestation, id, pattern(996, 0)));
    }
    // 1023 bytes left up to the end value: 995 data bytes fit exactly; 996 do not.
    too_big = write(QuorHalCryptoPartitionUser, QuorHalCryptoKeyTypeMatterSetup, 9, pattern(996, 0));
    writes.push_back(write(QuorHalCryptoPartitionUser, QuorHalCryptoKeyTypeMatterSetup, 4, pattern(995, 0)));
    tiny = write(QuorHalCryptoPartitionUser, QuorHalCryptoKeyTypeMatterSetup, 5, {});
    QuorHalCryptoKeyIter iter = quor_hal_crypto_key_iter_init(QuorHalCryptoPartitionUser);
    for (;;) {
      QuorHalCryptoKey* key = nullptr;
      QuorHalCryptoKeySlot slot;
      const QuorHalCryptoStatus status = quor_hal_crypto_key_iter_get_and_advance(&iter, &key, &slot);
      walk.push_back(status);
      if (status != QuorHalCryptoStatusOk) break;
      ids.push_back(slot.header.id);
      quor_hal_crypto_key_free(key);
    }
  });
  EXPECT_EQ(writes, std::vector<QuorHalCryptoStatus>(4, QuorHalCryptoStatusOk));
  EXPECT_EQ(too_big, QuorHalCryptoStatusStorageFull);
  EXPECT_EQ(tiny, QuorHalCryptoStatusStorageFull);
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(walk.back(), QuorHalCryptoStatusStorageFull);
  const std::string log = talovar_test::Log();
  EXPECT_NE(log.find("Key exceeds storage limits"), std::string::npos);
  EXPECT_NE(log.find("No free space for key storage"), std::string::npos);
}

// The walk ends at erased space; a slot of no data is a slot like any other.
TEST(QuorHalCryptoStorageTest, TheWalkGivesTheSlotsInWrittenOrderAndEndsAtErasedSpace) {
  static std::vector<uint32_t> ids, offsets, lengths;
  static QuorHalCryptoStatus end;
  static std::string empty;
  on_device([] {
    write(QuorHalCryptoPartitionMain, QuorHalCryptoKeyTypeCrtDerEcdsa256, 0x11, pattern(500, 1));
    write(QuorHalCryptoPartitionMain, QuorHalCryptoKeyTypeMatterDeviceInfo, 0x20, {});
    write(QuorHalCryptoPartitionMain, QuorHalCryptoKeyTypeEcdsaPriv256, 0x11, pattern(32, 2));
    QuorHalCryptoKeyIter iter = quor_hal_crypto_key_iter_init(QuorHalCryptoPartitionMain);
    QuorHalCryptoKey* key = nullptr;
    QuorHalCryptoKeySlot slot;
    while ((end = quor_hal_crypto_key_iter_get_and_advance(&iter, &key, &slot)) == QuorHalCryptoStatusOk) {
      ids.push_back(slot.header.id);
      offsets.push_back(slot.address.offset);
      lengths.push_back(key->length);
      quor_hal_crypto_key_free(key);
    }
    empty = read(QuorHalCryptoPartitionMain, QuorHalCryptoKeyTypeMatterDeviceInfo, 0x20);
  });
  EXPECT_EQ(ids, (std::vector<uint32_t>{0x11, 0x20, 0x11}));
  EXPECT_EQ(offsets, (std::vector<uint32_t>{0, 528, 556}));
  EXPECT_EQ(lengths, (std::vector<uint32_t>{500, 0, 32}));
  EXPECT_EQ(end, QuorHalCryptoStatusNotFound);
  EXPECT_EQ(empty, "");
}

// One changed data byte fails the slot's CRC, and the damaged slot hides every slot after it.
TEST(QuorHalCryptoStorageTest, AChangedByteIsACrcErrorThatHidesTheSlotsAfterIt) {
  static std::string damaged, after, before;
  on_device([] {
    write(QuorHalCryptoPartitionMain, QuorHalCryptoKeyTypeAes128, 1, pattern(16, 1));
    write(QuorHalCryptoPartitionMain, QuorHalCryptoKeyTypeAes128, 2, pattern(16, 2));
    write(QuorHalCryptoPartitionMain, QuorHalCryptoKeyTypeAes128, 3, pattern(16, 3));
    sim::nwp::common_flash_part().flip_bit(44 + 28 + 5, 3);  // a data byte of the second slot
    before = read(QuorHalCryptoPartitionMain, QuorHalCryptoKeyTypeAes128, 1);
    damaged = read(QuorHalCryptoPartitionMain, QuorHalCryptoKeyTypeAes128, 2);
    after = read(QuorHalCryptoPartitionMain, QuorHalCryptoKeyTypeAes128, 3);
  });
  EXPECT_EQ(before, text(pattern(16, 1)));
  EXPECT_EQ(damaged, "status 6");
  EXPECT_EQ(after, "status 6");
  EXPECT_NE(talovar_test::Log().find("Error: Key CRC32 mismatch for read key"), std::string::npos);
}

// Power lost after the header went in and before the data: the write fails, the half slot fails
// its CRC and hides what is appended after it, until the partition is erased.
TEST(QuorHalCryptoStorageTest, APowerCutBetweenHeaderAndDataLeavesACrcErrorUntilTheErase) {
  static QuorHalCryptoStatus cut, again, later;
  static std::string torn, after, kept, fresh;
  on_device([] {
    write(QuorHalCryptoPartitionMain, QuorHalCryptoKeyTypeAes256, 1, pattern(32, 1));
    // The next program operation is the header, the one after it the data.
    sim::nwp::common_flash_part().arm_power_cut(1, 0.0, 7);
    cut = write(QuorHalCryptoPartitionMain, QuorHalCryptoKeyTypeAes256, 2, pattern(32, 2));
    sim::nwp::common_flash_part().power_on();
    torn = read(QuorHalCryptoPartitionMain, QuorHalCryptoKeyTypeAes256, 2);
    kept = read(QuorHalCryptoPartitionMain, QuorHalCryptoKeyTypeAes256, 1);
    again = write(QuorHalCryptoPartitionMain, QuorHalCryptoKeyTypeAes256, 2, pattern(32, 2));
    later = write(QuorHalCryptoPartitionMain, QuorHalCryptoKeyTypeAes256, 3, pattern(32, 3));
    after = read(QuorHalCryptoPartitionMain, QuorHalCryptoKeyTypeAes256, 3);
    erase(QuorHalCryptoPartitionMain);
    write(QuorHalCryptoPartitionMain, QuorHalCryptoKeyTypeAes256, 3, pattern(32, 3));
    fresh = read(QuorHalCryptoPartitionMain, QuorHalCryptoKeyTypeAes256, 3);
  });
  EXPECT_EQ(cut, QuorHalCryptoStatusFail);
  EXPECT_EQ(torn, "status 6");
  EXPECT_EQ(kept, text(pattern(32, 1)));
  EXPECT_EQ(again, QuorHalCryptoStatusDuplicate);
  EXPECT_EQ(later, QuorHalCryptoStatusOk);
  EXPECT_EQ(after, "status 6");
  EXPECT_EQ(fresh, text(pattern(32, 3)));
}

// What the free space must look like before anything is appended there.
TEST(QuorHalCryptoStorageTest, AppendingRefusesFreeSpaceThatIsNotErasedAndAnUnknownHeader) {
  static QuorHalCryptoStatus dirty_space, unknown_header;
  on_device([] {
    write(QuorHalCryptoPartitionMain, QuorHalCryptoKeyTypeAes128, 1, pattern(16, 1));
    const uint8_t stray = 0x00;
    sim::nwp::common_flash_part().poke(44 + 28 + 10, &stray, 1);  // inside the next slot's room
    dirty_space = write(QuorHalCryptoPartitionMain, QuorHalCryptoKeyTypeAes128, 2, pattern(16, 2));
    const uint8_t junk[4] = {0x12, 0x34, 0x56, 0x78};
    sim::nwp::common_flash_part().poke(0x4000, junk, 4);
    unknown_header = write(QuorHalCryptoPartitionUser, QuorHalCryptoKeyTypeAes128, 2, pattern(16, 2));
  });
  EXPECT_EQ(dirty_space, QuorHalCryptoStatusFail);
  EXPECT_EQ(unknown_header, QuorHalCryptoStatusFail);
  EXPECT_NE(talovar_test::Log().find("Failed to find a clean place for key storage: 1"), std::string::npos);
}

}  // namespace

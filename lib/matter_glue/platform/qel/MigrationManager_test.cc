// The migrations at the key-value store's start: the moves of old object numbers, which ones
// run for a stored migration number, and the old key map of 120 keys of 33 bytes, also when its
// migration was cut short by a power cut and runs again.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "nvm/nvm.h"
#include "platform/qel/KeyValueStoreManagerImpl.h"
#include "platform/qel/SilabsConfig.h"
#include "qel_test_support.h"

namespace {

using chip::DeviceLayer::Internal::SilabsConfig;
using chip::DeviceLayer::PersistedStorage::KeyValueStoreManagerImpl;
using chip::DeviceLayer::PersistedStorage::KeyValueStoreMgrImpl;
using qel_test::on_store;
using Bytes = std::vector<uint8_t>;

// Stores the value as four little-endian bytes. The function returns void so that ASSERT_TRUE can
// end it when the write fails.
void write_u32(Nvm* nvm, uint32_t key, uint32_t value) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  ASSERT_TRUE(nvm_write(nvm, key, bytes, 4));
}

// The value of a 4-byte object, or -1 when there is none.
int64_t read_u32(Nvm* nvm, uint32_t key) {
  uint8_t bytes[4];
  size_t size = 0;
  // Anything other than an object of exactly four readable bytes counts as absent.
  if (!nvm_exists(nvm, key, &size) || size != 4 || !nvm_read(nvm, key, bytes, 4)) return -1;
  // The top byte is widened before shifting, so a value of 0x80000000 or more does not overflow
  // int.
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<int64_t>(bytes[3]) << 24);
}

std::string get(const char* key) {
  char buffer[64] = {};
  size_t read = 0;
  if (KeyValueStoreMgrImpl()._Get(key, buffer, sizeof buffer, &read) != CHIP_NO_ERROR) return "<none>";
  return std::string(buffer, read);
}

// The old key map: 120 records of 33 bytes, each a NUL-terminated key.
Bytes old_map(const std::vector<std::pair<size_t, std::string>>& keys) {
  Bytes map(120 * 33, 0);
  // The record is already zero-filled, so copying only the key's characters leaves its NUL in
  // place; keys must stay under 33 characters.
  for (const auto& [index, key] : keys) std::memcpy(map.data() + index * 33, key.data(), key.size());
  return map;
}

struct MoveCase {
  uint32_t stored;  // the migration number found at start; 0: none stored
  // Which moves the case expects to have happened after Init.
  bool dac_moved, counters_moved, hardware_version_moved;
};

class MigrationMovesTest : public testing::TestWithParam<MoveCase> {};

// The lambda captures nothing, so the case and the results reach it through statics.
TEST_P(MigrationMovesTest, RunExactlyTheMigrationsAboveTheStoredNumber) {
  static MoveCase c;
  c = GetParam();
  static int64_t dac[8], boot_count, hours, old_counter, hardware_version, number;
  static bool old_hardware_version_left = false;
  on_store([](Nvm* nvm) {
    // Case 0 writes no counter, so the read fails and every migration runs.
    if (c.stored != 0) write_u32(nvm, SilabsConfig::kConfigKey_MigrationCounter, c.stored);
    // Values 100 to 107 sit at the eight old numbers that migration 2 moves.
    for (uint32_t i = 0; i < 8; ++i) write_u32(nvm, 0x87321 + i, 100 + i);
    // 77 and 88 are the values that the checks below expect migration 3 to move into 0x87321 and
    // 0x87322.
    write_u32(nvm, 0x87400, 77);
    write_u32(nvm, 0x87401, 88);
    // Little-endian 0x1234, the hardware version the checks expect to find after migration 4.
    const uint8_t version[2] = {0x34, 0x12};
    ASSERT_TRUE(nvm_write(nvm, 0x87308, version, 2));
    // No Matter stack runs here, so the store is started without stack hooks; the migrations run
    // inside Init.
    KeyValueStoreManagerImpl::SetStackHooks(nullptr);
    ASSERT_EQ(KeyValueStoreMgrImpl().Init(), CHIP_NO_ERROR);
    for (uint32_t i = 0; i < 8; ++i) dac[i] = read_u32(nvm, 0x87220 + i);
    boot_count = read_u32(nvm, 0x87321);
    hours = read_u32(nvm, 0x87322);
    old_counter = read_u32(nvm, 0x87400);
    uint16_t value = 0;
    // Read as uint16 through the config layer; -1 stands for a failed read.
    hardware_version = SilabsConfig::ReadConfigValue(0x87218, value) == CHIP_NO_ERROR ? value : -1;
    old_hardware_version_left = nvm_exists(nvm, 0x87308, nullptr);
    number = read_u32(nvm, SilabsConfig::kConfigKey_MigrationCounter);
  });
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(dac[i], c.dac_moved ? int64_t{100} + i : int64_t{-1}) << i;
  // Migration 3 refills 0x87321/2 from the old counters after migration 2 emptied them.
  EXPECT_EQ(boot_count, c.counters_moved ? 77 : (c.dac_moved ? -1 : 100));
  EXPECT_EQ(hours, c.counters_moved ? 88 : (c.dac_moved ? -1 : 101));
  EXPECT_EQ(old_counter, c.counters_moved ? -1 : 77);
  EXPECT_EQ(hardware_version, c.hardware_version_moved ? 0x1234 : -1);
  EXPECT_EQ(old_hardware_version_left, !c.hardware_version_moved);
  // The counter never goes down: Stored9 keeps 9, and every lower case ends at 4.
  EXPECT_EQ(number, c.stored > 4 ? c.stored : 4);
}

INSTANTIATE_TEST_SUITE_P(StoredNumbers, MigrationMovesTest,
                         testing::Values(MoveCase{0, true, true, true}, MoveCase{2, false, true, true},
                                         MoveCase{3, false, false, true}, MoveCase{4, false, false, false},
                                         MoveCase{9, false, false, false}),
                         [](const testing::TestParamInfo<MoveCase>& info) {
                           // Cases are named by stored number, for example Stored0.
                           return "Stored" + std::to_string(info.param.stored);
                         });

// Record i of the old map keeps its value at object 0x87501 + i, so "abc" (record 0) has VAL0 and
// "xyz" (record 5) has VAL5. "nope" (record 7) has no value object, so get() fails.
TEST(MigrationKvsMapTest, TheOldMapBecomesHashesAndEachValueGetsItsKeyInFront) {
  static std::string abc, xyz, nope, number;
  static Bytes rewritten;
  static uint16_t entry5 = 0;
  on_store([](Nvm* nvm) {
    const Bytes map = old_map({{0, "abc"}, {5, "xyz"}, {7, "nope"}});
    ASSERT_TRUE(nvm_write(nvm, 0x87500, map.data(), map.size()));
    ASSERT_TRUE(nvm_write(nvm, 0x87501, "VAL0", 4));
    ASSERT_TRUE(nvm_write(nvm, 0x87506, "VAL5", 4));
    ASSERT_TRUE(nvm_write(nvm, 0x87503, "stray", 5));  // record 2 has no key: left alone
    KeyValueStoreManagerImpl::SetStackHooks(nullptr);
    ASSERT_EQ(KeyValueStoreMgrImpl().Init(), CHIP_NO_ERROR);
    abc = get("abc");
    xyz = get("xyz");
    nope = get("nope");
    // The buffer is resized to the object's actual size before reading, so the comparison covers
    // exactly the stored bytes.
    Bytes object(9);
    size_t size = 0;
    nvm_exists(nvm, 0x87506, &size);
    object.resize(size);
    nvm_read(nvm, 0x87506, object.data(), size);
    rewritten = object;
    // The migrated map is 510 bytes of two-byte little-endian entries, one per record, so record
    // 5's hash sits at bytes 10 and 11.
    Bytes stored_map(510);
    ASSERT_TRUE(nvm_exists(nvm, 0x87500, &size));
    ASSERT_EQ(size, 510u);
    nvm_read(nvm, 0x87500, stored_map.data(), 510);
    entry5 = static_cast<uint16_t>(stored_map[10] | (stored_map[11] << 8));
  });
  EXPECT_EQ(abc, "VAL0");
  EXPECT_EQ(xyz, "VAL5");
  EXPECT_EQ(nope, "<none>");
  // The value object now holds the key's characters, without a NUL, followed by the old value.
  EXPECT_EQ(rewritten, Bytes({'x', 'y', 'z', 'V', 'A', 'L', '5'}));
  EXPECT_EQ(entry5, KeyValueStoreManagerImpl::hashKvsKeyString("xyz"));
}

// Record 0's object already starts with "abc". If the rerun put the key in front again, get("abc")
// would return "abcVAL0" instead of "VAL0".
TEST(MigrationKvsMapTest, AMigrationCutShortRunsAgainWithoutPuttingTheKeyInFrontTwice) {
  static std::string abc, xyz;
  on_store([](Nvm* nvm) {
    // The power went while the objects were rewritten: the old map and the number are still
    // the old ones, the first object already has its key in front.
    const Bytes map = old_map({{0, "abc"}, {5, "xyz"}});
    ASSERT_TRUE(nvm_write(nvm, 0x87500, map.data(), map.size()));
    ASSERT_TRUE(nvm_write(nvm, 0x87501, "abcVAL0", 7));
    ASSERT_TRUE(nvm_write(nvm, 0x87506, "VAL5", 4));
    KeyValueStoreManagerImpl::SetStackHooks(nullptr);
    ASSERT_EQ(KeyValueStoreMgrImpl().Init(), CHIP_NO_ERROR);
    abc = get("abc");
    xyz = get("xyz");
  });
  EXPECT_EQ(abc, "VAL0");
  EXPECT_EQ(xyz, "VAL5");
}

// The first Init writes a current map. Deleting the counter makes the second Init run migration 1
// over that map, which must not be read as the old 120-record layout.
TEST(MigrationKvsMapTest, ACurrentMapIsNeverTakenForTheOldOneWhenTheNumberIsLost) {
  static std::string value;
  on_store([](Nvm* nvm) {
    KeyValueStoreManagerImpl::SetStackHooks(nullptr);
    ASSERT_EQ(KeyValueStoreMgrImpl().Init(), CHIP_NO_ERROR);
    ASSERT_EQ(KeyValueStoreMgrImpl()._Put("f/1/n", "fabric", 6), CHIP_NO_ERROR);
    ASSERT_TRUE(nvm_delete(nvm, SilabsConfig::kConfigKey_MigrationCounter));
    // Clearing the in-memory map means the second Init can learn the key only from what is stored.
    std::memset(KeyValueStoreManagerImpl::mKvsKeyMap, 0, sizeof KeyValueStoreManagerImpl::mKvsKeyMap);
    ASSERT_EQ(KeyValueStoreMgrImpl().Init(), CHIP_NO_ERROR);  // every migration runs again
    value = get("f/1/n");
  });
  EXPECT_EQ(value, "fabric");
}

}  // namespace

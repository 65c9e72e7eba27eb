// The key-value store over the storage service inside the whole firmware: the map of key hashes
// as the NVM holds it, colliding hashes, a full map, long keys, partial reads, the delayed map
// save and what a restart finds before it, the cleanup of stale entries, and the migrations
// (the old key map included, also when it was cut short).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "nvm/nvm.h"
#include "platform/KvsPersistentStorageDelegate.h"
#include "platform/qel/KeyValueStoreManagerImpl.h"
#include "platform/qel/SilabsConfig.h"
#include "qel_test_support.h"
#include "quor/core/quor_kernel.h"

namespace {

using chip::DeviceLayer::Internal::SilabsConfig;
using chip::DeviceLayer::PersistedStorage::KeyValueStoreManagerImpl;
using chip::DeviceLayer::PersistedStorage::KeyValueStoreMgrImpl;
using chip::DeviceLayer::PersistedStorage::KvsStackHooks;
using qel_test::on_store;
using Bytes = std::vector<uint8_t>;

// Reads an NVM object whole; an absent object and an empty one both give an empty vector.
Bytes object(Nvm* nvm, uint32_t key) {
  size_t size = 0;
  if (!nvm_exists(nvm, key, &size)) return {};
  Bytes out(size);
  if (size > 0) {
    EXPECT_TRUE(nvm_read(nvm, key, out.data(), size));
  }
  return out;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Reads into a 600-byte buffer and returns "<error>" on failure, so a test compares values as
// text. The error goes to *error when a pointer is given.
std::string get(const char* key, CHIP_ERROR* error = nullptr) {
  char buffer[600] = {};
  size_t read = 0;
  const CHIP_ERROR result = KeyValueStoreMgrImpl()._Get(key, buffer, sizeof buffer, &read);
  if (error != nullptr) *error = result;
  return result == CHIP_NO_ERROR ? std::string(buffer, read) : std::string("<error>");
}

// Stores the bytes of value without a terminator.
CHIP_ERROR put(const char* key, const std::string& value) {
  return KeyValueStoreMgrImpl()._Put(key, value.data(), value.size());
}

// A timer that the test fires by hand: a "restart" before it fires loses the map save.
struct FakeTimer {
  // Static so the hooks, which are plain function pointers, can reach them. starts counts timer
  // starts, and callback keeps only the latest, as a restarted timer would.
  static inline int starts = 0;
  static inline void (*callback)(void*) = nullptr;
  static inline int locks = 0;
  static CHIP_ERROR start(uint32_t ms, void (*cb)(void*), void*) {
    // Pins the save delay at 2000 ms.
    EXPECT_EQ(ms, 2000u);
    ++starts;
    callback = cb;
    return CHIP_NO_ERROR;
  }
  static void fire() {
    // Cleared before the call, so a second fire without a new start does nothing.
    auto* cb = callback;
    callback = nullptr;
    if (cb != nullptr) cb(nullptr);
  }
  // Counts lock_stack calls, which KvsKeyMapCleanup makes when it finds stale entries.
  static void lock() { ++locks; }
  static void unlock() {}
};
// Passed to SetStackHooks where a test needs the hand-fired timer or the lock counter.
const KvsStackHooks kFakeHooks = {FakeTimer::start, FakeTimer::lock, FakeTimer::unlock};

// The key-value store's in-memory state thrown away and started again over the same NVM.
CHIP_ERROR restart_store() {
  // Drops the in-memory map as a reboot would. Init then reloads it from NVM alone and starts a
  // new cleanup thread.
  std::memset(KeyValueStoreManagerImpl::mKvsKeyMap, 0, sizeof KeyValueStoreManagerImpl::mKvsKeyMap);
  const CHIP_ERROR error = KeyValueStoreMgrImpl().Init();
  quor_delay_ms(50);  // the cleanup thread (lowest priority) runs while this one sleeps
  return error;
}

uint16_t map_entry_in_nvm(Nvm* nvm, size_t index) {
  const Bytes map = object(nvm, SilabsConfig::kConfigKey_KvsStringKeyMap);
  // Returns 0xFFFF rather than 0 when the map is absent or has another size, so a check for a
  // freed entry cannot pass on an absent map.
  if (map.size() != 510) return 0xFFFF;
  return static_cast<uint16_t>(map[2 * index] | (map[2 * index + 1] << 8));
}

TEST(KvsTest, AFreshDeviceRunsEveryMigrationAndStartsWithAnEmptyMap) {
  static uint32_t migration = 0;
  static CHIP_ERROR missing = CHIP_NO_ERROR;
  static bool empty = false;
  // With no hooks installed, Init needs no timer. The counter is read after Init has run the
  // migrations.
  on_store([](Nvm*) {
    KeyValueStoreManagerImpl::SetStackHooks(nullptr);
    EXPECT_EQ(KeyValueStoreMgrImpl().Init(), CHIP_NO_ERROR);
    SilabsConfig::ReadConfigValue(SilabsConfig::kConfigKey_MigrationCounter, migration);
    get("f/1/n", &missing);
    empty = true;
    // Every one of the 255 entries must be free.
    for (uint16_t entry : KeyValueStoreManagerImpl::mKvsKeyMap) empty = empty && entry == 0;
  });
  // Expects the counter to reach 4 once every migration has run on a blank NVM.
  EXPECT_EQ(migration, 4u);
  EXPECT_EQ(missing, CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND);
  EXPECT_TRUE(empty);
}

TEST(KvsTest, KeysHashAsTheFirstNonZeroWordOfTheirSha256) {
  // Computed with Python's hashlib.
  EXPECT_EQ(KeyValueStoreManagerImpl::hashKvsKeyString("g/userlbl/1"), 0x5ca6);
  // This hash reappears as entry 0 of the saved map in the next test.
  EXPECT_EQ(KeyValueStoreManagerImpl::hashKvsKeyString("f/1/n"), 0xc79d);
  EXPECT_EQ(KeyValueStoreManagerImpl::hashKvsKeyString("abc"), 0x78ba);
}

TEST(KvsTest, ValuesLiveBehindTheirKeysAndReadInPieces) {
  static std::map<std::string, std::string> seen;
  static std::map<std::string, CHIP_ERROR> results;
  static size_t partial_read = 0;
  static Bytes stored;
  static uint16_t entry = 0;
  on_store([](Nvm* nvm) {
    KeyValueStoreManagerImpl::SetStackHooks(nullptr);
    ASSERT_EQ(KeyValueStoreMgrImpl().Init(), CHIP_NO_ERROR);
    // The first key on a fresh map takes entry 0, the first slot, whose object the next line
    // reads.
    ASSERT_EQ(put("f/1/n", "0123456789"), CHIP_NO_ERROR);
    stored = object(nvm, 0x87501);
    entry = map_entry_in_nvm(nvm, 0);
    seen["whole"] = get("f/1/n");

    char small[4] = {};
    // A 4-byte buffer receives the first four value bytes, the result BUFFER_TOO_SMALL and a read
    // count of 4.
    results["small"] = KeyValueStoreMgrImpl()._Get("f/1/n", small, sizeof small, &partial_read);
    seen["small"] = std::string(small, sizeof small);
    char rest[16] = {};
    size_t read = 0;
    // Offset 6 skips "012345" of the value, not of the stored key, leaving "6789".
    results["offset"] = KeyValueStoreMgrImpl()._Get("f/1/n", rest, sizeof rest, &read, 6);
    seen["offset"] = std::string(rest, read);
    // With no buffer, a 10-byte value reports BUFFER_TOO_SMALL, which is the probe path of _Get.
    results["no buffer"] = KeyValueStoreMgrImpl()._Get("f/1/n", nullptr, 0);
    // Offset 11 lies past the end of a 10-byte value.
    results["offset past the end"] = KeyValueStoreMgrImpl()._Get("f/1/n", rest, sizeof rest, &read, 11);

    // Overwrites the same slot; no new entry is taken.
    ASSERT_EQ(put("f/1/n", "replaced"), CHIP_NO_ERROR);
    seen["replaced"] = get("f/1/n");
    // An empty value stores the key alone, so the later probe without a buffer succeeds.
    results["empty value"] = put("empty", "");
    results["no buffer, empty value"] = KeyValueStoreMgrImpl()._Get("empty", nullptr, 0);
    results["null key"] = KeyValueStoreMgrImpl()._Put(nullptr, "x", 1);
    results["empty key"] = put("", "x");
    // After the delete, both a get and a second delete report VALUE_NOT_FOUND.
    results["delete"] = KeyValueStoreMgrImpl()._Delete("f/1/n");
    get("f/1/n", &results["get deleted"]);
    results["delete missing"] = KeyValueStoreMgrImpl()._Delete("f/1/n");
    results["get null key"] = KeyValueStoreMgrImpl()._Get(nullptr, rest, sizeof rest);
  });
  EXPECT_EQ(stored, text("f/1/n0123456789"));
  EXPECT_EQ(entry, 0xc79d);  // saved at once without the stack's timer
  EXPECT_EQ(seen["whole"], "0123456789");
  EXPECT_EQ(results["small"], CHIP_ERROR_BUFFER_TOO_SMALL);
  EXPECT_EQ(seen["small"], "0123");
  EXPECT_EQ(partial_read, 4u);
  EXPECT_EQ(results["offset"], CHIP_NO_ERROR);
  EXPECT_EQ(seen["offset"], "6789");
  EXPECT_EQ(results["no buffer"], CHIP_ERROR_BUFFER_TOO_SMALL);
  EXPECT_EQ(results["offset past the end"], CHIP_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(seen["replaced"], "replaced");
  EXPECT_EQ(results["empty value"], CHIP_NO_ERROR);
  EXPECT_EQ(results["no buffer, empty value"], CHIP_NO_ERROR);
  EXPECT_EQ(results["null key"], CHIP_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(results["empty key"], CHIP_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(results["delete"], CHIP_NO_ERROR);
  EXPECT_EQ(results["get deleted"], CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND);
  EXPECT_EQ(results["delete missing"], CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND);
  EXPECT_EQ(results["get null key"], CHIP_ERROR_INVALID_ARGUMENT);
}

TEST(KvsTest, KeysOfEqualHashTakeTwoEntriesAndAreToldApartByTheirStoredKey) {
  static std::string first, second, a, b;
  static uint16_t hash_a = 0, hash_b = 0;
  static std::string after_delete;
  on_store([](Nvm*) {
    KeyValueStoreManagerImpl::SetStackHooks(nullptr);
    ASSERT_EQ(KeyValueStoreMgrImpl().Init(), CHIP_NO_ERROR);
    // Two keys of the same 16-bit hash (a birthday search: a few hundred keys).
    std::map<uint16_t, std::string> by_hash;
    // Stops at the first repeated hash: a keeps the earlier key with that hash and b the new one.
    // A few hundred keys are enough for 16 bits.
    for (unsigned i = 0; a.empty(); ++i) {
      const std::string key = "k/" + std::to_string(i);
      const uint16_t hash = KeyValueStoreManagerImpl::hashKvsKeyString(key.c_str());
      auto [it, inserted] = by_hash.emplace(hash, key);
      if (!inserted) {
        a = it->second;
        b = key;
      }
    }
    // On a fresh map the two puts take entries 0 and 1, which the next lines read.
    ASSERT_EQ(put(a.c_str(), "value of a"), CHIP_NO_ERROR);
    ASSERT_EQ(put(b.c_str(), "value of b"), CHIP_NO_ERROR);
    hash_a = KeyValueStoreManagerImpl::mKvsKeyMap[0];
    hash_b = KeyValueStoreManagerImpl::mKvsKeyMap[1];
    first = get(a.c_str());
    second = get(b.c_str());
    // Deleting a frees only its own entry. b is still found because lookups compare the stored
    // key, not just the hash.
    ASSERT_EQ(KeyValueStoreMgrImpl()._Delete(a.c_str()), CHIP_NO_ERROR);
    after_delete = get(b.c_str());
  });
  EXPECT_EQ(hash_a, hash_b) << a << " " << b;
  EXPECT_NE(hash_a, 0);
  EXPECT_EQ(first, "value of a");
  EXPECT_EQ(second, "value of b");
  EXPECT_EQ(after_delete, "value of b");
}

TEST(KvsTest, AFullMapRefusesNewKeysButNotNewValuesOfOldOnes) {
  static CHIP_ERROR full = CHIP_NO_ERROR, update = CHIP_NO_ERROR, after_delete = CHIP_NO_ERROR;
  static std::string updated, newcomer;
  on_store([](Nvm*) {
    KeyValueStoreManagerImpl::SetStackHooks(&kFakeHooks);  // one save at the end, not 255
    ASSERT_EQ(KeyValueStoreMgrImpl().Init(), CHIP_NO_ERROR);
    // 255 keys fill every entry.
    for (unsigned i = 0; i < 255; ++i) {
      ASSERT_EQ(put(("key/" + std::to_string(i)).c_str(), "v"), CHIP_NO_ERROR) << i;
    }
    // No entry is free and no stored key matches, so the result is PERSISTED_STORAGE_FAILED.
    full = put("one too many", "v");
    // The stored key is matched before a free slot is needed, so the update succeeds on the full
    // map.
    update = put("key/17", "new value");
    updated = get("key/17");
    // Frees exactly one entry, which the newcomer then takes.
    ASSERT_EQ(KeyValueStoreMgrImpl()._Delete("key/200"), CHIP_NO_ERROR);
    after_delete = put("one too many", "fits now");
    newcomer = get("one too many");
  });
  EXPECT_EQ(full, CHIP_ERROR_PERSISTED_STORAGE_FAILED);
  EXPECT_EQ(update, CHIP_NO_ERROR);
  EXPECT_EQ(updated, "new value");
  EXPECT_EQ(after_delete, CHIP_NO_ERROR);
  EXPECT_EQ(newcomer, "fits now");
}

TEST(KvsTest, KeyAndValueMustFitTheStoresLargestObject) {
  static std::map<std::string, CHIP_ERROR> results;
  static std::string long_key_value;
  on_store([](Nvm*) {
    KeyValueStoreManagerImpl::SetStackHooks(nullptr);
    ASSERT_EQ(KeyValueStoreMgrImpl().Init(), CHIP_NO_ERROR);
    const std::string key_4000(4000, 'k');
    // A 4000-byte key plus a 92-byte value is the largest pair here that _Put accepts; one more
    // value byte is refused.
    results["4000-byte key, 92-byte value"] = put(key_4000.c_str(), std::string(92, 'v'));
    // The value reads back without its key prefix.
    long_key_value = get(key_4000.c_str()).substr(0, 3);
    results["4000-byte key, 93-byte value"] = put(key_4000.c_str(), std::string(93, 'v'));
    const std::string key_4093(4093, 'x');
    // This key alone is too long, even with an empty value.
    results["4093-byte key"] = put(key_4093.c_str(), "");
    get(key_4093.c_str(), &results["get 4093-byte key"]);
    // A value far beyond any object is refused before anything is allocated for it.
    static const char huge[1] = {0};
    // Only one byte of huge exists; the refusal comes before any read of the value.
    results["huge value"] = KeyValueStoreMgrImpl()._Put("k", huge, size_t{1} << 30);
  });
  EXPECT_EQ(results["4000-byte key, 92-byte value"], CHIP_NO_ERROR);
  EXPECT_EQ(long_key_value, "vvv");
  EXPECT_EQ(results["4000-byte key, 93-byte value"], CHIP_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(results["4093-byte key"], CHIP_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(results["get 4093-byte key"], CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND);
  EXPECT_EQ(results["huge value"], CHIP_ERROR_INVALID_ARGUMENT);
}

TEST(KvsTest, ABurstOfChangesSavesTheMapOnceAndARestartBeforeItLosesTheNewKey) {
  static int starts = 0;
  static bool map_saved_early = true;
  static CHIP_ERROR after_restart = CHIP_NO_ERROR;
  static Bytes orphan, reused;
  static std::string saved_value;
  on_store([](Nvm* nvm) {
    KeyValueStoreManagerImpl::SetStackHooks(&kFakeHooks);
    ASSERT_EQ(KeyValueStoreMgrImpl().Init(), CHIP_NO_ERROR);
    // The two changes start the timer twice, and nothing reaches the map object yet.
    ASSERT_EQ(put("saved", "kept"), CHIP_NO_ERROR);
    ASSERT_EQ(put("saved", "kept!"), CHIP_NO_ERROR);
    starts = FakeTimer::starts;
    // On a fresh NVM the map object does not exist until the first save.
    map_saved_early = nvm_exists(nvm, SilabsConfig::kConfigKey_KvsStringKeyMap, nullptr);
    FakeTimer::fire();  // 2000 ms after the last change
    // Takes entry 1 and starts the timer again; this test never fires it.
    ASSERT_EQ(put("unsaved", "lost"), CHIP_NO_ERROR);
    // Restart before the timer fires: the value's object stays, the map does not list it.
    ASSERT_EQ(restart_store(), CHIP_NO_ERROR);
    get("unsaved", &after_restart);
    // Listed in the map that the fired timer saved, so it survives the restart.
    saved_value = get("saved");
    // The second slot still holds the unsaved key and its value.
    orphan = object(nvm, 0x87502);
    // The next new key takes the orphan's entry and replaces its object.
    ASSERT_EQ(put("next", "n"), CHIP_NO_ERROR);
    // The orphan was not named in the map, so its entry looked free and the new key overwrote its
    // object.
    reused = object(nvm, 0x87502);
  });
  EXPECT_EQ(starts, 2);
  EXPECT_FALSE(map_saved_early);
  EXPECT_EQ(after_restart, CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND);
  EXPECT_EQ(saved_value, "kept!");
  EXPECT_EQ(orphan, text("unsavedlost"));
  EXPECT_EQ(reused, text("nextn"));
}

TEST(KvsTest, TheCleanupDropsEntriesWhoseObjectIsGoneAndLookupsSaySo) {
  static uint16_t before = 0, in_memory = 1, in_nvm = 1;
  static int locks = 0;
  static std::string other;
  on_store([](Nvm* nvm) {
    KeyValueStoreManagerImpl::SetStackHooks(nullptr);
    ASSERT_EQ(KeyValueStoreMgrImpl().Init(), CHIP_NO_ERROR);
    ASSERT_EQ(put("gone", "1"), CHIP_NO_ERROR);
    ASSERT_EQ(put("stays", "2"), CHIP_NO_ERROR);
    ASSERT_TRUE(nvm_delete(nvm, 0x87501));  // the object vanishes behind the store's back
    // The entry still holds the hash of "gone".
    before = KeyValueStoreManagerImpl::mKvsKeyMap[0];
    get("gone");  // a lookup meets the stale entry
    // The hooks are installed before the restart so that the new cleanup thread's lock is counted.
    KeyValueStoreManagerImpl::SetStackHooks(&kFakeHooks);
    FakeTimer::locks = 0;
    // Init reloads the stale entry from the saved map, and the cleanup thread then clears it and
    // saves the map.
    ASSERT_EQ(restart_store(), CHIP_NO_ERROR);
    locks = FakeTimer::locks;
    in_memory = KeyValueStoreManagerImpl::mKvsKeyMap[0];
    // Reads the saved map to show that the clearing reached NVM, not only memory.
    in_nvm = map_entry_in_nvm(nvm, 0);
    // The cleanup leaves the entry for "stays" untouched.
    other = get("stays");
  });
  EXPECT_NE(before, 0);
  // Logged by the lookup of "gone", which skipped the stale entry.
  EXPECT_NE(talovar_test::Log().find("Key Hash with no associated NVM3 entry - potential Shadow key detected"),
            std::string::npos);
  EXPECT_GE(locks, 1);  // the first start's cleanup thread may run after the hooks are in place too
  EXPECT_EQ(in_memory, 0);
  EXPECT_EQ(in_nvm, 0);
  EXPECT_EQ(other, "2");
}

TEST(KvsTest, ErasingThePartitionRemovesTheMapAndEveryValue) {
  static bool anything_left = true;
  static CHIP_ERROR after = CHIP_NO_ERROR;
  on_store([](Nvm* nvm) {
    KeyValueStoreManagerImpl::SetStackHooks(nullptr);
    ASSERT_EQ(KeyValueStoreMgrImpl().Init(), CHIP_NO_ERROR);
    ASSERT_EQ(put("a", "1"), CHIP_NO_ERROR);
    ASSERT_EQ(put("b", "2"), CHIP_NO_ERROR);
    // A value outside the store's range shows that the erase stops at its last slot.
    ASSERT_TRUE(nvm_write(nvm, SilabsConfig::kConfigKey_SerialNum, "SN", 2));
    KeyValueStoreMgrImpl().ErasePartition();
    // Counts the keys left in the range holding the map and slots; none may remain.
    anything_left = nvm_list_keys(nvm, nullptr, 0, 0x87500, 0x875FF) != 0;
    get("a", &after);
    EXPECT_TRUE(nvm_exists(nvm, SilabsConfig::kConfigKey_SerialNum, nullptr));  // outside the range
  });
  EXPECT_FALSE(anything_left);
  EXPECT_EQ(after, CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND);
}

TEST(KvsTest, TheServersStorageDelegateForwardsToTheStore) {
  static CHIP_ERROR small = CHIP_NO_ERROR, missing = CHIP_NO_ERROR;
  static uint16_t small_size = 0, whole_size = 0;
  static std::string whole;
  on_store([](Nvm*) {
    KeyValueStoreManagerImpl::SetStackHooks(nullptr);
    ASSERT_EQ(KeyValueStoreMgrImpl().Init(), CHIP_NO_ERROR);
    // The delegate is checked against the store that Init prepared above.
    chip::KvsPersistentStorageDelegate storage;
    ASSERT_EQ(storage.SyncSetKeyValue("g/fidx", "abcdef", 6), CHIP_NO_ERROR);
    char buffer[16] = {};
    small_size = 3;
    // Asks for 3 bytes of a 6-byte value, giving BUFFER_TOO_SMALL with the size left at 3.
    small = storage.SyncGetKeyValue("g/fidx", buffer, small_size);
    whole_size = sizeof buffer;
    // The full read sets the size to 6, the length of the value.
    ASSERT_EQ(storage.SyncGetKeyValue("g/fidx", buffer, whole_size), CHIP_NO_ERROR);
    whole.assign(buffer, whole_size);
    ASSERT_EQ(storage.SyncDeleteKeyValue("g/fidx"), CHIP_NO_ERROR);
    uint16_t size = sizeof buffer;
    // After the delete, the delegate passes VALUE_NOT_FOUND through.
    missing = storage.SyncGetKeyValue("g/fidx", buffer, size);
  });
  EXPECT_EQ(small, CHIP_ERROR_BUFFER_TOO_SMALL);
  EXPECT_EQ(small_size, 3u);
  EXPECT_EQ(whole, "abcdef");
  EXPECT_EQ(missing, CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND);
}

}  // namespace

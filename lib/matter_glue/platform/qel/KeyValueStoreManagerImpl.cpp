// The key-value store: lookups through the map of key hashes, values behind their keys.
#include "platform/qel/KeyValueStoreManagerImpl.h"

#include <stdlib.h>
#include <string.h>

#include "crypto/CHIPCryptoPAL.h"
#include "nvm/nvm.h"
#include "platform/CHIPDeviceError.h"
#include "platform/qel/MigrationManager.h"
#include "platform/qel/SilabsConfig.h"
#include "lib/support/logging/CHIPLogging.h"
#include "quor/core/quor_thread.h"

namespace chip {
namespace DeviceLayer {
namespace PersistedStorage {

using Internal::SilabsConfig;

// Entry i is 0 when slot i is free, otherwise the 16-bit hash of the key whose object is NVM key
// kConfigKey_KvsFirstKeySlot + i. A lookup trusts an entry only after reading the key back from
// that object.
uint16_t KeyValueStoreManagerImpl::mKvsKeyMap[kKeyMapEntries];
KeyValueStoreManagerImpl KeyValueStoreManagerImpl::sInstance;

namespace {

// Two bytes per entry. The assert makes a change of kKeyMapEntries break the build instead of
// changing the stored map's size.
constexpr size_t kKeyMapBytes = sizeof KeyValueStoreManagerImpl::mKvsKeyMap;
static_assert(kKeyMapBytes == 510, "the stored map is 255 16-bit entries");

// While this is null, map saves happen at once and the cleanup takes no lock.
const KvsStackHooks* stack_hooks = nullptr;

// Converts a slot index to its NVM key: index 0 is kConfigKey_KvsFirstKeySlot, and index 254 is
// the key 254 above it.
uint32_t object_of(size_t index) { return SilabsConfig::kConfigKey_KvsFirstKeySlot + static_cast<uint32_t>(index); }

// The map as stored: little-endian entries.
void save_map() {
  // Entry 0xc79d is stored as bytes 0x9d, 0xc7, the order Init reads back.
  uint8_t bytes[kKeyMapBytes];
  for (size_t i = 0; i < KeyValueStoreManagerImpl::kKeyMapEntries; ++i) {
    bytes[2 * i] = static_cast<uint8_t>(KeyValueStoreManagerImpl::mKvsKeyMap[i]);
    bytes[2 * i + 1] = static_cast<uint8_t>(KeyValueStoreManagerImpl::mKvsKeyMap[i] >> 8);
  }
  SilabsConfig::WriteConfigValueBin(SilabsConfig::kConfigKey_KvsStringKeyMap, bytes, sizeof bytes);
}

bool object_exists(uint32_t nvm_key) { return SilabsConfig::ConfigValueExists(nvm_key); }

// Null and empty keys are refused by each operation before hashing, because hashKvsKeyString and
// strlen need a real string.
bool valid_key(const char* key) { return key != nullptr && key[0] != '\0'; }

// Thread entry for the cleanup task that Init starts.
int32_t cleanup_thread(void* context) {
  KeyValueStoreManagerImpl::KvsKeyMapCleanup(context);
  return 0;
}

// Reported by the reaper once the thread is gone.
void cleanup_thread_state(QuorThread* thread, QuorThreadState state, void*) {
  // The thread is freed only on the stopped state; other state changes are ignored.
  if (state == QuorThreadStateStopped) quor_thread_free(thread);
}

}  // namespace

// Returns the static sInstance, which is a KeyValueStoreManagerImpl.
KeyValueStoreManager& KeyValueStoreMgr() { return KeyValueStoreManagerImpl::sInstance; }

CHIP_ERROR KeyValueStoreManager::Get(const char* key, void* value, size_t value_size, size_t* read_bytes_size,
                                     size_t offset_bytes) {
  // Forwards to the implementation. The cast holds because the manager in use is sInstance.
  return static_cast<KeyValueStoreManagerImpl*>(this)->_Get(key, value, value_size, read_bytes_size, offset_bytes);
}

CHIP_ERROR KeyValueStoreManager::Put(const char* key, const void* value, size_t value_size) {
  return static_cast<KeyValueStoreManagerImpl*>(this)->_Put(key, value, value_size);
}

CHIP_ERROR KeyValueStoreManager::Delete(const char* key) {
  return static_cast<KeyValueStoreManagerImpl*>(this)->_Delete(key);
}

void KeyValueStoreManagerImpl::SetStackHooks(const KvsStackHooks* hooks) { stack_hooks = hooks; }

CHIP_ERROR KeyValueStoreManagerImpl::Init() {
  // Storage and migrations come first, so the map read below is the one the migrations leave
  // behind.
  SilabsConfig::Init();
  Silabs::MigrationManager::GetMigrationInstance().applyMigrations();

  // Cleared first so that entries beyond a short stored map stay free.
  memset(mKvsKeyMap, 0, sizeof mKvsKeyMap);
  uint8_t bytes[kKeyMapBytes] = {};
  size_t length = 0;
  CHIP_ERROR error = SilabsConfig::ReadConfigValueBin(SilabsConfig::kConfigKey_KvsStringKeyMap, bytes, sizeof bytes,
                                                      length);
  // A longer map object than ours holds our map in its first 510 bytes.
  if (error == CHIP_ERROR_BUFFER_TOO_SMALL) error = CHIP_NO_ERROR;
  // A device with no stored map starts with every entry free.
  if (error == CHIP_DEVICE_ERROR_CONFIG_NOT_FOUND) error = CHIP_NO_ERROR;
  if (error != CHIP_NO_ERROR) return error;
  // Only length / 2 entries come from NVM; a trailing odd byte is ignored.
  for (size_t i = 0; i < length / 2; ++i) mKvsKeyMap[i] = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));

  // Started only after the map is loaded, because the cleanup scans it for entries whose object is
  // gone. The state callback frees the thread once it stops.
  QuorThread* thread = quor_thread_alloc_ex("KvsKeyMapCleanupTask", 2048, cleanup_thread, nullptr);
  quor_thread_set_priority(thread, QuorThreadPriorityLowest);
  quor_thread_set_state_callback(thread, cleanup_thread_state);
  quor_thread_start(thread);
  return CHIP_NO_ERROR;
}

uint16_t KeyValueStoreManagerImpl::hashKvsKeyString(const char* key) {
  uint8_t digest[Crypto::kSHA256_Hash_Length];
  Crypto::Hash_SHA256(reinterpret_cast<const uint8_t*>(key), strlen(key), digest);
  // Reads overlapping little-endian pairs: digest bytes 00 00 12 give 0x0000 at i = 0 and 0x1200
  // at i = 1, so the hash is 0x1200. Zero marks a free entry, so it is skipped.
  for (size_t i = 0; i + 1 < sizeof digest; ++i) {
    const uint16_t word = static_cast<uint16_t>(digest[i] | (digest[i + 1] << 8));
    if (word != 0) return word;
  }
  // Reached only if every pair of the digest is zero.
  return 0;
}

bool KeyValueStoreManagerImpl::IsValidKvsNvm3Key(uint32_t nvmKey) {
  // Inclusive at both ends.
  return nvmKey >= SilabsConfig::kConfigKey_KvsFirstKeySlot && nvmKey <= SilabsConfig::kConfigKey_KvsLastKeySlot;
}

CHIP_ERROR KeyValueStoreManagerImpl::MapKvsKeyToNvm3(const char* key, uint16_t hash, uint32_t& nvmKey,
                                                     bool isSlotNeeded) {
  const size_t key_length = strlen(key);
  char* stored = nullptr;
  // kKeyMapEntries means no free slot has been found yet. A free slot is recorded only when the
  // caller will create the key.
  size_t free_index = kKeyMapEntries;
  // The scan covers every entry even after a free one is found, so a stored key is preferred to a
  // new slot. This is how updates still succeed on a full map.
  for (size_t i = 0; i < kKeyMapEntries; ++i) {
    if (mKvsKeyMap[i] == 0) {
      if (isSlotNeeded && free_index == kKeyMapEntries) free_index = i;
      continue;
    }
    if (mKvsKeyMap[i] != hash) continue;
    size_t size = 0;
    // A hash without its object is skipped, not cleared; KvsKeyMapCleanup removes such entries.
    if (!SilabsConfig::ConfigValueExists(object_of(i), size)) {
      ChipLogError(DeviceLayer, "Key Hash with no associated NVM3 entry - potential Shadow key detected");
      continue;
    }
    // An object shorter than the key cannot be the key's.
    if (size < key_length) continue;
    // Allocated on the first candidate and reused for later ones; freed on each return path.
    if (stored == nullptr) stored = static_cast<char*>(calloc(1, key_length + 1));
    memset(stored, 0, key_length + 1);
    size_t read = 0;
    // Only the first key_length bytes are read, because the object holds the key followed by its
    // value. Any result other than CHIP_ERROR_INTERNAL, such as a buffer too small for a longer
    // object, still lets the comparison decide.
    if (SilabsConfig::ReadConfigValueBin(object_of(i), reinterpret_cast<uint8_t*>(stored), key_length, read) ==
            CHIP_ERROR_INTERNAL ||
        memcmp(stored, key, key_length) != 0) {
      continue;
    }
    free(stored);
    nvmKey = object_of(i);
    return CHIP_NO_ERROR;
  }
  free(stored);
  // Lookups for Get and Delete end here when no entry matches.
  if (!isSlotNeeded) return CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND;
  // Every one of the 255 entries holds some other key.
  if (free_index == kKeyMapEntries) return CHIP_ERROR_PERSISTED_STORAGE_FAILED;
  // The entry is not claimed here; _Put records the hash only after its write succeeds.
  nvmKey = object_of(free_index);
  return CHIP_NO_ERROR;
}

CHIP_ERROR KeyValueStoreManagerImpl::_Get(const char* key, void* value, size_t value_size, size_t* read_bytes_size,
                                          size_t offset_bytes) {
  if (!valid_key(key)) return CHIP_ERROR_INVALID_ARGUMENT;
  uint32_t nvm_key = 0;
  CHIP_ERROR error = MapKvsKeyToNvm3(key, hashKvsKeyString(key), nvm_key);
  if (error != CHIP_NO_ERROR) return error;
  const size_t key_length = strlen(key);
  // Rejects offsets that no object could reach. An offset within this bound but past the value is
  // left to ReadConfigValueBin.
  if (offset_bytes > NVM_MAX_OBJECT_SIZE) return CHIP_ERROR_INVALID_ARGUMENT;
  // The read starts key_length + offset_bytes into the object. For "f/1/n" stored as
  // "f/1/n0123456789" with offset 6, it starts at byte 11 and returns "6789".
  size_t read = 0;
  uint8_t none = 0;
  // Without a buffer: whether the value is empty (success) or not (buffer too small).
  error = SilabsConfig::ReadConfigValueBin(nvm_key, value != nullptr ? static_cast<uint8_t*>(value) : &none,
                                           value != nullptr ? value_size : 0, read, key_length + offset_bytes);
  // An absent object is reported the same way as an absent key.
  if (error == CHIP_DEVICE_ERROR_CONFIG_NOT_FOUND) return CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND;
  // Set on every other result, including a buffer too small, so the caller learns how many bytes a
  // partial read delivered.
  if (read_bytes_size != nullptr) *read_bytes_size = read;
  return error;
}

CHIP_ERROR KeyValueStoreManagerImpl::_Put(const char* key, const void* value, size_t value_size) {
  // A null value is allowed only with size 0, which stores the key alone.
  if (!valid_key(key) || (value == nullptr && value_size > 0)) return CHIP_ERROR_INVALID_ARGUMENT;
  const size_t key_length = strlen(key);
  // Refused before anything is allocated: the object could not hold it.
  if (key_length > NVM_MAX_OBJECT_SIZE || value_size > NVM_MAX_OBJECT_SIZE - key_length) {
    return CHIP_ERROR_INVALID_ARGUMENT;
  }
  const uint16_t hash = hashKvsKeyString(key);
  uint32_t nvm_key = 0;
  CHIP_ERROR error = MapKvsKeyToNvm3(key, hash, nvm_key, true);
  if (error != CHIP_NO_ERROR) return error;
  // The object is the key without its terminator followed by the value, which is the layout
  // MapKvsKeyToNvm3 compares against.
  auto* object = static_cast<uint8_t*>(malloc(key_length + value_size));
  memcpy(object, key, key_length);
  if (value_size > 0) memcpy(object + key_length, value, value_size);
  error = SilabsConfig::WriteConfigValueBin(nvm_key, object, key_length + value_size);
  free(object);
  if (error == CHIP_NO_ERROR) {
    // The entry is set only after the object is written, so a failed write leaves no hash pointing
    // at the slot. The map reaches NVM only when the save runs, so a restart before then forgets
    // the key while its object stays.
    mKvsKeyMap[nvm_key - SilabsConfig::kConfigKey_KvsFirstKeySlot] = hash;
    ScheduleKeyMapSave();
  }
  return error;
}

CHIP_ERROR KeyValueStoreManagerImpl::_Delete(const char* key) {
  if (!valid_key(key)) return CHIP_ERROR_INVALID_ARGUMENT;
  uint32_t nvm_key = 0;
  CHIP_ERROR error = MapKvsKeyToNvm3(key, hashKvsKeyString(key), nvm_key);
  if (error != CHIP_NO_ERROR) return error;
  error = SilabsConfig::ClearConfigValue(nvm_key);
  if (error == CHIP_NO_ERROR) {
    // The entry is freed only after the object is gone; if clearing fails, the key stays readable.
    mKvsKeyMap[nvm_key - SilabsConfig::kConfigKey_KvsFirstKeySlot] = 0;
    ScheduleKeyMapSave();
  }
  return error;
}

void KeyValueStoreManagerImpl::ErasePartition() {
  // Clears each NVM key from the map object's key through the last slot; the results are not
  // checked.
  for (uint32_t nvm_key = SilabsConfig::kConfigKey_KvsStringKeyMap; nvm_key <= SilabsConfig::kConfigKey_KvsLastKeySlot;
       ++nvm_key) {
    SilabsConfig::ClearConfigValue(nvm_key);
  }
  // No save follows, because the map object was among the keys just cleared.
  memset(mKvsKeyMap, 0, sizeof mKvsKeyMap);
}

// Timer callback that writes the map as it stands then, covering every change since the timer was
// last started.
void KeyValueStoreManagerImpl::OnScheduledKeyMapSave(void*) { save_map(); }

void KeyValueStoreManagerImpl::ScheduleKeyMapSave() {
  // Started again, the timer replaces the pending one: one save for a burst of changes. A save
  // that cannot be scheduled is made at once rather than lost.
  if (stack_hooks == nullptr || stack_hooks->start_timer(kKeyMapSaveDelayMs, OnScheduledKeyMapSave, nullptr) !=
                                    CHIP_NO_ERROR) {
    save_map();
  }
}

// Writes the map at once, bypassing the timer.
void KeyValueStoreManagerImpl::ForceKeyMapSave() { save_map(); }

void KeyValueStoreManagerImpl::KvsKeyMapCleanup(void*) {
  // Found without the lock (the storage service serialises itself), confirmed and cleared
  // under it, so that an entry the Matter thread reused meanwhile stays.
  bool stale[kKeyMapEntries] = {};
  bool any = false;
  for (size_t i = 0; i < kKeyMapEntries; ++i) {
    // This unlocked pass only checks whether objects exist; it does not write the map.
    if (mKvsKeyMap[i] != 0 && !object_exists(object_of(i))) any = stale[i] = true;
  }
  // With nothing stale, the lock is not taken and nothing is written.
  if (!any) return;
  if (stack_hooks != nullptr) stack_hooks->lock_stack();
  for (size_t i = 0; i < kKeyMapEntries; ++i) {
    if (stale[i] && !object_exists(object_of(i))) mKvsKeyMap[i] = 0;
  }
  // Saved before unlocking, so the map written is the one just confirmed.
  ForceKeyMapSave();
  if (stack_hooks != nullptr) stack_hooks->unlock_stack();
}

void KeyValueStoreManagerImpl::KvsMapMigration() {
  // The old map held 120 fixed records of 33 bytes; record i named the key whose value sat alone
  // in slot i.
  constexpr size_t kOldKeys = 120;
  constexpr size_t kOldKeySize = 33;
  constexpr size_t kOldMapBytes = kOldKeys * kOldKeySize;  // 3960
  size_t size = 0;
  // With no map object there is nothing to migrate.
  if (!SilabsConfig::ConfigValueExists(SilabsConfig::kConfigKey_KvsStringKeyMap, size)) return;
  // Only an object of the old map's size is the old map; anything else (the current map of 510
  // bytes) must not be taken apart as 33-byte keys.
  if (size != kOldMapBytes) return;
  auto* old_map = static_cast<char*>(malloc(kOldMapBytes));
  size_t read = 0;
  const CHIP_ERROR error = SilabsConfig::ReadConfigValueBin(SilabsConfig::kConfigKey_KvsStringKeyMap,
                                                            reinterpret_cast<uint8_t*>(old_map), kOldMapBytes, read);
  if (error != CHIP_NO_ERROR || read != kOldMapBytes) {
    ChipLogError(DeviceLayer, "Migration failed ! Kvs Key map could not be recovered %lx",
               static_cast<unsigned long>(error.AsInteger()));
    free(old_map);
    // Values that no key can name are of no use, so an unreadable old map erases the whole
    // partition.
    sInstance.ErasePartition();
    return;
  }
  // Old slots keep their numbers: record i becomes entry i.
  memset(mKvsKeyMap, 0, sizeof mKvsKeyMap);
  for (size_t i = 0; i < kOldKeys; ++i) {
    char* key = old_map + i * kOldKeySize;
    key[kOldKeySize - 1] = '\0';  // the record's own terminator is not trusted
    const size_t key_length = strlen(key);
    size_t value_size = 0;
    // Empty records and records without a value object leave their entry free.
    if (key_length == 0 || !SilabsConfig::ConfigValueExists(object_of(i), value_size)) continue;
    if (value_size > NVM_MAX_OBJECT_SIZE - key_length) continue;  // would not fit behind its key
    auto* object = static_cast<uint8_t*>(malloc(key_length + value_size));
    memcpy(object, key, key_length);
    size_t value_read = 0;
    // The value is read in behind a copy of the key, so object ends up as the key followed by the
    // value.
    bool migrated = SilabsConfig::ReadConfigValueBin(object_of(i), object + key_length, value_size, value_read) ==
                    CHIP_NO_ERROR;
    // A migration cut short by a power cut runs again: an object that already starts with its
    // key was rewritten then and keeps its bytes.
    const bool rewritten_before = value_read >= key_length && memcmp(object + key_length, key, key_length) == 0;
    if (migrated && !rewritten_before) {
      migrated = SilabsConfig::WriteConfigValueBin(object_of(i), object, key_length + value_read) == CHIP_NO_ERROR;
    }
    // A failed read or write leaves the entry free, and that value can no longer be reached.
    if (migrated) mKvsKeyMap[i] = hashKvsKeyString(key);
    free(object);
  }
  free(old_map);
  // Replacing the 3960-byte object with the 510-byte map ends the migration, because the size
  // check above stops later runs.
  ForceKeyMapSave();
}

}  // namespace PersistedStorage
}  // namespace DeviceLayer
}  // namespace chip

#pragma once
// The stack's key-value store over the NVM storage service's objects: text keys are mapped to
// the 255 objects 0x87501-0x875FF through a map of 16-bit key hashes (object 0x87500, 510
// bytes, entry i for object 0x87501 + i, 0 = free). Each object holds the key's bytes followed
// by the value, so that keys of equal hash are told apart.
//
// Results as in platform/KeyValueStoreManager.h; a new key when all 255 entries are taken is
// CHIP_ERROR_PERSISTED_STORAGE_FAILED (0x9F); key and value together above the storage
// service's largest object (4092 bytes) are CHIP_ERROR_INVALID_ARGUMENT; a storage failure is
// CHIP_ERROR_INTERNAL (0xAC).
//
// Calls come from the Matter thread with the stack lock held. The map is written back 2000 ms
// after the last change (one save for a burst), or at once by the cleanup and the migration.
#include <stddef.h>
#include <stdint.h>

#include "lib/core/CHIPError.h"
#include "platform/KeyValueStoreManager.h"

namespace chip {
namespace DeviceLayer {
namespace PersistedStorage {

// How the store reaches the running stack: the system layer's timer (which cancels a pending
// timer of the same callback and context when started again) and the Matter stack lock. The
// platform manager installs them at stack start-up; until it does, a save is made at once
// and the cleanup saves without a lock.
struct KvsStackHooks {
  CHIP_ERROR (*start_timer)(uint32_t milliseconds, void (*callback)(void* context), void* context);
  void (*lock_stack)();
  void (*unlock_stack)();
};

class KeyValueStoreManagerImpl final : public KeyValueStoreManager {
 public:
  static constexpr size_t kKeyMapEntries = 255;
  static constexpr uint32_t kKeyMapSaveDelayMs = 2000;

  // Opens the configuration store, applies the migrations, loads the map and starts the
  // thread "KvsKeyMapCleanupTask" (lowest priority), which drops entries whose object is gone.
  CHIP_ERROR Init();

  CHIP_ERROR _Get(const char* key, void* value, size_t value_size, size_t* read_bytes_size = nullptr,
                  size_t offset_bytes = 0);
  CHIP_ERROR _Put(const char* key, const void* value, size_t value_size);
  CHIP_ERROR _Delete(const char* key);

  // Removes every object 0x87500-0x875FF and clears the map.
  void ErasePartition();

  static void SetStackHooks(const KvsStackHooks* hooks);

  // The first non-zero of the 31 overlapping little-endian 16-bit words at the start of
  // SHA-256(key); 0 if all are zero.
  static uint16_t hashKvsKeyString(const char* key);
  // The object of `key` (or, with `isSlotNeeded`, the first free one for a new key):
  // CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND, or CHIP_ERROR_PERSISTED_STORAGE_FAILED when no
  // entry is free.
  static CHIP_ERROR MapKvsKeyToNvm3(const char* key, uint16_t hash, uint32_t& nvmKey, bool isSlotNeeded = false);
  static bool IsValidKvsNvm3Key(uint32_t nvmKey);
  static void ScheduleKeyMapSave();
  static void ForceKeyMapSave();
  // The cleanup thread's body.
  static void KvsKeyMapCleanup(void* context);
  // Migration 1: the old map of 120 NUL-terminated keys of 33 bytes, whose objects held only
  // the value.
  static void KvsMapMigration();

  // The cached map (process-wide, the single copy in memory).
  static uint16_t mKvsKeyMap[kKeyMapEntries];
  static KeyValueStoreManagerImpl sInstance;

 private:
  static void OnScheduledKeyMapSave(void* context);
};

inline KeyValueStoreManagerImpl& KeyValueStoreMgrImpl() { return KeyValueStoreManagerImpl::sInstance; }

}  // namespace PersistedStorage
}  // namespace DeviceLayer
}  // namespace chip

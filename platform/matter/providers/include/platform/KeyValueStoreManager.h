#pragma once
// The stack's key-value store: values of any kind under text keys. The platform supplies the
// one implementation (KeyValueStoreManagerImpl), reached through KeyValueStoreMgr().
//
// Results: CHIP_NO_ERROR; CHIP_ERROR_INVALID_ARGUMENT for a null or empty key;
// CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND for a key that is not stored;
// CHIP_ERROR_BUFFER_TOO_SMALL when Get filled the whole buffer and more was there;
// CHIP_ERROR_PERSISTED_STORAGE_FAILED when no room is left for a new key; the platform's own
// codes for storage failures.
#include <stddef.h>

#include "lib/core/CHIPError.h"

namespace chip {
namespace DeviceLayer {
namespace PersistedStorage {

class KeyValueStoreManager {
 public:
  // Reads the value from `offset_bytes` into `value` (up to `value_size` bytes);
  // `read_bytes_size`, when given, receives the number of bytes read.
  CHIP_ERROR Get(const char* key, void* value, size_t value_size, size_t* read_bytes_size = nullptr,
                 size_t offset_bytes = 0);
  // Creates or replaces the value.
  CHIP_ERROR Put(const char* key, const void* value, size_t value_size);
  CHIP_ERROR Delete(const char* key);

  template <typename T>
  CHIP_ERROR Get(const char* key, T* value) {
    return Get(key, value, sizeof(T));
  }
  template <typename T>
  CHIP_ERROR Put(const char* key, const T& value) {
    return Put(key, &value, sizeof(T));
  }

 protected:
  KeyValueStoreManager() = default;
  ~KeyValueStoreManager() = default;
};

// The platform's instance.
KeyValueStoreManager& KeyValueStoreMgr();

}  // namespace PersistedStorage
}  // namespace DeviceLayer
}  // namespace chip

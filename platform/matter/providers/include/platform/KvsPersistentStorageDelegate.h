/*
 * Adapts the server's storage interface to the platform key-value store: each call goes straight
 * to KeyValueStoreMgr(), with the 16-bit size widened for the read and narrowed back afterwards.
 */
#pragma once
// The server's persistent storage over the platform's key-value store.
#include "lib/core/CHIPPersistentStorageDelegate.h"
#include "platform/KeyValueStoreManager.h"

namespace chip {

class KvsPersistentStorageDelegate : public PersistentStorageDelegate {
 public:
  CHIP_ERROR SyncGetKeyValue(const char* key, void* buffer, uint16_t& size) override {
    size_t read = 0;
    const CHIP_ERROR error = DeviceLayer::PersistedStorage::KeyValueStoreMgr().Get(key, buffer, size, &read);
    // `read` never exceeds the uint16_t room passed in, so the cast keeps it; on BUFFER_TOO_SMALL
    // the caller still learns how many bytes it got, while other errors leave `size` as passed.
    if (error == CHIP_NO_ERROR || error == CHIP_ERROR_BUFFER_TOO_SMALL) size = static_cast<uint16_t>(read);
    return error;
  }
  CHIP_ERROR SyncSetKeyValue(const char* key, const void* value, uint16_t size) override {
    return DeviceLayer::PersistedStorage::KeyValueStoreMgr().Put(key, value, size);
  }
  CHIP_ERROR SyncDeleteKeyValue(const char* key) override {
    return DeviceLayer::PersistedStorage::KeyValueStoreMgr().Delete(key);
  }
};

}  // namespace chip

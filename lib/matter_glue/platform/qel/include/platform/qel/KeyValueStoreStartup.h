#pragma once
// The key-value store's start for the platform manager: installs the store's stack hooks (the
// system layer's timer for the delayed map save, the stack lock for the cleanup) and starts
// the store. Install it with SetKeyValueStoreInit(&KeyValueStoreStartup()) before the stack
// starts.
#include "platform/DeviceLayerSeams.h"

namespace chip {
namespace DeviceLayer {
namespace PersistedStorage {

KeyValueStoreInit& KeyValueStoreStartup();

}  // namespace PersistedStorage
}  // namespace DeviceLayer
}  // namespace chip

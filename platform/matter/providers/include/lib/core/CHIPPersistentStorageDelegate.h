#pragma once
// The storage the stack's server keeps its state in: values under text keys of at most
// kKeyLengthMax characters, of at most 65535 bytes.
#include <stddef.h>
#include <stdint.h>

#include "lib/core/CHIPError.h"

namespace chip {

class PersistentStorageDelegate {
 public:
  static constexpr size_t kKeyLengthMax = 32;

  virtual ~PersistentStorageDelegate() = default;

  // `size` is the room at `buffer` in, the bytes read out. CHIP_ERROR_BUFFER_TOO_SMALL when the
  // value is longer (the buffer then holds its first `size` bytes);
  // CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND when there is none.
  virtual CHIP_ERROR SyncGetKeyValue(const char* key, void* buffer, uint16_t& size) = 0;
  virtual CHIP_ERROR SyncSetKeyValue(const char* key, const void* value, uint16_t size) = 0;
  virtual CHIP_ERROR SyncDeleteKeyValue(const char* key) = 0;
};

}  // namespace chip

#pragma once
// Storage keys of the stack's persistent data, built from a format: at most
// PersistentStorageDelegate::kKeyLengthMax characters (a longer result is not a valid key).
#include <stdarg.h>
#include <stddef.h>

#include "lib/core/CHIPPersistentStorageDelegate.h"

namespace chip {

class StorageKeyName {
 public:
  static StorageKeyName Formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static StorageKeyName FromConst(const char* key);

  const char* KeyName() const { return mKeyName; }
  // False for a name that did not fit (it then reads as the empty key, which stores nothing).
  bool IsInitialized() const { return mKeyName[0] != '\0'; }

 private:
  StorageKeyName() = default;
  char mKeyName[PersistentStorageDelegate::kKeyLengthMax + 1] = {};
};

}  // namespace chip

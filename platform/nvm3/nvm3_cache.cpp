/*
 * Keeps a fixed array of newest-copy locations that is searched linearly. put overwrites a key's
 * entry or appends a new one, and a full array clears the complete flag so that lookups fall back
 * to the log.
 */
#include "nvm3_cache.h"

namespace nvm3 {

void Cache::clear() {
  count_ = 0;
  complete_ = true;
}

CacheEntry* Cache::find(uint32_t key) {
  for (uint32_t i = 0; i < count_; ++i)
    if (entries_[i].key == key) return &entries_[i];
  return nullptr;
}

bool Cache::put(const CacheEntry& entry) {
  if (CacheEntry* e = find(entry.key)) {
    *e = entry;
    return true;
  }
  if (count_ == NVM3_CACHE_SIZE) {
    complete_ = false;
    return false;
  }
  entries_[count_++] = entry;
  return true;
}

void Cache::remove(uint32_t key) {
  if (CacheEntry* e = find(key)) *e = entries_[--count_];
}

void Cache::remove_below(uint64_t pos) {
  for (uint32_t i = 0; i < count_;) {
    if (entries_[i].pos < pos) {
      // The last entry moves into slot i, and i stays put so that the moved entry is checked too.
      entries_[i] = entries_[--count_];
    } else {
      ++i;
    }
  }
}

}  // namespace nvm3

// The object cache: where the newest copy of each object lives, NVM3_CACHE_SIZE entries. While
// it holds every object ("complete"), a miss means the object does not exist; once more objects
// exist than it holds, a miss sends the lookup to the log.
#pragma once

#include <cstdint>

#include "nvm3/nvm3.h"

namespace nvm3 {

struct CacheEntry {
  uint64_t pos;  // log position of the newest copy
  uint32_t key;
  uint16_t size;
  uint8_t kind;     // Kind
  bool corrupt;     // the newest copy failed a checksum
};

class Cache {
 public:
  void clear();
  CacheEntry* find(uint32_t key);
  // Records the newest copy of a key; false (and the cache no longer complete) when full.
  bool put(const CacheEntry& entry);
  void remove(uint32_t key);
  // Drops every entry whose copy lies before `pos` (its page was erased).
  void remove_below(uint64_t pos);
  bool complete() const { return complete_; }
  uint32_t count() const { return count_; }

 private:
  CacheEntry entries_[NVM3_CACHE_SIZE];
  uint32_t count_ = 0;
  bool complete_ = true;
};

}  // namespace nvm3

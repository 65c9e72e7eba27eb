// The store's state and the operations on its log, shared by the files of the store.
#pragma once

#include <cstdint>

#include "nvm3_cache.h"
#include "nvm3_format.h"

namespace nvm3 {

// A committed or uncommitted object found in the log.
struct Found {
  uint64_t pos = 0;
  ObjectHeader header{};
  bool committed = false;
};

struct Store {
  bool opened = false;
  bool broken = false;     // a flash operation failed: reopen before the next operation
  bool empty = true;       // no page in the log
  uint32_t tail_seq = 0;   // oldest page of the log
  uint32_t head_seq = 0;   // newest page of the log
  uint64_t tail_start = 0; // position of the first object of the log
  uint64_t head_pos = 0;   // where the next object goes
  uint64_t live = 0;       // bytes of the newest copies of all objects (with their headers)
  bool blank[kPages] = {};
  uint16_t first_object[kPages] = {};
  Cache cache;
  nvm3_Diagnostics_t diag{};
};

Store& store();

// --- the log (nvm3_log.cpp) -------------------------------------------------------------------
uint32_t page_of(uint64_t pos);
bool read_at(uint64_t pos, void* data, uint32_t size);
bool program_at(uint64_t pos, const void* data, uint32_t size);
bool page_is_blank(uint32_t physical, bool& blank);
// Retires the page (its magic cleared) and erases it.
bool retire_and_erase(uint32_t physical);
// Bytes that can still be appended without touching the oldest page.
uint64_t free_bytes();
// Claims `ext` bytes at the head for an object, starting the pages it reaches.
Ecode_t begin_object(uint32_t ext, uint64_t& pos);
// Where objects resume from page `seq` on: the first page that says where an object starts
// (`limit` when none does).
uint64_t resume_at_page(uint32_t seq, uint64_t limit);
// Appends an object and commits it. The caller made room.
Ecode_t append(uint32_t key, Kind kind, const void* body, uint16_t size);
// Checks a committed object's body against its checksum, reading it in small pieces; copies
// bytes [offset, offset + len) of it to `out` on the way (out may be null).
enum class BodyCheck { Ok, Corrupt, ReadFailed };
BodyCheck check_body(const Found& object, void* out, uint32_t offset, uint32_t len);

// Walks the log: the next object at or after `pos` and before `limit` whose header is valid.
// Skips erased gaps and unreadable headers (counting the latter as corrupt when it finds a
// valid object after them). False at the end.
bool next_object(uint64_t& pos, uint64_t limit, Found& out, bool count_corrupt);

// --- opening (nvm3_open.cpp) -----------------------------------------------------------------
Ecode_t open_store();
// Rebuilds the cache from the log (after it overflowed and entries went away).
bool rebuild_cache();
// The newest copy of `key`, from the cache or, when the cache is not complete, the log.
// False when there is none (or its newest copy is a deletion).
bool lookup(uint32_t key, CacheEntry& out);

// --- repacking (nvm3_repack.cpp) -------------------------------------------------------------
// Makes room for an object of `ext` bytes plus the reserve, and counts it (when `live_object`)
// instead of `key`'s present copy as live. ECODE_NVM3_ERR_STORAGE_FULL when the live objects
// leave no room.
Ecode_t make_room(uint32_t ext, bool live_object, uint32_t key);
// Bytes of the live objects, from the log.
bool live_bytes(uint64_t& total);

}  // namespace nvm3

// Repacking: the oldest page's live objects move to the head, then the page is retired and
// erased. Space is reclaimed only this way, one page at a time, oldest first.
#include "nvm3_store.h"

namespace nvm3 {

namespace {

// The most live bytes (objects with their headers) the area takes while repacking can still
// always make room for the largest object: after one turn of the ring the live objects lie
// together, behind at most one object's tail at the start of the oldest page.
constexpr uint64_t kLiveLimit = static_cast<uint64_t>(kPages) * kPagePayload - kReserve - kMaxExtent;

bool is_live(const Found& f) {
  if (!f.committed || f.header.kind == static_cast<uint8_t>(Kind::Deleted)) return false;
  CacheEntry e;
  return lookup(f.header.key, e) && e.pos == f.pos && !e.corrupt;
}

// Copies a live object to the head, checking its body on the way: a copy that does not match
// its checksum is never committed.
Ecode_t copy_object(const Found& f) {
  Store& s = store();
  const uint32_t ext = extent(f.header.size);
  uint64_t pos = 0;
  const Ecode_t status = begin_object(ext, pos);
  if (status != ECODE_NVM3_OK) return status;
  if (!program_at(pos, &f.header, sizeof f.header)) return ECODE_NVM3_ERR_WRITE_FAILED;
  uint8_t chunk[128];
  uint32_t crc = 0;
  for (uint32_t at = 0; at < f.header.size;) {
    const uint32_t n = f.header.size - at < sizeof chunk ? f.header.size - at : static_cast<uint32_t>(sizeof chunk);
    if (!read_at(f.pos + sizeof f.header + at, chunk, n)) return ECODE_NVM3_ERR_READ_FAILED;
    if (!program_at(pos + sizeof f.header + at, chunk, n)) return ECODE_NVM3_ERR_WRITE_FAILED;
    crc = crc32(chunk, n, crc);
    at += n;
  }
  if (crc != f.header.body_crc) {
    // A worn cell: the object is lost, and with its page gone no older copy can come back.
    s.diag.corruptObjects++;
    s.cache.remove(f.header.key);
    return ECODE_NVM3_OK;
  }
  const uint32_t commit = kCommitted;
  if (!program_at(pos + ext - 4, &commit, sizeof commit)) return ECODE_NVM3_ERR_WRITE_FAILED;
  s.cache.put(CacheEntry{pos, f.header.key, f.header.size, f.header.kind, false});
  return ECODE_NVM3_OK;
}

Ecode_t repack_oldest() {
  Store& s = store();
  if (s.empty || s.tail_seq == s.head_seq) return ECODE_NVM3_ERR_STORAGE_FULL;
  const uint64_t page_end = static_cast<uint64_t>(s.tail_seq + 1) * kPagePayload;
  const uint64_t limit = s.head_pos;

  // Objects that start in the oldest page; the live ones must fit before the page goes.
  uint64_t live = 0;
  uint64_t pos = s.tail_start;
  Found f;
  while (pos < page_end && next_object(pos, limit, f, false) && f.pos < page_end) {
    pos = f.pos + extent(f.header.size);
    if (is_live(f)) live += extent(f.header.size);
  }
  if (live > free_bytes()) return ECODE_NVM3_ERR_STORAGE_FULL;

  pos = s.tail_start;
  while (pos < page_end && next_object(pos, limit, f, false) && f.pos < page_end) {
    pos = f.pos + extent(f.header.size);
    if (!is_live(f)) continue;
    const Ecode_t status = copy_object(f);
    if (status != ECODE_NVM3_OK) return status;
  }
  // Deletion markers in the page go with it: every older copy of their objects lies in the
  // same page or in pages already erased.
  const uint32_t physical = s.tail_seq % kPages;
  if (!retire_and_erase(physical)) return ECODE_NVM3_ERR_ERASE_FAILED;
  s.tail_seq++;
  // Newest copies that failed their checksum were not moved: their objects are gone.
  s.cache.remove_below(page_end);
  s.tail_start = resume_at_page(s.tail_seq, s.head_pos);
  s.diag.repacks++;
  return ECODE_NVM3_OK;
}

}  // namespace

bool live_bytes(uint64_t& total) {
  Store& s = store();
  total = 0;
  if (s.empty) return true;
  uint64_t pos = s.tail_start;
  Found f;
  while (next_object(pos, s.head_pos, f, false)) {
    pos = f.pos + extent(f.header.size);
    if (is_live(f)) total += extent(f.header.size);
  }
  return true;
}

Ecode_t make_room(uint32_t ext, bool live_object, uint32_t key) {
  Store& s = store();
  CacheEntry old;
  const uint64_t replaced = lookup(key, old) ? extent(old.size) : 0;
  const uint64_t live = s.live - (replaced < s.live ? replaced : s.live) + (live_object ? ext : 0);
  if (live_object && live > kLiveLimit) return ECODE_NVM3_ERR_STORAGE_FULL;
  // Within two turns of the ring the live objects have moved together (see kLiveLimit).
  for (uint32_t step = 0; free_bytes() < ext + kReserve; ++step) {
    if (step > 2 * kPages) return ECODE_NVM3_ERR_STORAGE_FULL;
    const Ecode_t status = repack_oldest();
    if (status != ECODE_NVM3_OK) return status;
  }
  s.live = live;
  return ECODE_NVM3_OK;
}

}  // namespace nvm3

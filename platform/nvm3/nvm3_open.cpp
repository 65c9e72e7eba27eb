// Opening the store: finding the log in the ring of pages and the newest copy of every object.
#include "nvm3_store.h"

namespace nvm3 {

namespace {

uint32_t page_address(uint32_t physical) { return NVM3_AREA_ADDRESS + physical * kPageSize; }

// Walks the whole log into the cache. With `verify`, checks every committed body as well.
bool scan_log(bool verify, uint64_t limit, uint64_t& end) {
  Store& s = store();
  s.cache.clear();
  end = s.tail_start;
  uint64_t pos = s.tail_start;
  Found f;
  while (next_object(pos, limit, f, verify)) {
    pos = f.pos + extent(f.header.size);
    end = pos;
    if (!f.committed) continue;  // cut while being written: never counted
    if (f.header.kind == static_cast<uint8_t>(Kind::Deleted)) {
      s.cache.remove(f.header.key);
      continue;
    }
    bool corrupt = false;
    if (verify) {
      const BodyCheck check = check_body(f, nullptr, 0, 0);
      if (check == BodyCheck::ReadFailed) return false;
      corrupt = check == BodyCheck::Corrupt;
      if (corrupt) s.diag.corruptObjects++;
    }
    s.cache.put(CacheEntry{f.pos, f.header.key, f.header.size, f.header.kind, corrupt});
  }
  return true;
}

// The end of the last programmed byte of a page's payload, as a log position rounded up to a
// word: nothing may be programmed below it again.
bool programmed_end(uint32_t seq, uint64_t& end) {
  uint32_t words[64];
  const uint32_t physical = seq % kPages;
  uint32_t last = 0;  // payload bytes up to the last programmed word
  for (uint32_t offset = 0; offset < kPagePayload; offset += sizeof words) {
    const uint32_t n = kPagePayload - offset < sizeof words ? kPagePayload - offset : static_cast<uint32_t>(sizeof words);
    if (!nvm3_flash_read(page_address(physical) + sizeof(PageHeader) + offset, words, n)) return false;
    for (uint32_t i = 0; i < n / 4; ++i)
      if (words[i] != kErasedWord) last = offset + (i + 1) * 4;
  }
  end = static_cast<uint64_t>(seq) * kPagePayload + last;
  return true;
}

}  // namespace

Ecode_t open_store() {
  Store& s = store();
  // Field by field: a whole Store on the stack would not fit a small thread's stack.
  s.opened = false;
  s.broken = false;
  s.empty = true;
  s.tail_seq = 0;
  s.head_seq = 0;
  s.tail_start = 0;
  s.head_pos = 0;
  s.live = 0;
  s.cache.clear();

  bool valid[kPages] = {};
  uint32_t seq[kPages] = {};
  bool any = false;
  uint32_t head = 0;
  for (uint32_t p = 0; p < kPages; ++p) {
    PageHeader h;
    if (!nvm3_flash_read(page_address(p), &h, sizeof h)) return ECODE_NVM3_ERR_READ_FAILED;
    valid[p] = page_header_valid(h, p);
    seq[p] = h.seq;
    s.first_object[p] = h.first_object;
    if (valid[p] && (!any || h.seq > head)) head = h.seq;
    any = any || valid[p];
  }

  if (any) {
    // The log: the newest page and the unbroken run of pages before it.
    uint32_t tail = head;
    while (tail > 0 && head - (tail - 1) < kPages && valid[(tail - 1) % kPages] && seq[(tail - 1) % kPages] == tail - 1)
      --tail;
    s.empty = false;
    s.head_seq = head;
    s.tail_seq = tail;
  }
  for (uint32_t p = 0; p < kPages; ++p) {
    const bool in_log = any && valid[p] && seq[p] >= s.tail_seq && seq[p] <= s.head_seq;
    s.blank[p] = false;
    if (in_log) continue;
    if (!page_is_blank(p, s.blank[p])) return ECODE_NVM3_ERR_READ_FAILED;
  }

  if (s.empty) {
    s.head_pos = 0;
    s.opened = true;
    return ECODE_NVM3_OK;
  }

  // Where the first object of the log starts.
  s.tail_start = static_cast<uint64_t>(s.head_seq + 1) * kPagePayload;
  for (uint32_t q = s.tail_seq; q <= s.head_seq; ++q) {
    const uint16_t first = s.first_object[q % kPages];
    if (first != kNoObject) {
      s.tail_start = static_cast<uint64_t>(q) * kPagePayload + first;
      break;
    }
  }

  const uint64_t log_end = static_cast<uint64_t>(s.head_seq + 1) * kPagePayload;
  uint64_t chain_end = 0;
  if (!scan_log(true, log_end, chain_end)) return ECODE_NVM3_ERR_READ_FAILED;

  // Appending resumes after everything that may have been programmed: the last object found,
  // any torn bytes after it, and the place the head page reserved for its first object.
  uint64_t written_end = 0;
  if (!programmed_end(s.head_seq, written_end)) return ECODE_NVM3_ERR_READ_FAILED;
  const uint16_t head_first = s.first_object[s.head_seq % kPages];
  const uint64_t head_start = static_cast<uint64_t>(s.head_seq) * kPagePayload;
  const uint64_t reserved_end = head_first == kNoObject ? log_end : head_start + head_first;
  uint64_t head_pos = chain_end;
  if (written_end > head_pos) head_pos = written_end;
  if (reserved_end > head_pos) head_pos = reserved_end;
  if (head_pos > log_end) head_pos = log_end;
  s.head_pos = (head_pos + 3) & ~static_cast<uint64_t>(3);
  if (!live_bytes(s.live)) return ECODE_NVM3_ERR_READ_FAILED;
  s.opened = true;
  return ECODE_NVM3_OK;
}

bool rebuild_cache() {
  uint64_t end = 0;
  Store& s = store();
  if (s.empty) {
    s.cache.clear();
    return true;
  }
  // Corrupt copies found now were counted when the store opened.
  const nvm3_Diagnostics_t diag = s.diag;
  const bool ok = scan_log(true, s.head_pos, end);
  s.diag = diag;
  return ok;
}

bool lookup(uint32_t key, CacheEntry& out) {
  Store& s = store();
  if (const CacheEntry* e = s.cache.find(key)) {
    out = *e;
    return true;
  }
  if (s.cache.complete() || s.empty) return false;
  // More objects than the cache holds: the newest copy is the last one in the log.
  bool found = false;
  uint64_t pos = s.tail_start;
  Found f;
  while (next_object(pos, s.head_pos, f, false)) {
    pos = f.pos + extent(f.header.size);
    if (!f.committed || f.header.key != key) continue;
    found = f.header.kind != static_cast<uint8_t>(Kind::Deleted);
    out = CacheEntry{f.pos, key, f.header.size, f.header.kind, false};
  }
  return found;
}

}  // namespace nvm3

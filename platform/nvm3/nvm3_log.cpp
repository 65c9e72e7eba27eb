// The byte log over the ring of pages: addressing, appending objects, walking objects.
#include <cstring>

#include "nvm3_store.h"

namespace nvm3 {

namespace {

uint32_t page_address(uint32_t physical) { return NVM3_AREA_ADDRESS + physical * kPageSize; }

// Flash address of a log position and the bytes left in its page.
uint32_t address_of(uint64_t pos, uint32_t& room) {
  const uint32_t offset = static_cast<uint32_t>(pos % kPagePayload);
  room = kPagePayload - offset;
  return page_address(page_of(pos) % kPages) + sizeof(PageHeader) + offset;
}

// Starts page `seq`: erases it if it is not blank, then writes its header.
bool start_page(uint32_t seq, uint16_t first_object) {
  Store& s = store();
  const uint32_t physical = seq % kPages;
  if (!s.blank[physical]) {
    if (!nvm3_flash_erase_page(page_address(physical))) return false;
    s.blank[physical] = true;
  }
  const PageHeader h = make_page_header(seq, first_object);
  s.blank[physical] = false;
  if (!nvm3_flash_program(page_address(physical), &h, sizeof h)) return false;
  s.first_object[physical] = first_object;
  if (s.empty) {
    s.empty = false;
    s.tail_seq = seq;
    s.tail_start = static_cast<uint64_t>(seq) * kPagePayload + (first_object == kNoObject ? kPagePayload : first_object);
  }
  s.head_seq = seq;
  return true;
}

}  // namespace

uint32_t page_of(uint64_t pos) { return static_cast<uint32_t>(pos / kPagePayload); }

namespace {

// Runs `access(address, offset, n)` over the log position range [pos, pos + size), one piece per
// stretch that is contiguous in flash; stops at the first failure.
template <typename Access>
bool for_each_piece(uint64_t pos, uint32_t size, Access access) {
  uint32_t done = 0;
  while (done < size) {
    uint32_t room = 0;
    const uint32_t address = address_of(pos + done, room);
    const uint32_t n = size - done < room ? size - done : room;
    if (!access(address, done, n)) return false;
    done += n;
  }
  return true;
}

}  // namespace

bool read_at(uint64_t pos, void* data, uint32_t size) {
  auto* out = static_cast<uint8_t*>(data);
  return for_each_piece(pos, size, [out](uint32_t address, uint32_t offset, uint32_t n) {
    return nvm3_flash_read(address, out + offset, n);
  });
}

bool program_at(uint64_t pos, const void* data, uint32_t size) {
  const auto* in = static_cast<const uint8_t*>(data);
  return for_each_piece(pos, size, [in](uint32_t address, uint32_t offset, uint32_t n) {
    return nvm3_flash_program(address, in + offset, n);
  });
}

bool page_is_blank(uint32_t physical, bool& blank) {
  uint32_t words[64];
  for (uint32_t offset = 0; offset < kPageSize; offset += sizeof words) {
    if (!nvm3_flash_read(page_address(physical) + offset, words, sizeof words)) return false;
    for (uint32_t w : words) {
      if (w != kErasedWord) {
        blank = false;
        return true;
      }
    }
  }
  blank = true;
  return true;
}

bool retire_and_erase(uint32_t physical) {
  Store& s = store();
  const uint32_t retired = 0;
  s.blank[physical] = false;
  if (!nvm3_flash_program(page_address(physical), &retired, sizeof retired)) return false;
  if (!nvm3_flash_erase_page(page_address(physical))) return false;
  s.blank[physical] = true;
  return true;
}

uint64_t free_bytes() {
  const Store& s = store();
  if (s.empty) return static_cast<uint64_t>(kPages) * kPagePayload;
  return (static_cast<uint64_t>(s.tail_seq) + kPages) * kPagePayload - s.head_pos;
}

Ecode_t begin_object(uint32_t ext, uint64_t& pos) {
  Store& s = store();
  if (free_bytes() < ext) return ECODE_NVM3_ERR_STORAGE_FULL;
  pos = s.head_pos;
  const uint64_t end = pos + ext;

  // Pages the object reaches that are not started yet get their header first, so a page is
  // never written before it belongs to the log.
  const uint32_t last = page_of(end - 1);
  for (uint32_t seq = page_of(pos); seq <= last; ++seq) {
    if (!s.empty && seq <= s.head_seq) continue;
    const uint64_t page_start = static_cast<uint64_t>(seq) * kPagePayload;
    uint16_t first = kNoObject;
    if (pos >= page_start) {
      first = static_cast<uint16_t>(pos - page_start);
    } else if (end < page_start + kPagePayload) {
      first = static_cast<uint16_t>(end - page_start);  // where the next object will start
    }
    if (!start_page(seq, first)) return ECODE_NVM3_ERR_WRITE_FAILED;
  }
  // Whatever happens from here, these bytes are used.
  s.head_pos = end;
  return ECODE_NVM3_OK;
}

Ecode_t append(uint32_t key, Kind kind, const void* body, uint16_t size) {
  Store& s = store();
  uint64_t pos = 0;
  const Ecode_t status = begin_object(extent(size), pos);
  if (status != ECODE_NVM3_OK) return status;
  const ObjectHeader h = make_object_header(key, kind, body, size);
  if (!program_at(pos, &h, sizeof h)) return ECODE_NVM3_ERR_WRITE_FAILED;
  if (size > 0 && !program_at(pos + sizeof h, body, size)) return ECODE_NVM3_ERR_WRITE_FAILED;
  const uint32_t commit = kCommitted;
  if (!program_at(pos + extent(size) - 4, &commit, sizeof commit)) return ECODE_NVM3_ERR_WRITE_FAILED;

  if (kind == Kind::Deleted) {
    s.cache.remove(key);
  } else {
    // A full cache takes no more keys: lookups of this one go to the log.
    s.cache.put(CacheEntry{pos, key, size, static_cast<uint8_t>(kind), false});
  }
  return ECODE_NVM3_OK;
}

BodyCheck check_body(const Found& object, void* out, uint32_t offset, uint32_t len) {
  uint8_t chunk[128];
  uint32_t crc = 0;
  const uint32_t size = object.header.size;
  auto* dest = static_cast<uint8_t*>(out);
  for (uint32_t at = 0; at < size;) {
    const uint32_t n = size - at < sizeof chunk ? size - at : static_cast<uint32_t>(sizeof chunk);
    if (!read_at(object.pos + sizeof(ObjectHeader) + at, chunk, n)) return BodyCheck::ReadFailed;
    crc = crc32(chunk, n, crc);
    if (dest != nullptr) {
      // The part of this chunk inside [offset, offset + len).
      const uint32_t from = offset > at ? offset : at;
      const uint32_t to = offset + len < at + n ? offset + len : at + n;
      if (from < to) std::memcpy(dest + (from - offset), chunk + (from - at), to - from);
    }
    at += n;
  }
  return crc == object.header.body_crc ? BodyCheck::Ok : BodyCheck::Corrupt;
}

uint64_t resume_at_page(uint32_t seq, uint64_t limit) {
  const Store& s = store();
  for (; seq <= s.head_seq; ++seq) {
    const uint16_t first = s.first_object[seq % kPages];
    if (first != kNoObject) return static_cast<uint64_t>(seq) * kPagePayload + first;
  }
  return limit;
}

// An object that runs on into later pages was written after those pages were started, each
// saying where the object ends (or that it covers the page): a header that disagrees with them
// is not the store's.
bool fits_pages(uint64_t pos, uint32_t ext) {
  const Store& s = store();
  const uint64_t end = pos + ext;
  for (uint32_t q = page_of(pos) + 1; q <= page_of(end - 1); ++q) {
    const uint64_t page_end = static_cast<uint64_t>(q + 1) * kPagePayload;
    const uint16_t expected = end >= page_end ? kNoObject : static_cast<uint16_t>(end - static_cast<uint64_t>(q) * kPagePayload);
    if (s.first_object[q % kPages] != expected) return false;
  }
  return true;
}

bool next_object(uint64_t& pos, uint64_t limit, Found& out, bool count_corrupt) {
  Store& s = store();
  bool skipped_garbage = false;
  while (pos + sizeof(ObjectHeader) <= limit) {
    ObjectHeader h;
    if (!read_at(pos, &h, sizeof h)) return false;
    if (object_header_valid(h) && pos + extent(h.size) <= limit && fits_pages(pos, extent(h.size))) {
      if (skipped_garbage && count_corrupt) s.diag.corruptObjects++;
      uint32_t commit = kErasedWord;
      if (!read_at(pos + extent(h.size) - 4, &commit, sizeof commit)) return false;
      out = Found{pos, h, commit != kErasedWord};
      return true;
    }
    // Not an object here: an erased stretch (an interrupted write, or the rest of a page an
    // object never reached) or an unreadable header. Look for the next valid header word by
    // word within this page; past it, the next page says where objects start.
    // No header starts at an erased word (its key would be out of range), so erased words are
    // skipped together.
    uint32_t words[4];
    std::memcpy(words, &h, sizeof words);
    uint32_t skip = 1;
    if (words[0] == kErasedWord) {
      while (skip < 4 && words[skip] == kErasedWord) ++skip;
    } else {
      skipped_garbage = true;
    }
    const uint32_t page = page_of(pos);
    pos += 4 * skip;
    if (page_of(pos) != page) pos = resume_at_page(page + 1, limit);
  }
  return false;
}

}  // namespace nvm3

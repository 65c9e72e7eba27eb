// The store's layout in flash (see docs/architecture.md, "The object store").
//
// The area is a ring of NVM3_AREA_SIZE / 4096 pages. Each page starts with a page header; the
// rest of the pages, taken in order of their sequence numbers, form one byte log in which
// objects follow each other and may run on into the next page. A position in the log is
// seq * kPagePayload + offset, so a page's sequence number fixes both where it sits in the ring
// (seq % kPages) and which positions it holds.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nvm3/nvm3.h"
#include "nvm3/nvm3_flash.h"

namespace nvm3 {

inline constexpr uint32_t kPageSize = NVM3_FLASH_PAGE_SIZE;
inline constexpr uint32_t kPages = NVM3_AREA_SIZE / kPageSize;
static_assert(NVM3_AREA_SIZE % kPageSize == 0, "the area is a whole number of pages");
static_assert(kPages >= 4, "repacking needs room to move a page's objects");

// Page header: 16 bytes. Retiring a page (before erasing it) clears its magic, so a page whose
// erase was cut is never read again.
struct PageHeader {
  uint32_t magic;
  uint32_t seq;
  uint16_t first_object;  // payload offset of the first object that starts in the page
  uint16_t reserved;      // 0xFFFF
  uint32_t crc;           // CRC-32 of seq, first_object, reserved
};
static_assert(sizeof(PageHeader) == 16);
inline constexpr uint32_t kPageMagic = 0x334D564Eu;  // "NVM3"
inline constexpr uint16_t kNoObject = 0xFFFF;         // the page holds only the middle of one object
inline constexpr uint32_t kPagePayload = kPageSize - sizeof(PageHeader);
// Sequence numbers above this are taken as garbage: the part wears out long before.
inline constexpr uint32_t kMaxSeq = 0x0FFFFFFFu;

enum class Kind : uint8_t { Data = 1, Counter = 2, Deleted = 3 };

// Object header: 16 bytes, then the body (padded to 4 bytes, padding left erased), then the
// commit word. The commit word is programmed only after the body is complete: an object whose
// commit word is still erased was cut while being written and does not count.
struct ObjectHeader {
  uint32_t key;
  uint16_t size;  // body bytes
  uint8_t kind;
  uint8_t tag;    // kObjectTag
  uint32_t body_crc;
  uint32_t crc;   // CRC-32 of the 12 bytes before it
};
static_assert(sizeof(ObjectHeader) == 16);
inline constexpr uint8_t kObjectTag = 0xA5;
inline constexpr uint32_t kCommitted = 0;
inline constexpr uint32_t kErasedWord = 0xFFFFFFFFu;

constexpr uint32_t pad4(uint32_t n) { return (n + 3u) & ~3u; }
constexpr uint32_t extent(uint32_t size) { return sizeof(ObjectHeader) + pad4(size) + 4u; }
inline constexpr uint32_t kMaxExtent = extent(NVM3_MAX_OBJECT_SIZE);
// Room kept free after every operation so that repacking can always move the objects of the
// oldest pages before erasing them (see the architecture notes for why this suffices).
inline constexpr uint32_t kReserve = kPagePayload + kMaxExtent;
static_assert(kPagePayload * kPages > 2 * kReserve + kMaxExtent, "the area leaves no room for data");

uint32_t crc32(const void* data, size_t size, uint32_t crc = 0);

bool page_header_valid(const PageHeader& h, uint32_t physical_page);
PageHeader make_page_header(uint32_t seq, uint16_t first_object);
bool object_header_valid(const ObjectHeader& h);
ObjectHeader make_object_header(uint32_t key, Kind kind, const void* body, uint16_t size);

}  // namespace nvm3

/*
 * Computes the CRC-32 used by both kinds of header, and builds and checks page and object headers.
 * A header is accepted only when its marker, its own CRC and every field range agree.
 */
#include "nvm3_format.h"

namespace nvm3 {

uint32_t crc32(const void* data, size_t size, uint32_t crc) {
  // Reflected CRC-32 (IEEE), four bits at a time: a 64-byte table instead of 1 KiB.
  static constexpr uint32_t kTable[16] = {
      0x00000000, 0x1DB71064, 0x3B6E20C8, 0x26D930AC, 0x76DC4190, 0x6B6B51F4, 0x4DB26158, 0x5005713C,
      0xEDB88320, 0xF00F9344, 0xD6D6A3E8, 0xCB61B38C, 0x9B64C2B0, 0x86D3D2D4, 0xA00AE278, 0xBDBDF21C};
  const auto* p = static_cast<const uint8_t*>(data);
  // Inverting on entry and exit lets a previous result be passed back as crc to continue over more
  // bytes.
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) {
    crc ^= p[i];
    // Two four-bit table steps per byte take its low nibble, then its high one.
    crc = (crc >> 4) ^ kTable[crc & 0xF];
    crc = (crc >> 4) ^ kTable[crc & 0xF];
  }
  return ~crc;
}

namespace {

// The 8 bytes from seq are seq, first_object and reserved; magic and crc lie outside them.
uint32_t page_crc(const PageHeader& h) { return crc32(&h.seq, 8); }
uint32_t object_crc(const ObjectHeader& h) { return crc32(&h, 12); }

}  // namespace

bool page_header_valid(const PageHeader& h, uint32_t physical_page) {
  // With ten pages (40,960 / 4096), seq 23 passes only in physical page 3.
  return h.magic == kPageMagic && h.crc == page_crc(h) && h.seq <= kMaxSeq && h.seq % kPages == physical_page &&
         (h.first_object == kNoObject || (h.first_object < kPagePayload && h.first_object % 4 == 0));
}

PageHeader make_page_header(uint32_t seq, uint16_t first_object) {
  PageHeader h{kPageMagic, seq, first_object, 0xFFFF, 0};
  h.crc = page_crc(h);
  return h;
}

bool object_header_valid(const ObjectHeader& h) {
  return h.tag == kObjectTag && h.crc == object_crc(h) && h.key <= NVM3_KEY_MAX &&
         h.kind >= static_cast<uint8_t>(Kind::Data) && h.kind <= static_cast<uint8_t>(Kind::Deleted) &&
         h.size <= NVM3_MAX_OBJECT_SIZE &&
         (h.kind != static_cast<uint8_t>(Kind::Counter) || h.size == 4) &&
         (h.kind != static_cast<uint8_t>(Kind::Deleted) || h.size == 0);
}

ObjectHeader make_object_header(uint32_t key, Kind kind, const void* body, uint16_t size) {
  ObjectHeader h{key, size, static_cast<uint8_t>(kind), kObjectTag, crc32(body, size), 0};
  h.crc = object_crc(h);
  return h;
}

}  // namespace nvm3

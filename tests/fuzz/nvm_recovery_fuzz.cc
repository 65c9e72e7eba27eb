// Fuzz target "nvm_recovery": the object store's start-up recovery over whatever the flash
// holds. The input describes the area's contents, and the store is opened over them, used and
// reopened, on the host over the flash model (the store's code is the firmware's).
//
// Input: a first byte chooses the form.
//   even  raw: the next byte picks the page where the rest of the input is laid, byte for byte,
//         over an erased area.
//   odd   shaped: if bit 1 is set, the store first writes a history of objects through its own
//         calls (a byte for the count, then per operation: kind, key, size), then a program of
//         edits follows, each a byte for its kind then its fields: a page header with a valid
//         checksum (slot, sequence, first object), an object with valid header checksums (offset,
//         key, size, kind, commit word, body seed), bytes laid anywhere, a flipped bit, or a
//         stretch erased or cleared as a cut erase or program leaves it.
//
// Checked: opening succeeds and never reaches outside the area; every key listed is listed
// once and answers; a write then succeeds (or finds the store full), reads back, and survives a
// reopen; an erase of everything always leaves a store that takes objects again. Sanitizers
// check every memory access.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "nvm3/nvm3.h"
#include "nvm3_format.h"
#include "nvm3_host_flash.h"
#include "nvm3_test_data.h"
#include "sim/flash.h"

namespace {

using Image = std::vector<uint8_t>;

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool more() const { return at_ < size_; }
  uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
  uint32_t u32() { return static_cast<uint32_t>(u16() | static_cast<uint32_t>(u16()) << 16); }
  const uint8_t* rest(size_t& n) {
    n = size_ - at_;
    const uint8_t* p = data_ + at_;
    at_ = size_;
    return p;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

std::string described;

[[noreturn]] void finding(const std::string& what) {
  std::fprintf(stderr, "\n==== fuzz finding: %s\ninput: %s\n", what.c_str(), described.c_str());
  std::abort();
}

void check(bool ok, const std::string& what) {
  if (!ok) finding(what);
}

std::vector<uint8_t> body(size_t size, uint32_t seed) { return nvm3_test::pattern(size, seed); }

using nvm3_test::erase_area;

Image snapshot() {
  Image image(NVM3_AREA_SIZE);
  sim::flash::chip().peek(NVM3_AREA_ADDRESS, image.data(), image.size());
  return image;
}

void lay(Image& image, size_t at, const void* bytes, size_t n) {
  if (n == 0 || at >= image.size()) return;
  std::memcpy(&image[at], bytes, std::min(n, image.size() - at));
}

// A history written through the store's own calls: real pages, real repacks.
Image history(Reader& in) {
  erase_area();
  nvm3_initDefault();
  const unsigned operations = in.u8();
  described += " history(" + std::to_string(operations) + ")";
  for (unsigned i = 0; i < operations && in.more(); ++i) {
    const uint8_t kind = in.u8();
    const uint32_t key = in.u8() % 40;
    const uint16_t size = in.u16() % (NVM3_MAX_OBJECT_SIZE + 1);
    if (kind % 4 == 0) {
      nvm3_deleteObject(nvm3_defaultHandle, key);
    } else if (kind % 4 == 1) {
      nvm3_incrementCounter(nvm3_defaultHandle, 0x400 + key, nullptr);
    } else {
      const auto value = body(size, kind);
      nvm3_writeData(nvm3_defaultHandle, key, value.data(), value.size());
    }
  }
  return snapshot();
}

void edit(Image& image, Reader& in) {
  switch (in.u8() % 5) {
    case 0: {
      const uint32_t slot = in.u8() % nvm3::kPages;
      const uint32_t seq = in.u32();
      const uint16_t first = in.u16();
      // Mostly a sequence number that belongs in the slot, sometimes any.
      const uint32_t placed = seq & 0x80000000u ? seq : (seq % 64) * nvm3::kPages + slot;
      const nvm3::PageHeader h = nvm3::make_page_header(placed, first);
      lay(image, slot * nvm3::kPageSize, &h, sizeof h);
      described += " page(" + std::to_string(slot) + "," + std::to_string(placed) + "," + std::to_string(first) + ")";
      break;
    }
    case 1: {
      const size_t at = (in.u16() * 4u) % image.size();
      const uint32_t key = in.u32() & 0x8000003Fu;  // mostly a few keys, sometimes out of range
      const uint16_t size = in.u16() % 4200;
      const auto kind = static_cast<nvm3::Kind>(in.u8() % 4);
      const uint8_t commit = in.u8();
      const auto value = body(size, commit);
      const nvm3::ObjectHeader h = nvm3::make_object_header(key, kind, value.data(), size);
      lay(image, at, &h, sizeof h);
      lay(image, at + sizeof h, value.data(), value.size());
      const uint32_t word = commit % 3 == 0 ? nvm3::kErasedWord : commit % 3 == 1 ? nvm3::kCommitted : commit;
      lay(image, at + nvm3::extent(size) - 4, &word, sizeof word);
      described += " object(@" + std::to_string(at) + ",key " + std::to_string(key) + ",size " + std::to_string(size) + ")";
      break;
    }
    case 2: {
      const size_t at = in.u16() % image.size();
      const size_t n = in.u8();
      for (size_t i = 0; i < n && in.more() && at + i < image.size(); ++i) image[at + i] = in.u8();
      described += " bytes(@" + std::to_string(at) + ")";
      break;
    }
    case 3: {
      const size_t at = (in.u16() * 3u) % image.size();
      image[at] ^= static_cast<uint8_t>(1u << (in.u8() % 8));
      described += " flip(@" + std::to_string(at) + ")";
      break;
    }
    default: {
      const size_t at = (in.u16() * 4u) % image.size();
      const size_t n = std::min<size_t>(in.u16() % 4097, image.size() - at);
      std::memset(&image[at], in.u8() & 1 ? 0xFF : 0x00, n);
      described += " stretch(@" + std::to_string(at) + "," + std::to_string(n) + ")";
      break;
    }
  }
}

Image image_of(const uint8_t* data, size_t size) {
  Reader in(data, size);
  const uint8_t form = in.u8();
  Image image(NVM3_AREA_SIZE, 0xFF);
  if (form % 2 == 0) {
    const size_t page = in.u8() % nvm3::kPages;
    size_t n = 0;
    const uint8_t* raw = in.rest(n);
    lay(image, page * nvm3::kPageSize, raw, n);
    described = "raw at page " + std::to_string(page) + ", " + std::to_string(n) + " bytes";
    return image;
  }
  described = "shaped:";
  if (form & 2) image = history(in);
  for (int edits = 0; edits < 64 && in.more(); ++edits) edit(image, in);
  return image;
}

uint32_t type_of(nvm3_ObjectKey_t key, size_t& size) {
  uint32_t type = 0;
  const Ecode_t status = nvm3_getObjectInfo(nvm3_defaultHandle, key, &type, &size);
  check(status == ECODE_NVM3_OK || status == ECODE_NVM3_ERR_OBJECT_CORRUPT,
        "a listed key " + std::to_string(key) + " is not found: " + std::to_string(status));
  return status == ECODE_NVM3_OK ? type : 99;
}

// Reads every object the store lists, each listed once.
void read_everything() {
  std::vector<nvm3_ObjectKey_t> keys(4096);
  const size_t count = nvm3_enumObjects(nvm3_defaultHandle, keys.data(), keys.size(), 0, NVM3_KEY_MAX);
  check(count <= keys.size(), "more objects listed than the area can hold");
  keys.resize(count);
  check(std::set<nvm3_ObjectKey_t>(keys.begin(), keys.end()).size() == count, "a key listed twice");
  for (nvm3_ObjectKey_t key : keys) {
    size_t size = 0;
    const uint32_t type = type_of(key, size);
    check(size <= NVM3_MAX_OBJECT_SIZE, "an object larger than the largest");
    if (type == NVM3_OBJECTTYPE_DATA) {
      std::vector<uint8_t> value(size);
      nvm3_readData(nvm3_defaultHandle, key, value.data(), value.size());
    } else if (type == NVM3_OBJECTTYPE_COUNTER) {
      uint32_t v = 0;
      nvm3_readCounter(nvm3_defaultHandle, key, &v);
    }
  }
}

std::vector<uint8_t> read_back(nvm3_ObjectKey_t key) {
  size_t size = 0;
  if (nvm3_getObjectInfo(nvm3_defaultHandle, key, nullptr, &size) != ECODE_NVM3_OK) return {};
  std::vector<uint8_t> value(size);
  if (nvm3_readData(nvm3_defaultHandle, key, value.data(), size) != ECODE_NVM3_OK) return {};
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Image image = image_of(data, size);
  auto& flash = sim::flash::chip();
  flash.power_on();
  flash.poke(NVM3_AREA_ADDRESS, image.data(), image.size());
  sim::flash::nvm3_host_reset_out_of_range();

  check(nvm3_initDefault() == ECODE_NVM3_OK, "the store does not open");
  read_everything();
  const auto value = body(300, 7);
  const Ecode_t written = nvm3_writeData(nvm3_defaultHandle, 7, value.data(), value.size());
  check(written == ECODE_NVM3_OK || written == ECODE_NVM3_ERR_STORAGE_FULL,
        "a write fails with " + std::to_string(written));
  if (written == ECODE_NVM3_OK) check(read_back(7) == value, "a written object reads back otherwise");
  check(nvm3_initDefault() == ECODE_NVM3_OK, "the store does not open again");
  if (written == ECODE_NVM3_OK) check(read_back(7) == value, "a written object is lost on reopening");
  read_everything();
  check(nvm3_eraseAll(nvm3_defaultHandle) == ECODE_NVM3_OK, "erasing everything fails");
  check(nvm3_writeData(nvm3_defaultHandle, 8, value.data(), value.size()) == ECODE_NVM3_OK,
        "an erased store refuses an object");
  check(sim::flash::nvm3_host_out_of_range() == 0, "the store reached outside its area");
  return 0;
}

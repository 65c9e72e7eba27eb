// Opening the store over arbitrary flash contents: random images and mutations of real ones.
// The store must open, never reach outside its area, and keep working afterwards. Run under
// the sanitizer preset this also checks every memory access of the recovery.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "nvm3_format.h"
#include "nvm3_host_flash.h"
#include "nvm3_test_support.h"

namespace {

using nvm3_test::erase_area;
using nvm3_test::pattern;
using nvm3_test::read;
using nvm3_test::write;

using Image = std::vector<uint8_t>;

Image snapshot() {
  Image image(NVM3_AREA_SIZE);
  EXPECT_TRUE(sim::flash::chip().peek(NVM3_AREA_ADDRESS, image.data(), image.size()));
  return image;
}

void load(const Image& image) { ASSERT_TRUE(sim::flash::chip().poke(NVM3_AREA_ADDRESS, image.data(), image.size())); }

// An image made by real use of the store.
Image real_image(std::mt19937_64& rng) {
  erase_area();
  EXPECT_EQ(nvm3_initDefault(), ECODE_NVM3_OK);
  const int writes = 20 + static_cast<int>(rng() % 300);
  for (int i = 0; i < writes; ++i) {
    const uint32_t key = static_cast<uint32_t>(rng() % 30);
    if (rng() % 6 == 0) {
      nvm3_deleteObject(nvm3_defaultHandle, key);
    } else if (rng() % 5 == 0) {
      nvm3_incrementCounter(nvm3_defaultHandle, 0x400 + key, nullptr);
    } else {
      write(key, pattern(1 + rng() % 1500, static_cast<uint32_t>(rng())));
    }
  }
  return snapshot();
}

void put_u32(Image& image, size_t at, uint32_t v) {
  if (at + 4 <= image.size()) std::memcpy(&image[at], &v, 4);
}

// Random bytes shaped like the store's: valid page headers (with odd sequence numbers and
// first-object offsets), valid object headers with odd sizes, erased stretches.
Image shaped_image(std::mt19937_64& rng) {
  Image image(NVM3_AREA_SIZE, 0xFF);
  for (uint32_t p = 0; p < nvm3::kPages; ++p) {
    const size_t page = static_cast<size_t>(p) * nvm3::kPageSize;
    const uint32_t shape = rng() % 4;
    if (shape == 0) continue;  // erased
    if (shape == 1) {
      for (size_t i = 0; i < nvm3::kPageSize; ++i) image[page + i] = static_cast<uint8_t>(rng());
      continue;
    }
    const uint32_t seq = static_cast<uint32_t>(rng() % 3 == 0 ? rng() : (rng() % 40) * nvm3::kPages + p);
    const uint16_t first = rng() % 4 == 0 ? nvm3::kNoObject : static_cast<uint16_t>((rng() % 1100) * 4);
    const nvm3::PageHeader h = nvm3::make_page_header(seq, first);
    std::memcpy(&image[page], &h, sizeof h);
    for (size_t at = page + sizeof h + first % nvm3::kPagePayload; at + 16 < page + nvm3::kPageSize;) {
      const uint16_t size = static_cast<uint16_t>(rng() % 3 == 0 ? rng() % 4096 : rng() % 64);
      const auto body = pattern(size, static_cast<uint32_t>(rng()));
      const auto kind = static_cast<nvm3::Kind>(1 + rng() % 3);
      const nvm3::ObjectHeader oh = nvm3::make_object_header(static_cast<uint32_t>(rng() % 50), kind, body.data(), size);
      std::memcpy(&image[at], &oh, sizeof oh);
      const size_t body_room = std::min<size_t>(size, image.size() - at - sizeof oh);
      if (body_room > 0) std::memcpy(&image[at + sizeof oh], body.data(), body_room);
      put_u32(image, at + nvm3::extent(size) - 4, rng() % 2 ? nvm3::kCommitted : static_cast<uint32_t>(rng()));
      at += rng() % 5 == 0 ? (rng() % 64) * 4 : nvm3::extent(size);
    }
  }
  return image;
}

void mutate(Image& image, std::mt19937_64& rng) {
  const int mutations = 1 + static_cast<int>(rng() % 8);
  for (int m = 0; m < mutations; ++m) {
    const size_t at = rng() % image.size();
    switch (rng() % 5) {
      case 0: image[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
      case 1: image[at] = static_cast<uint8_t>(rng()); break;
      case 2: {  // a stretch erased or cleared, as a cut erase or program leaves it
        const size_t len = std::min<size_t>(1 + rng() % 600, image.size() - at);
        std::fill_n(image.begin() + static_cast<long>(at), len, rng() % 2 ? 0xFF : 0x00);
        break;
      }
      case 3: {  // one page's contents over another's
        const size_t from = (rng() % nvm3::kPages) * nvm3::kPageSize;
        const size_t to = (rng() % nvm3::kPages) * nvm3::kPageSize;
        std::copy_n(image.begin() + static_cast<long>(from), nvm3::kPageSize, image.begin() + static_cast<long>(to));
        break;
      }
      default: {  // a page header rewritten with a valid checksum and another first object
        const size_t page = (rng() % nvm3::kPages) * nvm3::kPageSize;
        nvm3::PageHeader h;
        std::memcpy(&h, &image[page], sizeof h);
        const nvm3::PageHeader fresh =
            nvm3::make_page_header(h.seq, rng() % 3 == 0 ? nvm3::kNoObject : static_cast<uint16_t>((rng() % 1020) * 4));
        std::memcpy(&image[page], &fresh, sizeof fresh);
        break;
      }
    }
  }
}

// Opens over the image and uses the store; nothing may go wrong but a full store.
void exercise(const Image& image, const std::string& what) {
  SCOPED_TRACE(what);
  load(image);
  sim::flash::nvm3_host_reset_out_of_range();
  ASSERT_EQ(nvm3_initDefault(), ECODE_NVM3_OK);
  // Read everything the store believes it has.
  for (uint32_t key = 0; key < 60; ++key) {
    read(key);
    uint32_t v = 0;
    nvm3_readCounter(nvm3_defaultHandle, 0x400 + key, &v);
  }
  const auto value = pattern(200, 42);
  const Ecode_t status = write(7, value);
  ASSERT_TRUE(status == ECODE_NVM3_OK || status == ECODE_NVM3_ERR_STORAGE_FULL) << std::hex << status;
  if (status == ECODE_NVM3_OK) {
    EXPECT_EQ(read(7), value);
  }
  ASSERT_EQ(nvm3_initDefault(), ECODE_NVM3_OK);
  if (status == ECODE_NVM3_OK) {
    EXPECT_EQ(read(7), value);
  }
  // Whatever the image, the store ends up usable: emptied, it takes objects again.
  ASSERT_EQ(nvm3_eraseAll(nvm3_defaultHandle), ECODE_NVM3_OK);
  ASSERT_EQ(write(8, value), ECODE_NVM3_OK);
  EXPECT_EQ(sim::flash::nvm3_host_out_of_range(), 0u);
}

TEST(Nvm3RecoveryFuzz, RandomImagesOpen) {
  std::mt19937_64 rng(1);
  for (int i = 0; i < 150; ++i) {
    Image image(NVM3_AREA_SIZE);
    for (auto& b : image) b = static_cast<uint8_t>(rng());
    exercise(image, "random image " + std::to_string(i));
    exercise(shaped_image(rng), "shaped image " + std::to_string(i));
  }
}

TEST(Nvm3RecoveryFuzz, MutatedRealImagesOpen) {
  std::mt19937_64 rng(2);
  for (int i = 0; i < 300; ++i) {
    Image image = real_image(rng);
    mutate(image, rng);
    exercise(image, "mutated image " + std::to_string(i));
  }
}

}  // namespace

// The chip flash model: NOR rules, costs, power cuts, persistence.
#include "sim/flash.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using sim::flash::Flash;
using sim::flash::kNvm3Region;
using sim::flash::Status;

// Base of the default NVM3 region, which a default-constructed Flash holds.
constexpr uint32_t kBase = 0x083F5000;

// Copies raw bytes regardless of timing, NOR rules or power state, and fails the test if the range
// lies outside the regions.
std::vector<uint8_t> peek(const Flash& f, uint32_t address, size_t size) {
  std::vector<uint8_t> v(size);
  EXPECT_TRUE(f.peek(address, v.data(), size));
  return v;
}

TEST(Flash, ProgrammingOnlyClearsBitsAndEraseSetsTheSector) {
  Flash f;
  EXPECT_EQ(peek(f, kBase, 4), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));  // a new part is erased
  const uint8_t first[] = {0xF0, 0x0F, 0xAA, 0x00};
  const uint8_t second[] = {0xCC, 0xFF, 0x55, 0xFF};
  ASSERT_EQ(f.program(kBase + 10, first, 4), Status::Ok);
  ASSERT_EQ(f.program(kBase + 10, second, 4), Status::Ok);
  // Each byte is first & second: 0xF0 & 0xCC = 0xC0, 0x0F & 0xFF = 0x0F, 0xAA & 0x55 = 0x00, 0x00
  // & 0xFF = 0x00.
  EXPECT_EQ(peek(f, kBase + 10, 4), (std::vector<uint8_t>{0xC0, 0x0F, 0x00, 0x00}));
  ASSERT_EQ(f.erase_sector(kBase), Status::Ok);
  const auto sector = peek(f, kBase, 4096);
  EXPECT_TRUE(std::all_of(sector.begin(), sector.end(), [](uint8_t b) { return b == 0xFF; }));
}

TEST(Flash, AccessOutsideTheRegionsIsRefused) {
  Flash f;
  uint8_t b[8] = {};
  // Each operation runs while the array is built, in order, on the same Flash.
  struct Case {
    const char* what;
    Status got;
  } cases[] = {
      {"read before", f.read(kBase - 1, b, 2)},
      {"read past the end", f.read(kBase + kNvm3Region.size - 4, b, 8)},
      {"program past the end", f.program(kBase + kNvm3Region.size, b, 1)},
      {"erase off a sector boundary", f.erase_sector(kBase + 100)},
      {"erase past the end", f.erase_sector(kBase + kNvm3Region.size)},
      {"huge size", f.read(kBase, b, SIZE_MAX)},
  };
  // The read past the end asks for offsets 0x9FFC..0xA003 of a 0xA000-byte region, and the
  // SIZE_MAX read fails the size test before any subtraction.
  for (const auto& c : cases) EXPECT_EQ(c.got, Status::OutOfRange) << c.what;
}

TEST(Flash, CostsFollowTheDocumentedTimings) {
  Flash f;
  std::vector<uint8_t> data(300, 0);
  struct Case {
    const char* what;
    Status (*op)(Flash&, std::vector<uint8_t>&);
    uint64_t ns;
  } cases[] = {
      {"16 bytes in one program page", [](Flash& f, std::vector<uint8_t>& d) { return f.program(kBase, d.data(), 16); },
       8'000 + 16 * 2'500},
      {"300 bytes over two program pages",
       [](Flash& f, std::vector<uint8_t>& d) { return f.program(kBase + 256, d.data(), 300); }, 2 * 8'000 + 300 * 2'500},
      {"8 bytes across a page boundary",
       [](Flash& f, std::vector<uint8_t>& d) { return f.program(kBase + 1020, d.data(), 8); }, 2 * 8'000 + 8 * 2'500},
      {"sector erase", [](Flash& f, std::vector<uint8_t>&) { return f.erase_sector(kBase + 4096); }, 45'000'000},
      {"116-byte read", [](Flash& f, std::vector<uint8_t>& d) { return f.read(kBase, d.data(), 116); }, 1'000 + 116 * 25},
  };
  // All cases share one Flash and run in order, with costs from the default Timing; for example,
  // 300 bytes at offset 256 cover offsets 256..555, which is pages 1 and 2.
  for (const auto& c : cases) {
    ASSERT_EQ(c.op(f, data), Status::Ok) << c.what;
    EXPECT_EQ(f.last_busy_ns(), c.ns) << c.what;
  }
}

TEST(Flash, ACutProgramStopsPartWayAndNothingFollows) {
  Flash f;
  std::vector<uint8_t> zeros(100, 0);
  // With countdown 1, the 10-byte program uses up the count and the 100-byte one is cut at byte
  // 50.
  f.arm_power_cut(1, 0.5, 7);  // the second operation from now
  ASSERT_EQ(f.program(kBase, zeros.data(), 10), Status::Ok);
  EXPECT_EQ(f.program(kBase + 100, zeros.data(), 100), Status::PowerLost);
  EXPECT_TRUE(f.power_lost());
  EXPECT_FALSE(f.cut_was_erase());
  const auto cells = peek(f, kBase + 100, 100);
  // Byte 50 is the partially programmed byte with random bits, so it is skipped.
  EXPECT_TRUE(std::all_of(cells.begin(), cells.begin() + 50, [](uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(cells.begin() + 51, cells.end(), [](uint8_t b) { return b == 0xFF; }));
  // Power stays off until switched on: nothing reaches the part.
  EXPECT_EQ(f.program(kBase + 300, zeros.data(), 4), Status::PowerLost);
  EXPECT_EQ(f.erase_sector(kBase), Status::PowerLost);
  uint8_t b = 0;
  EXPECT_EQ(f.read(kBase, &b, 1), Status::PowerLost);
  // The refused program left the byte erased.
  EXPECT_EQ(peek(f, kBase + 300, 1)[0], 0xFF);
  f.power_on();
  EXPECT_EQ(f.program(kBase + 300, zeros.data(), 4), Status::Ok);
}

TEST(Flash, ACutEraseLeavesWeaklyErasedCells) {
  Flash f;
  std::vector<uint8_t> zeros(4096, 0);
  ASSERT_EQ(f.program(kBase, zeros.data(), zeros.size()), Status::Ok);
  // Erases only: the program between does not count.
  f.arm_power_cut(0, 0.5, 11, true);
  ASSERT_EQ(f.program(kBase + 4096, zeros.data(), 4), Status::Ok);
  EXPECT_EQ(f.erase_sector(kBase), Status::PowerLost);
  EXPECT_TRUE(f.cut_was_erase());
  const auto cells = peek(f, kBase, 4096);
  size_t ones = 0;
  for (uint8_t c : cells) ones += static_cast<size_t>(__builtin_popcount(c));
  // A zeroed sector cut at 0.5 should bring up about 16,384 of its 32,768 bits; the bounds accept
  // anything between a third and two thirds.
  EXPECT_GT(ones, 4096u * 8 / 3);
  EXPECT_LT(ones, 4096u * 8 * 2 / 3);
}

TEST(Flash, RegionsPersistInTheStateDirectory) {
  char pattern[] = "/tmp/talovar-flash-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  std::string error;
  const uint8_t data[] = {1, 2, 3};
  {
    // The first device creates the file: an empty file reads short, so persist_in writes the
    // erased region out at full size.
    Flash f;
    ASSERT_TRUE(f.persist_in(dir, error)) << error;
    ASSERT_EQ(f.program(kBase + 5000, data, 3), Status::Ok);
    // Bit 0 of an erased 0xFF byte flips, leaving 0xFE.
    f.flip_bit(kBase + 7000, 0);
  }
  EXPECT_EQ(std::filesystem::file_size(dir / "flash-nvm3.bin"), kNvm3Region.size);
  {
    // A second Flash over the same directory loads both changes from the file.
    Flash f;
    ASSERT_TRUE(f.persist_in(dir, error)) << error;
    EXPECT_EQ(peek(f, kBase + 5000, 3), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(peek(f, kBase + 7000, 1)[0], 0xFE);
  }
  // A file of the wrong size is a fresh part.
  std::filesystem::resize_file(dir / "flash-nvm3.bin", 100);
  {
    // The 100-byte file reads short, so the region starts erased and the file is rewritten to the
    // full size checked below.
    Flash f;
    ASSERT_TRUE(f.persist_in(dir, error)) << error;
    EXPECT_EQ(peek(f, kBase + 5000, 1)[0], 0xFF);
  }
  EXPECT_EQ(std::filesystem::file_size(dir / "flash-nvm3.bin"), kNvm3Region.size);
  std::filesystem::remove_all(dir);
}

}  // namespace

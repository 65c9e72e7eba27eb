/*
 * Tests the window side of the bus. A mapped block keeps its page offset and is read and written
 * through its bus address, up to but not past its end. A range inside a mapped window reuses that
 * window. Recycling passes over a window the in_use callback reports busy and takes the least
 * recently used one that is free to go.
 */
#include "bus.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

using sim::Bus;

TEST(BusWindowTest, MemoryIsReachedThroughItsBusAddressKeepingTheLowBits) {
  Bus bus;
  alignas(1024) std::array<uint8_t, 1024> block{};
  const uint32_t address = bus.map_memory(block.data(), block.size());
  EXPECT_EQ(address & 0xFFFu, reinterpret_cast<uintptr_t>(block.data()) & 0xFFFu);
  ASSERT_TRUE(bus.write(address + 10, 1, 0xAB));
  EXPECT_EQ(block[10], 0xAB);
  block[1023] = 0x5A;
  EXPECT_EQ(bus.read(address + 1023, 1), 0x5Au);
  // One byte past the block is outside the window.
  EXPECT_FALSE(bus.read(address + 1024, 1).has_value());
}

TEST(BusWindowTest, BlockInsideAMappedOneReusesItsWindow) {
  Bus bus;
  std::array<uint8_t, 256> block{};
  const uint32_t whole = bus.map_memory(block.data(), block.size());
  EXPECT_EQ(bus.map_memory(block.data() + 16, 32), whole + 16);
}

TEST(BusWindowTest, WindowInUseIsNotRecycled) {
  Bus bus;
  std::array<uint8_t, Bus::kWindowCount + 1> blocks{};
  const uint32_t first = bus.map_memory(&blocks[0], 1);
  bus.set_window_in_use(
      [first](uint32_t begin, uint32_t end) { return first >= begin && first < end; });
  uint32_t second = 0;
  // Each one-byte block gets its own slot, because no earlier window covers it. After this loop
  // all 256 slots are mapped.
  for (uint32_t i = 1; i < Bus::kWindowCount; ++i) {
    const uint32_t address = bus.map_memory(&blocks[i], 1);
    if (i == 1) second = address;
  }
  // Every slot is taken: the least recently used window that is free to go is the second one.
  const uint32_t recycled = bus.map_memory(&blocks[Bus::kWindowCount], 1);
  // Only the slot bits are compared, since the low 12 bits come from the new block's host address.
  EXPECT_EQ(recycled & ~Bus::kPageMask, second & ~Bus::kPageMask);
  EXPECT_EQ(bus.host_memory(first, 1), &blocks[0]);
}

}  // namespace

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "firmware_test.h"
#include "memmgr_internal.h"
#include "memmgr_map.h"
#include "quor/core/quor_memmgr.h"
#include "quor/core/quor_thread.h"
#include "quor_thread_test_device.h"

// The firmware's own allocation functions, as the firmware image names them.
extern "C" void* quor_fw_calloc(size_t count, size_t size);
extern "C" void* quor_fw_realloc(void* pointer, size_t size);
extern "C" char* quor_fw_strdup(const char* text);

namespace {

constexpr size_t kRegionSize = 204956;

// Bytes a request of `size` takes from the heap.
constexpr size_t block_size(size_t size) { return (size + 8 + 7) / 8 * 8; }

std::vector<memmgr::FreeBlock> free_blocks() {
  std::vector<memmgr::FreeBlock> blocks(memmgr::heap_free_blocks(nullptr, 0));
  memmgr::heap_free_blocks(blocks.data(), blocks.size());
  return blocks;
}

const void* header_of(const void* payload) { return static_cast<const uint8_t*>(payload) - 8; }

// Size of the free block whose header is at `address`, or 0 when no free block starts there.
size_t free_block_at(const void* address) {
  for (const auto& block : free_blocks()) {
    if (block.address == address) return block.size;
  }
  return 0;
}

class HeapTest : public testing::Test {
 protected:
  void SetUp() override { talovar_test_log_to_stderr(); }
};

TEST_F(HeapTest, BlockIsRequestPlusHeaderRoundedToEightBytes) {
  for (size_t request : {1u, 8u, 9u, 100u, 1000u}) {
    const size_t before = memmgr_get_free_heap();
    void* pointer = memmgr_malloc(request);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(pointer) % 8, 0u) << request;
    EXPECT_EQ(before - memmgr_get_free_heap(), block_size(request)) << request;
    memmgr_free(pointer);
    EXPECT_EQ(memmgr_get_free_heap(), before) << request;
  }
  EXPECT_EQ(memmgr_get_total_heap(), kRegionSize);
}

TEST_F(HeapTest, FreeBytesAreTheSumOfTheFreeBlocks) {
  std::vector<void*> blocks;
  for (size_t i = 1; i <= 20; ++i) blocks.push_back(memmgr_malloc(i * 13));
  for (size_t i = 0; i < blocks.size(); i += 3) memmgr_free(blocks[i]);

  size_t sum = 0;
  size_t largest = 0;
  for (const auto& block : free_blocks()) {
    sum += block.size;
    largest = std::max(largest, block.size);
  }
  EXPECT_EQ(sum, memmgr_get_free_heap());
  EXPECT_EQ(largest, memmgr_heap_get_max_free_block());
}

// A hole of 72 bytes at the front of the heap, then a request that fits it.
struct SplitCase {
  size_t request;
  size_t taken;      // bytes the request takes from the hole
  size_t hole_left;  // free block left behind at the end of the taken block, 0 for none
};

TEST_F(HeapTest, SplitsOnlyWhenMoreThanSixteenBytesRemain) {
  const SplitCase cases[] = {
      {40, 48, 24},  // 24 bytes remain: split
      {48, 72, 0},   // 16 bytes remain: the block is taken whole
      {64, 72, 0},   // exact fit
  };
  for (const auto& c : cases) {
    void* hole = memmgr_malloc(64);
    void* guard = memmgr_malloc(8);
    memmgr_free(hole);
    ASSERT_EQ(free_blocks().front().address, header_of(hole)) << "the hole must come first";
    ASSERT_EQ(free_blocks().front().size, 72u);

    const size_t before = memmgr_get_free_heap();
    void* pointer = memmgr_malloc(c.request);
    EXPECT_EQ(pointer, hole) << c.request;
    EXPECT_EQ(before - memmgr_get_free_heap(), c.taken) << c.request;
    const void* after_taken = static_cast<const uint8_t*>(header_of(hole)) + c.taken;
    EXPECT_EQ(free_block_at(after_taken), c.hole_left) << c.request;

    memmgr_free(pointer);
    memmgr_free(guard);
  }
}

TEST_F(HeapTest, FreedNeighboursMergeInAnyOrder) {
  // Blocks a, b, c side by side, then a guard that keeps them apart from the free rest.
  const std::vector<std::vector<int>> orders = {{0, 1}, {1, 0}, {0, 2, 1}, {2, 0, 1}};
  for (const auto& order : orders) {
    void* blocks[3] = {memmgr_malloc(24), memmgr_malloc(40), memmgr_malloc(56)};
    void* guard = memmgr_malloc(8);
    size_t freed = 0;
    for (int index : order) {
      memmgr_free(blocks[index]);
      freed += block_size(index == 0 ? 24 : index == 1 ? 40 : 56);
    }
    // One block from a's header across everything freed; nothing starts inside it.
    EXPECT_EQ(free_block_at(header_of(blocks[0])), freed) << testing::PrintToString(order);
    EXPECT_EQ(free_block_at(header_of(blocks[1])), 0u) << testing::PrintToString(order);
    EXPECT_EQ(free_block_at(header_of(blocks[2])), 0u) << testing::PrintToString(order);
    for (int index = 0; index < 3; ++index) {
      if (std::find(order.begin(), order.end(), index) == order.end()) memmgr_free(blocks[index]);
    }
    memmgr_free(guard);
  }
}

TEST_F(HeapTest, MinimumEverFreeNeverIncreases) {
  std::mt19937 random(7);
  std::vector<void*> live{memmgr_malloc(8)};
  size_t lowest_seen = memmgr_get_minimum_free_heap();
  size_t minimum = lowest_seen;
  for (int step = 0; step < 500; ++step) {
    if (live.empty() || random() % 3 != 0) {
      live.push_back(memmgr_malloc(1 + random() % 700));
    } else {
      const size_t victim = random() % live.size();
      memmgr_free(live[victim]);
      live.erase(live.begin() + static_cast<ptrdiff_t>(victim));
    }
    lowest_seen = std::min(lowest_seen, memmgr_get_free_heap());
    ASSERT_LE(memmgr_get_minimum_free_heap(), minimum) << step;
    minimum = memmgr_get_minimum_free_heap();
    ASSERT_EQ(minimum, lowest_seen) << step;
  }
  for (void* pointer : live) memmgr_free(pointer);
  EXPECT_EQ(memmgr_get_minimum_free_heap(), lowest_seen);
}

TEST_F(HeapTest, AllocationsAreZeroFilled) {
  auto* dirty = static_cast<uint8_t*>(memmgr_malloc(200));
  std::memset(dirty, 0xA5, 200);
  memmgr_free(dirty);
  // First fit hands out the same place again.
  auto* again = static_cast<uint8_t*>(memmgr_malloc(200));
  ASSERT_EQ(again, dirty);
  EXPECT_EQ(std::count(again, again + 200, 0), 200);

  auto* counted = static_cast<uint8_t*>(quor_fw_calloc(10, 30));
  EXPECT_EQ(std::count(counted, counted + 300, 0), 300);
  memmgr_free(counted);
  memmgr_free(again);
}

TEST_F(HeapTest, FreedMemoryIsZeroFilled) {
#ifdef TALOVAR_SANITIZE
  GTEST_SKIP() << "freed heap memory is poisoned under the sanitizer";
#endif
  auto* secret = static_cast<uint8_t*>(memmgr_malloc(64));
  void* guard = memmgr_malloc(8);
  std::memset(secret, 0x5A, 64);
  memmgr_free(secret);
  EXPECT_EQ(std::count(secret, secret + 64, 0), 64);
  memmgr_free(guard);
}

TEST_F(HeapTest, ReallocKeepsContentsAndZeroFillsTheTail) {
  auto* text = static_cast<char*>(memmgr_malloc(13));
  std::memcpy(text, "hello, world", 13);

  auto* grown = static_cast<char*>(quor_fw_realloc(text, 100));
  EXPECT_STREQ(grown, "hello, world");
  EXPECT_EQ(std::count(grown + 13, grown + 100, 0), 87);

  auto* shrunk = static_cast<char*>(quor_fw_realloc(grown, 5));
  EXPECT_EQ(std::string(shrunk, 5), "hello");

  const size_t before = memmgr_get_free_heap();
  const size_t block = memmgr::kHeaderSize + memmgr::heap_usable_size(shrunk);
  EXPECT_EQ(quor_fw_realloc(shrunk, 0), nullptr);
  EXPECT_EQ(memmgr_get_free_heap() - before, block);
}

using HeapDeathTest = HeapTest;

TEST_F(HeapDeathTest, RefusedRequestsStopTheDevice) {
  EXPECT_EXIT(memmgr_malloc(0), testing::ExitedWithCode(3), "malloc\\(0\\)");
  EXPECT_EXIT(memmgr_malloc(kRegionSize), testing::ExitedWithCode(3), "out of memory");
  EXPECT_EXIT(memmgr_malloc(0x80000000u), testing::ExitedWithCode(3), "out of memory");
  EXPECT_EXIT(quor_fw_calloc(SIZE_MAX / 2, 4), testing::ExitedWithCode(3), "out of memory");
  EXPECT_EXIT(quor_fw_strdup(nullptr), testing::ExitedWithCode(3), "quor_check failed");
}

TEST_F(HeapDeathTest, NoBlockLargeEnoughIsOutOfMemoryEvenWithEnoughFreeBytes) {
  const size_t half = memmgr_get_free_heap() / 2;
  void* front = memmgr_malloc(half);
  memmgr_malloc(8);  // keeps the front apart from the rest
  memmgr_free(front);
  const size_t request = memmgr_heap_get_max_free_block();  // one header more than fits
  ASSERT_LT(block_size(request), memmgr_get_free_heap());
  EXPECT_EXIT(memmgr_malloc(request), testing::ExitedWithCode(3), "out of memory");
}

TEST_F(HeapDeathTest, FreeingWhatIsNotAllocatedStopsTheDevice) {
  void* pointer = memmgr_malloc(32);
  void* inside = static_cast<uint8_t*>(memmgr_malloc(64)) + 16;
  EXPECT_EXIT(memmgr_free(inside), testing::ExitedWithCode(3), "FreeRTOS Assert");
  memmgr_free(pointer);
  EXPECT_EXIT(memmgr_free(pointer), testing::ExitedWithCode(3), "FreeRTOS Assert");
}

TEST_F(HeapDeathTest, SanitizerCatchesAccessOutsideLiveBlocks) {
#ifndef TALOVAR_SANITIZE
  GTEST_SKIP() << "needs the sanitizer build";
#else
  auto* block = static_cast<volatile uint8_t*>(memmgr_malloc(16));
  EXPECT_DEATH(block[16] = 1, "use-after-poison");  // the next block's header
  memmgr_free(const_cast<uint8_t*>(block));
  EXPECT_DEATH((void)block[0], "use-after-poison");
#endif
}

// On the device: the listing goes to the thread's standard output, accounting needs a thread,
// and interrupts must not touch the heap.

TEST(HeapDeviceTest, ListsEveryFreeBlockOnTheThreadsOutput) {
  std::vector<memmgr::FreeBlock> expected;
  quor_test::Boot([&] {
    // A 16-byte hole, smaller than the listing's snapshot of two blocks with any pointer size.
    void* hole = memmgr_malloc(8);
    void* guard = memmgr_malloc(8);
    memmgr_free(hole);
    expected = free_blocks();
    talovar_test_log_capture_clear();
    memmgr_heap_printf_free_blocks();
    memmgr_free(guard);
  });
  talovar_test::RunToEnd();

  // The listing takes its snapshot array from the heap first; the hole is too small for it, so it
  // comes off the front of the last block.
  const size_t snapshot = block_size((expected.size() + 1) * sizeof(memmgr::FreeBlock));
  ASSERT_GT(snapshot, expected.front().size);
  expected.back().address = static_cast<const uint8_t*>(expected.back().address) + snapshot;
  expected.back().size -= snapshot;

  std::vector<std::string> lines;
  std::istringstream log(talovar_test::Log());
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), expected.size()) << talovar_test::Log();
  ASSERT_GE(expected.size(), 2u);
  EXPECT_EQ(expected.front().size, 16u);
  for (size_t i = 0; i < lines.size(); ++i) {
    // The formatter prints a pointer as 8 hexadecimal digits, the device's address width.
    char line[64];
    std::snprintf(line, sizeof(line), "A %08X S %zu\r",
                  static_cast<uint32_t>(reinterpret_cast<uintptr_t>(expected[i].address)),
                  expected[i].size);
    EXPECT_EQ(lines[i], line);
  }
}

TEST(HeapDeviceTest, ThreadAccountingCountsOnlyTheThreadsLiveBlocks) {
  std::vector<size_t> balances;
  quor_test::Boot([&] {
    const void* self = quor_thread_get_current_id();
    balances.push_back(memmgr_heap_get_thread_memory(self));
    void* before_tracing = memmgr_malloc(10);
    memmgr_heap_enable_thread_trace(self);
    void* a = memmgr_malloc(100);
    void* b = memmgr_malloc(28);
    balances.push_back(memmgr_heap_get_thread_memory(self));
    memmgr_free(a);
    memmgr_free(before_tracing);
    balances.push_back(memmgr_heap_get_thread_memory(self));
    // Enough blocks to make the thread's record grow; the growth itself is not accounted.
    std::vector<void*> many;
    for (int i = 0; i < 50; ++i) many.push_back(memmgr_malloc(4));
    balances.push_back(memmgr_heap_get_thread_memory(self));
    for (void* pointer : many) memmgr_free(pointer);
    memmgr_heap_disable_thread_trace(self);
    balances.push_back(memmgr_heap_get_thread_memory(self));
    memmgr_free(b);
  });
  talovar_test::RunToEnd();
  const size_t untraced = static_cast<size_t>(-1);
  EXPECT_THAT(balances, testing::ElementsAre(untraced, 128u, 28u, 28u + 50u * 4u, untraced));
}

TEST(HeapDeviceTest, AllocatingInAnInterruptStopsTheDevice) {
  sim::Machine& machine = quor_test::Boot([] {});
  quor_test::IsrAt(machine, 5, [] { memmgr_malloc(8); });
  talovar_test::RunExpectingCrash("memmgt in ISR");
}

TEST_F(HeapDeathTest, ThreadTracingTwiceOrNeverStopsTheDevice) {
  int fake_thread = 0;
  EXPECT_EXIT(memmgr_heap_disable_thread_trace(&fake_thread), testing::ExitedWithCode(3),
              "quor_check failed");
  memmgr_heap_enable_thread_trace(&fake_thread);
  EXPECT_EXIT(memmgr_heap_enable_thread_trace(&fake_thread), testing::ExitedWithCode(3),
              "quor_check failed");
}

// A value type of its own keeps this instance of the map apart from the firmware's.
struct Age {
  int value;
};

TEST(PointerMapTest, AgreesWithAReferenceThroughInsertsAndRemovals) {
  // Keys spaced like heap blocks, many of them sharing home slots, removed in random order.
  memmgr::PointerMap<Age> map{};
  std::map<const void*, int> reference;
  std::mt19937 random(11);
  static uint64_t storage[512];
  for (int step = 0; step < 4000; ++step) {
    const void* key = &storage[random() % 512];
    if (random() % 2 == 0) {
      map.put(key, Age{step});
      reference[key] = step;
    } else {
      EXPECT_EQ(map.remove(key), reference.erase(key) == 1);
    }
    ASSERT_EQ(map.count, reference.size());
  }
  for (const auto& slot : storage) {
    const auto it = reference.find(&slot);
    const Age* found = map.find(&slot);
    if (it == reference.end()) {
      EXPECT_EQ(found, nullptr);
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->value, it->second);
    }
  }
  map.clear();
}

}  // namespace

// The NVM3 calls as their users see them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nvm3_test_support.h"

namespace {

using nvm3_test::Nvm3Test;
using nvm3_test::pattern;
using nvm3_test::read;
using nvm3_test::write;

// Every call goes through the one default handle; the "other handle" case below passes a different
// pointer to check that it is refused.
nvm3_Handle_t* const h = nvm3_defaultHandle;

// Writes one object of each sort (data, counter, empty data), then checks the reported kind and
// size, whole and partial reads, counter increments, and replacement by a longer object.
TEST_F(Nvm3Test, ObjectsRoundTripAndReportKindAndSize) {
  const auto bond = pattern(116, 1);
  ASSERT_EQ(write(0x10001, bond), ECODE_NVM3_OK);
  ASSERT_EQ(nvm3_writeCounter(h, 0x87400, 41), ECODE_NVM3_OK);
  ASSERT_EQ(write(0x87500, {}), ECODE_NVM3_OK);  // an empty object exists

  uint32_t type = 99;
  size_t len = 0;
  EXPECT_EQ(nvm3_getObjectInfo(h, 0x10001, &type, &len), ECODE_NVM3_OK);
  EXPECT_EQ(type, NVM3_OBJECTTYPE_DATA);
  EXPECT_EQ(len, 116u);
  // Null type and length pointers are accepted; only the status is checked.
  EXPECT_EQ(nvm3_getObjectInfo(h, 0x10001, nullptr, nullptr), ECODE_NVM3_OK);
  EXPECT_EQ(nvm3_getObjectInfo(h, 0x87400, &type, &len), ECODE_NVM3_OK);
  EXPECT_EQ(type, NVM3_OBJECTTYPE_COUNTER);
  // A counter reports 4 bytes whatever value it was written with.
  EXPECT_EQ(len, 4u);
  EXPECT_EQ(nvm3_getObjectInfo(h, 0x87500, &type, &len), ECODE_NVM3_OK);
  EXPECT_EQ(len, 0u);

  EXPECT_EQ(read(0x10001), bond);
  uint8_t part[10];
  // Reads bytes 100..109 of the 116-byte object, so the read stops 6 bytes before its end, and
  // compares them with the same slice of the pattern.
  ASSERT_EQ(nvm3_readPartialData(h, 0x10001, part, 100, sizeof part), ECODE_NVM3_OK);
  EXPECT_EQ(0, std::memcmp(part, bond.data() + 100, sizeof part));

  // Written counter plus one.
  uint32_t value = 0;
  ASSERT_EQ(nvm3_incrementCounter(h, 0x87400, &value), ECODE_NVM3_OK);
  // The 41 written above plus one gives 42; the read that follows checks that the increment was
  // stored, not just returned.
  EXPECT_EQ(value, 42u);
  ASSERT_EQ(nvm3_readCounter(h, 0x87400, &value), ECODE_NVM3_OK);
  EXPECT_EQ(value, 42u);
  // A missing counter counts from zero.
  ASSERT_EQ(nvm3_incrementCounter(h, 0x87401, &value), ECODE_NVM3_OK);
  EXPECT_EQ(value, 1u);

  // Replacing changes size and content.
  const auto longer = pattern(4092, 2);
  // 4092 bytes replace 116, so both the size and the bytes read back must come from the newest
  // copy.
  ASSERT_EQ(write(0x10001, longer), ECODE_NVM3_OK);
  EXPECT_EQ(read(0x10001), longer);
}

// Each call runs while the table is built, in listed order, and each must fail with its own
// status; the checks after the loop show that no refused call changed the store.
TEST_F(Nvm3Test, RefusedCallsNameTheirReason) {
  ASSERT_EQ(write(0x100, pattern(20, 3)), ECODE_NVM3_OK);
  ASSERT_EQ(nvm3_writeCounter(h, 0x200, 7), ECODE_NVM3_OK);
  uint8_t buf[4096];
  uint32_t value = 0;
  // One byte over the limit under the unused key 0x101, so only the size can be the reason for
  // refusal.
  const std::vector<uint8_t> too_big(NVM3_MAX_OBJECT_SIZE + 1);
  struct Case {
    const char* what;
    Ecode_t got;
    Ecode_t expected;
  } cases[] = {
      {"never written", nvm3_readData(h, 0x300, buf, 1), ECODE_NVM3_ERR_KEY_NOT_FOUND},
      {"info of never written", nvm3_getObjectInfo(h, 0x300, nullptr, nullptr), ECODE_NVM3_ERR_KEY_NOT_FOUND},
      {"delete never written", nvm3_deleteObject(h, 0x300), ECODE_NVM3_ERR_KEY_NOT_FOUND},
      {"read past the end", nvm3_readData(h, 0x100, buf, 21), ECODE_NVM3_ERR_READ_DATA_SIZE},
      {"partial past the end", nvm3_readPartialData(h, 0x100, buf, 15, 6), ECODE_NVM3_ERR_READ_DATA_SIZE},
      {"partial offset beyond", nvm3_readPartialData(h, 0x100, buf, 21, 0), ECODE_NVM3_ERR_READ_DATA_SIZE},
      {"partial huge offset", nvm3_readPartialData(h, 0x100, buf, SIZE_MAX, 2), ECODE_NVM3_ERR_READ_DATA_SIZE},
      {"data read of a counter", nvm3_readData(h, 0x200, buf, 4), ECODE_NVM3_ERR_OBJECT_IS_NOT_DATA},
      {"counter read of data", nvm3_readCounter(h, 0x100, &value), ECODE_NVM3_ERR_OBJECT_IS_NOT_A_COUNTER},
      {"increment of data", nvm3_incrementCounter(h, 0x100, &value), ECODE_NVM3_ERR_OBJECT_IS_NOT_A_COUNTER},
      {"write too big", write(0x101, too_big), ECODE_NVM3_ERR_WRITE_DATA_SIZE},
      {"key too large", write(NVM3_KEY_MAX + 1, pattern(4, 4)), ECODE_NVM3_ERR_KEY_INVALID},
      {"read key too large", nvm3_readData(h, NVM3_KEY_MAX + 1, buf, 1), ECODE_NVM3_ERR_KEY_INVALID},
      {"null data", nvm3_writeData(h, 0x102, nullptr, 3), ECODE_NVM3_ERR_PARAMETER},
      {"null counter out", nvm3_readCounter(h, 0x200, nullptr), ECODE_NVM3_ERR_PARAMETER},
      {"other handle", nvm3_readData(reinterpret_cast<nvm3_Handle_t*>(buf), 0x100, buf, 1), ECODE_NVM3_ERR_PARAMETER},
  };
  // For the 20-byte object at 0x100, a 21-byte read, 6 bytes at offset 15 (ending at 21) and
  // offset 21 with length 0 all reach past byte 20; SIZE_MAX plus 2 wraps to 1 in size_t, so that
  // case checks that a wrapped sum is still refused.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
  // None of them changed anything.
  EXPECT_EQ(read(0x100), pattern(20, 3));
  // Key 0x101 only ever got the refused oversized write, so it must still be missing.
  EXPECT_EQ(nvm3_getObjectInfo(h, 0x101, nullptr, nullptr), ECODE_NVM3_ERR_KEY_NOT_FOUND);
  ASSERT_EQ(nvm3_readCounter(h, 0x200, &value), ECODE_NVM3_OK);
  EXPECT_EQ(value, 7u);
}

// Five rounds write keys 1..10 with a new size and seed each time, leaving five copies of each in
// the log; after reopening only the last copy may be read.
TEST_F(Nvm3Test, ReopeningFindsTheNewestCopyOfEveryObject) {
  for (uint32_t round = 0; round < 5; ++round)
    for (uint32_t key = 1; key <= 10; ++key) ASSERT_EQ(write(key, pattern(50 + key * round, key + round * 100)), ECODE_NVM3_OK);
  ASSERT_EQ(nvm3_deleteObject(h, 3), ECODE_NVM3_OK);
  ASSERT_EQ(nvm3_writeCounter(h, 0x500, 1000), ECODE_NVM3_OK);
  ASSERT_EQ(nvm3_incrementCounter(h, 0x500, nullptr), ECODE_NVM3_OK);
  reopen();
  for (uint32_t key = 1; key <= 10; ++key) {
    if (key == 3) {
      EXPECT_EQ(nvm3_getObjectInfo(h, key, nullptr, nullptr), ECODE_NVM3_ERR_KEY_NOT_FOUND);
    } else {
      // The last round (4) gives size 50 + key * 4 and seed key + 400.
      EXPECT_EQ(read(key), pattern(50 + key * 4, key + 400)) << key;
    }
  }
  uint32_t value = 0;
  ASSERT_EQ(nvm3_readCounter(h, 0x500, &value), ECODE_NVM3_OK);
  // 1000 written and one increment give 1001 after reopening, so the increment itself reached the
  // log.
  EXPECT_EQ(value, 1001u);
}

TEST_F(Nvm3Test, RewritingFarMoreThanTheAreaRepacksWithoutLosingAnything) {
  // 30 objects of mixed sizes rewritten until 20 times the area has gone through the log.
  uint64_t written = 0;
  uint32_t round = 0;
  while (written < 20ull * NVM3_AREA_SIZE) {
    for (uint32_t key = 0; key < 30; ++key) {
      // Key 7 is always 4092 bytes; for key 3 in round 2 the size is 40 + (111 + 22) % 500 = 173
      // bytes.
      const size_t size = key == 7 ? 4092 : 40 + (key * 37 + round * 11) % 500;
      ASSERT_EQ(write(key, pattern(size, key * 1000 + round)), ECODE_NVM3_OK) << "round " << round;
      written += size;
    }
    ++round;
  }
  const auto expect_all = [&] {
    for (uint32_t key = 0; key < 30; ++key) {
      // After the loop `round` is one past the last round written, so round - 1 rebuilds the final
      // pass's sizes and seeds.
      const size_t size = key == 7 ? 4092 : 40 + (key * 37 + (round - 1) * 11) % 500;
      EXPECT_EQ(read(key), pattern(size, key * 1000 + round - 1)) << key;
    }
  };
  expect_all();
  // More than 50 repacks show that the area was reclaimed many times, not just filled.
  EXPECT_GT(diagnostics().repacks, 50u);
  reopen();
  expect_all();
}

// Fills the store with 3000-byte objects under new keys until a write is refused.
TEST_F(Nvm3Test, AFullStoreRefusesNewDataAndKeepsWhatItHas) {
  uint32_t stored = 0;
  Ecode_t status = ECODE_NVM3_OK;
  while ((status = write(stored, pattern(3000, stored))) == ECODE_NVM3_OK) ++stored;
  EXPECT_EQ(status, ECODE_NVM3_ERR_STORAGE_FULL);
  // Most of the area holds live data; the rest is the room repacking needs.
  EXPECT_GE(stored * 3000u, NVM3_AREA_SIZE / 2);
  for (uint32_t key = 0; key < stored; ++key) EXPECT_EQ(read(key), pattern(3000, key)) << key;
  // Rewriting what is there still works, and deleting makes room for new objects.
  ASSERT_EQ(write(0, pattern(3000, 77)), ECODE_NVM3_OK);
  ASSERT_EQ(nvm3_deleteObject(h, 1), ECODE_NVM3_OK);
  // Key `stored` was the refused one; it fits now that key 1's 3000 bytes no longer count as live.
  ASSERT_EQ(write(stored, pattern(3000, stored)), ECODE_NVM3_OK);
  reopen();
  EXPECT_EQ(read(0), pattern(3000, 77));
  EXPECT_EQ(nvm3_getObjectInfo(h, 1, nullptr, nullptr), ECODE_NVM3_ERR_KEY_NOT_FOUND);
  EXPECT_EQ(read(stored), pattern(3000, stored));
}

// NVM3_CACHE_SIZE + 100 keys cannot all sit in the cache, so lookups of some keys must come from
// the log.
TEST_F(Nvm3Test, MoreObjectsThanTheCacheHoldsStayReachable) {
  constexpr uint32_t kObjects = NVM3_CACHE_SIZE + 100;
  for (uint32_t key = 0; key < kObjects; ++key) ASSERT_EQ(write(0x87000 + key, pattern(16, key)), ECODE_NVM3_OK);
  for (uint32_t key = 0; key < kObjects; key += 3) ASSERT_EQ(nvm3_deleteObject(h, 0x87000 + key), ECODE_NVM3_OK);
  // Enough rewriting to move every page at least once.
  for (uint32_t round = 0; round < 8; ++round)
    for (uint32_t key = 1; key < kObjects; key += 3) ASSERT_EQ(write(0x87000 + key, pattern(16, key + round)), ECODE_NVM3_OK);
  const auto expect_all = [&] {
    for (uint32_t key = 0; key < kObjects; ++key) {
      if (key % 3 == 0) {
        EXPECT_EQ(nvm3_getObjectInfo(h, 0x87000 + key, nullptr, nullptr), ECODE_NVM3_ERR_KEY_NOT_FOUND) << key;
      } else {
        // Keys with key % 3 == 1 were last written in round 7 with seed key + 7; keys with key % 3
        // == 2 keep their first write's seed.
        EXPECT_EQ(read(0x87000 + key), pattern(16, key % 3 == 1 ? key + 7 : key)) << key;
      }
    }
  };
  expect_all();
  reopen();
  expect_all();
  // Every live key listed once, however many copies the log holds and whether cached or not.
  std::vector<nvm3_ObjectKey_t> keys(kObjects + 1);
  // The deleted keys are 0, 3, 6, ... below kObjects, which is (kObjects + 2) / 3 keys; for
  // example, kObjects 10 gives 0, 3, 6, 9, that is 4 = 12 / 3.
  ASSERT_EQ(nvm3_enumObjects(h, keys.data(), keys.size(), 0, NVM3_KEY_MAX), kObjects - (kObjects + 2) / 3);
  keys.resize(kObjects - (kObjects + 2) / 3);
  std::sort(keys.begin(), keys.end());
  // After sorting, no equal neighbours means no key is listed twice, despite its older copies in
  // the log.
  EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
  for (nvm3_ObjectKey_t key : keys) EXPECT_NE((key - 0x87000) % 3, 0u) << key;
}

// After these writes the live keys are 5, 7 (a counter), 9 (rewritten) and 40; 12 is deleted.
TEST_F(Nvm3Test, EnumerationListsLiveKeysInTheRangeUpToTheListsSize) {
  for (uint32_t key : {5u, 9u, 12u, 40u}) ASSERT_EQ(write(key, pattern(8, key)), ECODE_NVM3_OK);
  ASSERT_EQ(nvm3_writeCounter(h, 7, 1), ECODE_NVM3_OK);
  ASSERT_EQ(write(9, pattern(20, 1)), ECODE_NVM3_OK);
  ASSERT_EQ(nvm3_deleteObject(h, 12), ECODE_NVM3_OK);
  struct Case {
    uint32_t min, max;
    size_t room;
    size_t count;
    std::vector<nvm3_ObjectKey_t> listed;  // sorted
  };
  for (const Case& c : std::vector<Case>{
           {0, NVM3_KEY_MAX, 8, 4, {5, 7, 9, 40}},
           {6, 39, 8, 2, {7, 9}},
           {12, 12, 8, 0, {}},
           {0, NVM3_KEY_MAX, 0, 4, {}},
           {0, NVM3_KEY_MAX, 2, 4, {}},  // only two of them, whichever
       }) {
    // One sentinel slot past c.room catches any write beyond the room given.
    std::vector<nvm3_ObjectKey_t> keys(c.room + 1, 0xABCDEu);
    // The count is every matching live key, not only those written: with room 0 (null list) or
    // room 2 it is still 4.
    EXPECT_EQ(nvm3_enumObjects(h, c.room ? keys.data() : nullptr, c.room, c.min, c.max), c.count);
    EXPECT_EQ(keys[c.room], 0xABCDEu) << "written past the list";
    // Keys are checked only when all fit; with room 2 of 4 the test does not fix which two are
    // listed.
    if (c.room >= c.count) {
      keys.resize(c.count);
      std::sort(keys.begin(), keys.end());
      EXPECT_EQ(keys, c.listed) << c.min << ".." << c.max;
    }
  }
}

// Twenty 900-byte objects go in, then eraseAll must leave no key, even after a reopen, and the
// whole area erased.
TEST_F(Nvm3Test, EraseAllLeavesAnEmptyStoreThatStaysEmpty) {
  for (uint32_t key = 0; key < 20; ++key) ASSERT_EQ(write(key, pattern(900, key)), ECODE_NVM3_OK);
  ASSERT_EQ(nvm3_eraseAll(h), ECODE_NVM3_OK);
  EXPECT_EQ(nvm3_getObjectInfo(h, 5, nullptr, nullptr), ECODE_NVM3_ERR_KEY_NOT_FOUND);
  reopen();
  for (uint32_t key = 0; key < 20; ++key)
    EXPECT_EQ(nvm3_getObjectInfo(h, key, nullptr, nullptr), ECODE_NVM3_ERR_KEY_NOT_FOUND);
  // Every page is erased.
  std::vector<uint8_t> area(NVM3_AREA_SIZE);
  // peek reads the simulated chip directly, bypassing the store.
  ASSERT_TRUE(sim::flash::chip().peek(NVM3_AREA_ADDRESS, area.data(), area.size()));
  EXPECT_EQ(std::count(area.begin(), area.end(), 0xFF), static_cast<long>(area.size()));
  // A write after the erase and a reopen shows that the emptied store still takes and keeps
  // objects.
  ASSERT_EQ(write(3, pattern(10, 3)), ECODE_NVM3_OK);
  reopen();
  EXPECT_EQ(read(3), pattern(10, 3));
}

// Uses no fixture, so SetUp's area erase and nvm3_initDefault do not run before these calls.
TEST(Nvm3Closed, CallsBeforeOpeningAreRefused) {
  uint32_t value = 0;
  EXPECT_EQ(nvm3_readCounter(nvm3_defaultHandle, 1, &value), ECODE_NVM3_ERR_NOT_OPENED);
  EXPECT_EQ(nvm3_writeCounter(nvm3_defaultHandle, 1, 1), ECODE_NVM3_ERR_NOT_OPENED);
}

}  // namespace

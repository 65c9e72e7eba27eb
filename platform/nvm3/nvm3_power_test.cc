// Power cuts at every flash operation of one write, and worn cells: what the store finds when
// it opens again.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "nvm3_format.h"
#include "nvm3_test_support.h"

namespace {

using nvm3_test::erase_area;
using nvm3_test::Nvm3Test;
using nvm3_test::pattern;
using nvm3_test::read;
using nvm3_test::write;

// Cuts power at flash operation k (k = 0, 1, ...) of an overwrite of key 1, at several points
// inside the operation, until the overwrite completes uncut. After each cut the store must
// open with the old or the new value and the bystanders intact.
void sweep_cuts(const char* name, void (*prepare)(), size_t new_size, bool repacks) {
  const auto old_value = pattern(300, 1);
  const auto new_value = pattern(new_size, 2);
  for (const double fraction : {0.0, 0.3, 0.999}) {
    bool completed = false;
    for (uint64_t k = 0; !completed; ++k) {
      SCOPED_TRACE(std::string(name) + ": cut at operation " + std::to_string(k) + ", fraction " + std::to_string(fraction));
      ASSERT_LT(k, 2000u);
      erase_area();
      ASSERT_EQ(nvm3_initDefault(), ECODE_NVM3_OK);
      prepare();
      ASSERT_EQ(write(1, old_value), ECODE_NVM3_OK);
      auto& flash = sim::flash::chip();
      nvm3_Diagnostics_t before{}, after{};
      nvm3_getDiagnostics(nvm3_defaultHandle, &before);
      flash.arm_power_cut(k, fraction, k * 7 + 3);
      const Ecode_t status = write(1, new_value);
      completed = !flash.power_lost();
      if (completed) {
        flash.disarm_power_cut();
        ASSERT_EQ(status, ECODE_NVM3_OK);
        nvm3_getDiagnostics(nvm3_defaultHandle, &after);
        EXPECT_EQ(after.repacks > before.repacks, repacks) << "the scenario does not do what it says";
      }
      flash.power_on();
      ASSERT_EQ(nvm3_initDefault(), ECODE_NVM3_OK);
      const auto seen = read(1);
      if (completed) {
        EXPECT_EQ(seen, new_value);
      } else {
        EXPECT_TRUE(seen == old_value || seen == new_value) << "holds " << seen.size() << " bytes";
      }
      for (uint32_t key = 100; key < 104; ++key) EXPECT_EQ(read(key), pattern(500, key)) << key;
      // The store goes on working, and a second opening agrees with the first.
      ASSERT_EQ(write(2, pattern(40, 9)), ECODE_NVM3_OK);
      ASSERT_EQ(nvm3_initDefault(), ECODE_NVM3_OK);
      EXPECT_EQ(read(2), pattern(40, 9));
      EXPECT_EQ(read(1), seen);
    }
  }
}

void bystanders() {
  for (uint32_t key = 100; key < 104; ++key) ASSERT_EQ(write(key, pattern(500, key)), ECODE_NVM3_OK);
}

// Bystanders, then enough garbage that the next large write has to repack.
void bystanders_and_garbage() {
  bystanders();
  for (int i = 0; i < 200; ++i) ASSERT_EQ(write(200, pattern(150, i)), ECODE_NVM3_OK);
  ASSERT_EQ(nvm3_deleteObject(nvm3_defaultHandle, 200), ECODE_NVM3_OK);
}

TEST(Nvm3PowerCut, AnOverwriteCutAnywhereLeavesTheOldOrTheNewValue) {
  sweep_cuts("small overwrite", bystanders, 116, false);
  sweep_cuts("object running over pages", bystanders, 4092, false);
  sweep_cuts("overwrite that repacks", bystanders_and_garbage, 4092, true);
}

TEST(Nvm3PowerCut, ADeleteThatReturnedStaysDeletedThroughRepacksAndCuts) {
  erase_area();
  ASSERT_EQ(nvm3_initDefault(), ECODE_NVM3_OK);
  ASSERT_EQ(write(5, pattern(2000, 5)), ECODE_NVM3_OK);
  ASSERT_EQ(nvm3_deleteObject(nvm3_defaultHandle, 5), ECODE_NVM3_OK);
  // Churn that moves every page, cut inside an erase of a repack.
  auto& flash = sim::flash::chip();
  for (int round = 0; round < 20; ++round) {
    flash.arm_power_cut(round % 3, 0.001 * round, round, true);
    for (int i = 0; i < 400 && !flash.power_lost(); ++i) write(6 + i % 5, pattern(700, round * 1000 + i));
    flash.power_on();
    ASSERT_EQ(nvm3_initDefault(), ECODE_NVM3_OK);
    EXPECT_EQ(nvm3_getObjectInfo(nvm3_defaultHandle, 5, nullptr, nullptr), ECODE_NVM3_ERR_KEY_NOT_FOUND) << round;
  }
}

// Where the first object of a fresh store lies: page 0, right after the page header.
constexpr uint32_t kFirstObject = NVM3_AREA_ADDRESS + sizeof(nvm3::PageHeader);

TEST_F(Nvm3Test, AWornCellInABodyIsReportedNeverReturned) {
  ASSERT_EQ(write(1, pattern(116, 1)), ECODE_NVM3_OK);
  ASSERT_EQ(write(2, pattern(116, 2)), ECODE_NVM3_OK);
  ASSERT_EQ(write(1, pattern(116, 3)), ECODE_NVM3_OK);  // key 1's older copy stays in the log
  const uint32_t newest = kFirstObject + 2 * nvm3::extent(116);
  sim::flash::chip().flip_bit(newest + sizeof(nvm3::ObjectHeader) + 50, 3);

  uint8_t buf[116];
  std::memset(buf, 0xAA, sizeof buf);
  EXPECT_EQ(nvm3_readData(nvm3_defaultHandle, 1, buf, sizeof buf), ECODE_NVM3_ERR_OBJECT_CORRUPT);
  EXPECT_EQ(std::count(buf, buf + sizeof buf, 0), static_cast<long>(sizeof buf)) << "corrupt bytes handed out";
  EXPECT_EQ(nvm3_readPartialData(nvm3_defaultHandle, 1, buf, 0, 8), ECODE_NVM3_ERR_OBJECT_CORRUPT);
  EXPECT_EQ(diagnostics().corruptObjects, 1u);
  EXPECT_EQ(read(2), pattern(116, 2));

  // Opened again, the store still refuses the object rather than fall back to its old copy.
  reopen();
  EXPECT_EQ(nvm3_getObjectInfo(nvm3_defaultHandle, 1, nullptr, nullptr), ECODE_NVM3_ERR_OBJECT_CORRUPT);
  EXPECT_EQ(nvm3_readData(nvm3_defaultHandle, 1, buf, sizeof buf), ECODE_NVM3_ERR_OBJECT_CORRUPT);
  EXPECT_EQ(diagnostics().corruptObjects, 1u);
  // A new value replaces it.
  ASSERT_EQ(write(1, pattern(116, 4)), ECODE_NVM3_OK);
  EXPECT_EQ(read(1), pattern(116, 4));
}

TEST_F(Nvm3Test, AWornCellInAHeaderLosesOnlyThatObject) {
  for (uint32_t key = 1; key <= 5; ++key) ASSERT_EQ(write(key, pattern(116, key)), ECODE_NVM3_OK);
  const uint32_t second = kFirstObject + nvm3::extent(116);
  // Each field of the header: key, size, kind and tag, body checksum, header checksum.
  for (const uint32_t byte : {0u, 4u, 6u, 9u, 13u}) {
    SCOPED_TRACE("byte " + std::to_string(byte));
    sim::flash::chip().flip_bit(second + byte, 1);
    reopen();
    Ecode_t status = ECODE_NVM3_OK;
    const auto seen = read(2, &status);
    EXPECT_TRUE(status == ECODE_NVM3_ERR_KEY_NOT_FOUND || status == ECODE_NVM3_ERR_OBJECT_CORRUPT) << std::hex << status;
    EXPECT_GE(diagnostics().corruptObjects, 1u);
    for (uint32_t key : {1u, 3u, 4u, 5u}) EXPECT_EQ(read(key), pattern(116, key)) << key;
    sim::flash::chip().flip_bit(second + byte, 1);  // mend it for the next field
  }
}

}  // namespace

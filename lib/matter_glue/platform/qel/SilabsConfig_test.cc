// Typed configuration values over the storage service: which keys are valid, exact sizes,
// strings with their empty form and terminator, partial binary reads, counters, and the
// factory reset's range.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "nvm/nvm.h"
#include "platform/CHIPDeviceError.h"
#include "platform/qel/SilabsConfig.h"
#include "qel_test_support.h"

namespace {

using chip::DeviceLayer::Internal::SilabsConfig;

// Each test body runs inside on_store after Init, with the config's own handle. The lambdas
// capture nothing, so results are kept in statics and checked once on_config returns.
void on_config(std::function<void(Nvm*)> body) {
  qel_test::on_store([body = std::move(body)](Nvm*) {
    // A failed ASSERT here only leaves the lambda, so the body is skipped.
    ASSERT_EQ(SilabsConfig::Init(), CHIP_NO_ERROR);
    body(SilabsConfig::mNvmInstance);
  });
}

TEST(SilabsConfigTest, TypedValuesHaveTheirExactSizeAndValidKeys) {
  // Each slot holds one call's result, in the order the calls are made.
  static CHIP_ERROR r[12];
  static uint64_t u64 = 0;
  static uint16_t u16 = 0;
  static bool flag = false;
  static bool stored_le = false;
  on_config([](Nvm* nvm) {
    r[0] = SilabsConfig::WriteConfigValue(0x87321, uint32_t{0x01020304});
    uint8_t bytes[4] = {};
    // This inspects the raw stored bytes to confirm the value is written lowest byte first.
    stored_le = nvm_read(nvm, 0x87321, bytes, 4) && bytes[0] == 0x04 && bytes[3] == 0x01;
    r[1] = SilabsConfig::ReadConfigValue(0x87321, u16);  // a 4-byte object read as 2 bytes
    r[2] = SilabsConfig::WriteConfigValue(0x87309, uint64_t{0x1122334455667788});
    r[3] = SilabsConfig::ReadConfigValue(0x87309, u64);
    r[4] = SilabsConfig::WriteConfigValue(0x87306, true);
    r[5] = SilabsConfig::ReadConfigValue(0x87306, flag);
    r[6] = SilabsConfig::WriteConfigValue(0x10001, true);  // the BLE bond's key: not ours
    r[7] = SilabsConfig::ReadConfigValue(0x10001, flag);
    // 0x87700 is one past the upper end of the valid range.
    r[8] = SilabsConfig::ReadConfigValue(0x87700, u64);
    r[9] = SilabsConfig::ReadConfigValue(0x87322, u64);  // missing
    // String writes report an invalid key as not found, while typed writes report invalid
    // argument.
    r[10] = SilabsConfig::WriteConfigValueStr(0x87700, "x");
    r[11] = SilabsConfig::WriteConfigValue(0xFFFF, uint16_t{7});  // below 0x10000: valid
  });
  EXPECT_EQ(r[0], CHIP_NO_ERROR);
  EXPECT_TRUE(stored_le);
  EXPECT_EQ(r[1], CHIP_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(r[3], CHIP_NO_ERROR);
  EXPECT_EQ(u64, 0x1122334455667788u);
  EXPECT_EQ(r[5], CHIP_NO_ERROR);
  EXPECT_TRUE(flag);
  // The same invalid key is invalid argument on write but not found on read.
  EXPECT_EQ(r[6], CHIP_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(r[7], CHIP_DEVICE_ERROR_CONFIG_NOT_FOUND);
  EXPECT_EQ(r[8], CHIP_DEVICE_ERROR_CONFIG_NOT_FOUND);
  EXPECT_EQ(r[9], CHIP_DEVICE_ERROR_CONFIG_NOT_FOUND);
  EXPECT_EQ(r[10], CHIP_DEVICE_ERROR_CONFIG_NOT_FOUND);
  EXPECT_EQ(r[11], CHIP_NO_ERROR);
}

TEST(SilabsConfigTest, StringsKeepTheirEmptyFormAndNeedRoomForTheTerminator) {
  static CHIP_ERROR r[8];
  static size_t lengths[4];
  static std::string text;
  static uint8_t empty_object[2] = {0xAA, 0xAA};
  static size_t empty_size = 0;
  on_config([](Nvm* nvm) {
    char buf[8];
    // An empty string should be stored as a single zero byte, which the next two reads inspect.
    r[0] = SilabsConfig::WriteConfigValueStr(0x8730A, "");
    nvm_exists(nvm, 0x8730A, &empty_size);
    nvm_read(nvm, 0x8730A, empty_object, 1);
    r[1] = SilabsConfig::ReadConfigValueStr(0x8730A, buf, sizeof buf, lengths[0]);
    // A length query with no buffer must report 0 for the empty marker.
    r[2] = SilabsConfig::ReadConfigValueStr(0x8730A, nullptr, 0, lengths[1]);
    // An explicit length of 0 makes the write measure the string, which gives 7 bytes.
    r[3] = SilabsConfig::WriteConfigValueStr(0x87200, "SN-1234", 0);
    r[4] = SilabsConfig::ReadConfigValueStr(0x87200, buf, sizeof buf, lengths[2]);
    text = buf;
    r[5] = SilabsConfig::ReadConfigValueStr(0x87200, buf, 7, lengths[3]);  // no room for the NUL
    // A zero-byte object is written directly to the store to reach the invalid string length
    // branch.
    ASSERT_TRUE(nvm_write(nvm, 0x87204, buf, 0));
    r[6] = SilabsConfig::ReadConfigValueStr(0x87204, buf, sizeof buf, lengths[3]);
    // A null string succeeds and stores nothing.
    r[7] = SilabsConfig::WriteConfigValueStr(0x87318, nullptr);
  });
  EXPECT_EQ(r[0], CHIP_NO_ERROR);
  EXPECT_EQ(empty_size, 1u);
  EXPECT_EQ(empty_object[0], 0);
  EXPECT_EQ(r[1], CHIP_NO_ERROR);
  EXPECT_EQ(lengths[0], 0u);
  EXPECT_EQ(r[2], CHIP_NO_ERROR);
  EXPECT_EQ(lengths[1], 0u);
  EXPECT_EQ(r[4], CHIP_NO_ERROR);
  EXPECT_EQ(lengths[2], 7u);
  EXPECT_EQ(text, "SN-1234");
  EXPECT_EQ(r[5], CHIP_ERROR_BUFFER_TOO_SMALL);
  EXPECT_EQ(r[6], CHIP_ERROR_INVALID_STRING_LENGTH);
  EXPECT_EQ(r[7], CHIP_NO_ERROR);
}

TEST(SilabsConfigTest, BinaryReadsInPiecesCountersAndTheFactoryResetRange) {
  static CHIP_ERROR r[8];
  static size_t lengths[3];
  static std::string piece;
  static uint32_t counter = 0;
  static bool kept_outside = false, cleared_inside = false, cleared_last = false;
  on_config([](Nvm* nvm) {
    r[0] = SilabsConfig::WriteConfigValueBin(0x87218, reinterpret_cast<const uint8_t*>("abcdefgh"), 8);
    uint8_t buf[8] = {};
    // Offset 2 with a 3-byte buffer returns "cde" and buffer too small, since six bytes remain.
    r[1] = SilabsConfig::ReadConfigValueBin(0x87218, buf, 3, lengths[0], 2);
    piece.assign(reinterpret_cast<char*>(buf), lengths[0]);
    // With no buffer, the read returns success and length 0, not the object's size.
    r[2] = SilabsConfig::ReadConfigValueBin(0x87218, nullptr, 0, lengths[1]);
    // A null pointer with a non-zero length is rejected before anything is written.
    r[3] = SilabsConfig::WriteConfigValueBin(0x87218, nullptr, 3);
    r[4] = SilabsConfig::WriteConfigValueCounter(2, 41);
    // The counter is raised from 41 in the store itself, to show that ReadConfigValueCounter reads
    // the store's counter.
    ASSERT_TRUE(nvm_increment_counter(nvm, 0x87402, nullptr));
    r[5] = SilabsConfig::ReadConfigValueCounter(2, counter);
    // Index 9 was never written, so its read must report not found.
    r[6] = SilabsConfig::ReadConfigValueCounter(9, counter);
    // These keys sit both inside the reset range and just outside it on each side.
    for (uint32_t key : {0x87200u, 0x87300u, 0x87306u, 0x87322u, 0x87323u}) {
      ASSERT_EQ(SilabsConfig::WriteConfigValue(key, uint32_t{1}), CHIP_NO_ERROR);
    }
    r[7] = SilabsConfig::FactoryResetConfig();
    kept_outside = SilabsConfig::ConfigValueExists(0x87200) && SilabsConfig::ConfigValueExists(0x87323);
    cleared_inside = !SilabsConfig::ConfigValueExists(0x87300) && !SilabsConfig::ConfigValueExists(0x87306);
    // 0x87322 is the last key in the reset range, which shows the upper bound is included.
    cleared_last = !SilabsConfig::ConfigValueExists(0x87322);
  });
  EXPECT_EQ(r[1], CHIP_ERROR_BUFFER_TOO_SMALL);
  EXPECT_EQ(piece, "cde");
  EXPECT_EQ(lengths[0], 3u);
  EXPECT_EQ(r[2], CHIP_NO_ERROR);
  EXPECT_EQ(lengths[1], 0u);
  EXPECT_EQ(r[3], CHIP_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(r[5], CHIP_NO_ERROR);
  EXPECT_EQ(counter, 42u);
  EXPECT_EQ(r[6], CHIP_DEVICE_ERROR_CONFIG_NOT_FOUND);
  EXPECT_EQ(r[7], CHIP_NO_ERROR);
  EXPECT_TRUE(kept_outside);
  EXPECT_TRUE(cleared_inside);
  EXPECT_TRUE(cleared_last);
}

}  // namespace

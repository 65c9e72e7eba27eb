/*
 * Tests sl_info_frame_set and sl_info_frame_check on SlInfoIntercomFrame, whose bytes the tests
 * read as a 129-byte key at 0, a 129-byte value at 129 and an is_last byte at 258. Set cuts each
 * text to 128 characters and zero-fills the rest of its field. Check refuses a buffer that is not
 * exactly one frame, an empty key, a text with no NUL inside its field and an is_last other than 0
 * or 1.
 */
#include "wire/sl_info.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> bytes_of(const SlInfoIntercomFrame& frame) {
  const auto* p = reinterpret_cast<const uint8_t*>(&frame);
  return std::vector<uint8_t>(p, p + sizeof frame);
}

TEST(SlInfoWire, TextsAreCutTo128CharactersAndTheRestIsZero) {
  SlInfoIntercomFrame frame;
  // The frame is filled with 0xEE first, so the zero bytes checked below must come from
  // sl_info_frame_set and not from the starting state.
  std::memset(&frame, 0xEE, sizeof frame);
  const std::string long_value(200, 'v');
  sl_info_frame_set(&frame, "sl_firmware_version", long_value.c_str(), true);
  const std::vector<uint8_t> bytes = bytes_of(frame);
  EXPECT_EQ(std::string(frame.key), "sl_firmware_version");
  EXPECT_EQ(std::string(frame.value), std::string(128, 'v'));
  // Byte 257 is the last of the value field; the 200-character value is cut to 128, and this byte
  // is its NUL.
  EXPECT_EQ(bytes[129 + 128], 0);
  EXPECT_EQ(bytes[258], 1);
  for (size_t i = std::strlen("sl_firmware_version"); i < 129; ++i) EXPECT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(sl_info_frame_check(bytes.data(), bytes.size()), SlInfoFrameCheckOk);

  const std::string long_key(129, 'k');
  // A 129-character key loses one character, the earlier value is replaced by the empty string and
  // is_last becomes 0.
  sl_info_frame_set(&frame, long_key.c_str(), "", false);
  EXPECT_EQ(std::string(frame.key), std::string(128, 'k'));
  EXPECT_EQ(frame.is_last, 0);
  EXPECT_EQ(sl_info_frame_check(bytes_of(frame).data(), sizeof frame), SlInfoFrameCheckOk);
}

TEST(SlInfoWire, RefusesWhatTheDeviceNeverSends) {
  SlInfoIntercomFrame good;
  sl_info_frame_set(&good, "sl_mbr_variant", "01", true);
  const std::vector<uint8_t> ok = bytes_of(good);
  struct Case {
    const char* what;
    std::vector<uint8_t> message;
    SlInfoFrameCheck expected;
  };
  auto changed = [&](size_t at, size_t count, uint8_t value) {
    std::vector<uint8_t> m = ok;
    std::memset(m.data() + at, value, count);
    return m;
  };
  std::vector<uint8_t> longer = ok;
  longer.push_back(0);
  const Case cases[] = {
      {"good", ok, SlInfoFrameCheckOk},
      {"one byte short", std::vector<uint8_t>(ok.begin(), ok.end() - 1), SlInfoFrameCheckWrongSize},
      {"one byte more", longer, SlInfoFrameCheckWrongSize},
      {"empty", {}, SlInfoFrameCheckWrongSize},
      {"empty key", changed(0, 1, 0), SlInfoFrameCheckEmptyKey},
      {"key fills all 129 bytes", changed(0, 129, 'k'), SlInfoFrameCheckKeyUnterminated},
      {"value fills all 129 bytes", changed(129, 129, 'v'), SlInfoFrameCheckValueUnterminated},
      {"is_last 2", changed(258, 1, 2), SlInfoFrameCheckBadLast},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sl_info_frame_check(c.message.data(), c.message.size()), c.expected) << c.what;
  }
}

}  // namespace

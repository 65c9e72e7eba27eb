/*
 * Checks the common check value for "123456789", that a result can be carried over following data,
 * and that zero bytes return the seed unchanged.
 */
#include "toolbox/crc32.h"

#include <gtest/gtest.h>

namespace {

TEST(Crc32Test, StandardCheckValue) {
  EXPECT_EQ(crc32_calc_buffer(0, "123456789", 9), 0xCBF43926u);
}

TEST(Crc32Test, ContinuesOverConcatenatedData) {
  const uint32_t first = crc32_calc_buffer(0, "1234", 4);
  // Seeding with the CRC of "1234" must match a single pass over all nine bytes.
  EXPECT_EQ(crc32_calc_buffer(first, "56789", 5), 0xCBF43926u);
}

TEST(Crc32Test, EmptyBufferLeavesTheCrc) {
  EXPECT_EQ(crc32_calc_buffer(0x12345678u, nullptr, 0), 0x12345678u);
  EXPECT_EQ(crc32_calc_buffer(0, "", 0), 0u);
}

}  // namespace

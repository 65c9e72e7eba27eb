#include "quor_hal/quor_hal_random.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "hal_test_device.h"

namespace {

using talovar_test::Boot;
using talovar_test::BootStage;

// The last word is cut to the bytes that are left; nothing past the length is written.
TEST(RandomTest, FillWritesExactlyTheLength) {
  static std::array<uint8_t, 12> first;
  static std::array<uint8_t, 12> second;
  Boot<BootStage::HardwareLayer>([] {
    quor_hal_random_init();
    first.fill(0xAA);
    second.fill(0xAA);
    quor_hal_random_fill_buf(first.data(), 7);
    quor_hal_random_fill_buf(second.data(), 7);
  });
  talovar_test::RunWithoutCrash(10 * sim::kMs);

  for (size_t i = 7; i < first.size(); ++i) {
    EXPECT_EQ(first[i], 0xAA) << i;
    EXPECT_EQ(second[i], 0xAA) << i;
  }
  EXPECT_NE(std::memcmp(first.data(), second.data(), 7), 0);
  EXPECT_NE(talovar_test_log_captured().find("[RNG] \033[0mInitializing RNG"), std::string::npos);
}

}  // namespace

#include "sim/serial_wire_time.h"

#include <gtest/gtest.h>

namespace {

struct WireCase {
  uint32_t divisor;
  uint64_t bytes;
  uint64_t ns;
};

class WireTimeTest : public testing::TestWithParam<WireCase> {};

TEST_P(WireTimeTest, TenBitTimesPerByteRoundedUp) {
  EXPECT_EQ(sim::serial_wire_time_ns(GetParam().divisor, GetParam().bytes), GetParam().ns);
}

INSTANTIATE_TEST_SUITE_P(Table, WireTimeTest,
                         testing::Values(WireCase{64, 1, 889},        // 11,250,000 baud: 888.9 ns
                                         WireCase{64, 9, 8000},       // exact
                                         WireCase{64, 1024, 910223},  // an intercom frame
                                         WireCase{3125, 1, 43403},    // 230,400 baud: 43.40 us
                                         WireCase{3125, 100, 4340278},
                                         WireCase{75000, 1, 1041667},  // 9,600 baud
                                         WireCase{64, 0, 0},
                                         // A billion bytes at 9,600 baud: the exact product
                                         // of bytes, bits and nanoseconds needs 80 bits.
                                         WireCase{75000, 1'000'000'000, 1'041'666'666'666'667}));

}  // namespace

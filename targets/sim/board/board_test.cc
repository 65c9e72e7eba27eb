/*
 * Checks that LED levels become the expected "#RRGGBB" text, including clamping of out-of-range
 * levels and rounding at the edges of a byte step. Also checks that button and switch names are
 * looked up exactly. Each case is printed by its expected text, so a failure names the colour.
 */
#include "sim/board.h"

#include <gtest/gtest.h>

namespace {

using sim::board::LedLevels;

struct ColorCase {
  LedLevels levels;
  const char* text;
};

void PrintTo(const ColorCase& c, std::ostream* os) { *os << c.text; }

class LedColorTest : public testing::TestWithParam<ColorCase> {};

TEST_P(LedColorTest, LevelsScaleToBytes) {
  EXPECT_EQ(sim::board::color_text(sim::board::color_of(GetParam().levels)), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Table, LedColorTest,
                         testing::Values(ColorCase{{0, 0, 0}, "#000000"},
                                         ColorCase{{59999.0 / 60000, 0, 0.5}, "#FF0080"},
                                         ColorCase{{0.5 / 255, 1.49 / 255, 1}, "#0101FF"},
                                         ColorCase{{0.49 / 255, 0, 0}, "#000000"},
                                         ColorCase{{-1, 2, 0}, "#00FF00"}));

TEST(BoardTest, ControlNames) {
  EXPECT_EQ(sim::board::button_named("start"), sim::board::Button::Start);
  // Names are compared case-sensitively, so "Ok" does not match "ok".
  EXPECT_EQ(sim::board::button_named("Ok"), std::nullopt);
  EXPECT_EQ(sim::board::switch_position_named("settings"), sim::board::SwitchPosition::Settings);
  EXPECT_EQ(sim::board::switch_position_named("on"), std::nullopt);
}

}  // namespace

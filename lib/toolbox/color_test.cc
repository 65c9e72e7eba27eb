/*
 * Checks color_hsv_to_rgb against hand-worked results: the three primaries, a hue on a region
 * boundary where the integer maths stops one short of full red, a dimmer value, and grey for zero
 * saturation at any hue, with alpha copied through in every case.
 */
#include "toolbox/color.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  ColorHsv hsv;
  // Listed in the struct's b, g, r, a order, so {0, 0, 255, 255} is opaque red.
  Color rgb;  // b, g, r, a
};

TEST(ColorTest, HsvToRgb) {
  const Case cases[] = {
      {{0, 255, 255, 255}, {0, 0, 255, 255}},    // red
      {{86, 255, 255, 255}, {0, 255, 0, 255}},   // green
      {{172, 255, 255, 255}, {255, 0, 0, 255}},  // blue
      {{43, 255, 255, 0}, {0, 255, 254, 0}},     // yellow, shy of full red
      {{0, 255, 100, 7}, {0, 0, 100, 7}},        // darker, alpha kept
  };
  for (const auto& c : cases) {
    const Color rgb = color_hsv_to_rgb(c.hsv);
    EXPECT_EQ(rgb.r, c.rgb.r) << int{c.hsv.h};
    EXPECT_EQ(rgb.g, c.rgb.g) << int{c.hsv.h};
    EXPECT_EQ(rgb.b, c.rgb.b) << int{c.hsv.h};
    EXPECT_EQ(rgb.a, c.rgb.a) << int{c.hsv.h};
  }
}

TEST(ColorTest, NoSaturationIsGreyOfTheValue) {
  // Steps of 17 visit 0 through 255, so every region is reached, including hue 255 in region 5.
  for (int hue = 0; hue < 256; hue += 17) {
    const Color rgb = color_hsv_to_rgb({static_cast<uint8_t>(hue), 0, 123, 9});
    EXPECT_EQ(rgb.r, 123);
    EXPECT_EQ(rgb.g, 123);
    EXPECT_EQ(rgb.b, 123);
    EXPECT_EQ(rgb.a, 9);
  }
}

}  // namespace

#include "toolbox/color.h"

extern "C" Color color_hsv_to_rgb(ColorHsv hsv) {
  Color rgb{hsv.v, hsv.v, hsv.v, hsv.a};
  if (hsv.s == 0) return rgb;

  // Integer arithmetic: divisions by 256 are shifts, truncating, so the light's levels are
  // exactly the same on every build.
  const uint32_t v = hsv.v;
  const uint32_t s = hsv.s;
  const uint32_t region = hsv.h / 43u;
  const uint32_t remainder = (hsv.h % 43u) * 6u;
  const auto p = static_cast<uint8_t>((v * (255u - s)) >> 8);
  const auto q = static_cast<uint8_t>((v * (255u - ((s * remainder) >> 8))) >> 8);
  const auto t = static_cast<uint8_t>((v * (255u - ((s * (255u - remainder)) >> 8))) >> 8);
  const auto value = static_cast<uint8_t>(v);

  // (r, g, b) for each sixth of the hue circle.
  const uint8_t channels[6][3] = {
      {value, t, p}, {q, value, p}, {p, value, t}, {p, q, value}, {t, p, value}, {value, p, q},
  };
  const uint8_t* rgb_of_region = channels[region];  // a hue of 255 is still in region 5
  rgb.r = rgb_of_region[0];
  rgb.g = rgb_of_region[1];
  rgb.b = rgb_of_region[2];
  return rgb;
}

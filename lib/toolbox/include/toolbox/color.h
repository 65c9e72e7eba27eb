// Colours of the status light and the integer HSV-to-RGB conversion of its animations.
// Reentrant; threads and interrupts.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Channel order as the light driver takes it.
typedef struct {
  uint8_t b;
  uint8_t g;
  uint8_t r;
  uint8_t a;
} Color;

typedef struct {
  uint8_t h;
  uint8_t s;
  uint8_t v;
  uint8_t a;
} ColorHsv;

// Hue in 256 steps (43 per sixth of the circle); alpha is copied. Zero saturation gives grey of
// level `v`.
Color color_hsv_to_rgb(ColorHsv hsv);

#ifdef __cplusplus
}
#endif

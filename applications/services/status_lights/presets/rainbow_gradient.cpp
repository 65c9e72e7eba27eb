// RainbowGradient: a dim hue circle, one step per tick, 256 ticks per turn. The colour it is
// started with is ignored.
#include "../status_lights_preset.h"

namespace {

struct State {
  ColorHsv hsv;
};

void* alloc(Color /*color*/) { return new State{ColorHsv{0, 255, 16, 255}}; }
void release(void* state) { delete static_cast<State*>(state); }

void run(void* state, Color* out) {
  auto* s = static_cast<State*>(state);
  s->hsv.h = static_cast<uint8_t>(s->hsv.h + 1);
  *out = color_hsv_to_rgb(s->hsv);
}

}  // namespace

const StatusLightsPresetBase status_lights_preset_rainbow_gradient = {16, alloc, release, run};

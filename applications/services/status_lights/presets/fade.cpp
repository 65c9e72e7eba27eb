// Fade: a 256-tick triangle, levels 1..128 then 127..0, on every component whose top bit is set
// in the colour. Only that bit matters: the fade is a shape, not a scaling of the colour.
#include <stdint.h>

#include "../status_lights_preset.h"

namespace {

struct State {
  uint8_t tick;
  Color color;
};

void* alloc(Color color) { return new State{0, color}; }
void release(void* state) { delete static_cast<State*>(state); }

uint8_t lit(uint8_t component, uint8_t level) { return component >= 128 ? level : 0; }

void run(void* state, Color* out) {
  auto* s = static_cast<State*>(state);
  const unsigned t = s->tick;
  const auto level = static_cast<uint8_t>(t < 128 ? t + 1 : 255 - t);
  s->tick = static_cast<uint8_t>(s->tick + 1);
  *out = Color{lit(s->color.b, level), lit(s->color.g, level), lit(s->color.r, level), s->color.a};
}

}  // namespace

const StatusLightsPresetBase status_lights_preset_fade = {10, alloc, release, run};

// Blink: the colour for one tick, black for the next; the first tick shows the colour.
#include "../status_lights_preset.h"

namespace {

struct State {
  Color color;
  bool is_on;  // false at start: the colour is shown while it is false
};

void* alloc(Color color) { return new State{color, false}; }
void release(void* state) { delete static_cast<State*>(state); }

void run(void* state, Color* out) {
  auto* s = static_cast<State*>(state);
  *out = s->is_on ? Color{0, 0, 0, 255} : s->color;
  s->is_on = !s->is_on;
}

}  // namespace

const StatusLightsPresetBase status_lights_preset_blink = {500, alloc, release, run};

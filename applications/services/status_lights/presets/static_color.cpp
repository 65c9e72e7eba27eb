// StaticColor: the colour, refreshed once a second.
#include "../status_lights_preset.h"

namespace {

struct State {
  Color color;
};

void* alloc(Color color) { return new State{color}; }
void release(void* state) { delete static_cast<State*>(state); }
void run(void* state, Color* out) { *out = static_cast<State*>(state)->color; }

}  // namespace

const StatusLightsPresetBase status_lights_preset_static_color = {1000, alloc, release, run};

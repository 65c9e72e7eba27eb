// The animations: each preset is a small state machine stepped once per tick of its own period.
#pragma once

#include <wire/status_lights.h>

#include "toolbox/color.h"

typedef struct {
  int period_ms;                      // the tick period
  void* (*alloc)(Color color);        // a fresh state for `color`
  void (*free)(void* state);
  void (*run)(void* state, Color* out);  // this tick's colour; advances the state
} StatusLightsPresetBase;

// Indexed by StatusLightsPreset; the entry for Off is null (it has no animation).
extern const StatusLightsPresetBase* const status_lights_preset_list[StatusLightsPresetsCount];

extern const StatusLightsPresetBase status_lights_preset_static_color;
extern const StatusLightsPresetBase status_lights_preset_blink;
extern const StatusLightsPresetBase status_lights_preset_fade;
extern const StatusLightsPresetBase status_lights_preset_rainbow_gradient;

// The status light: one RGB LED on three PWM channels, playing one animation ("preset") at a
// time at a global brightness.
//
// The host chooses presets and brightness on channel StatusLights (wire/status_lights.h); local
// services use the same commands through `status_lights_run_preset` on the instance published
// as record "status_lights". Every command is handled on the service's own thread
// ("StatusLightsSrv"), in the order queued.
#pragma once

#include <stdint.h>
#include <wire/status_lights.h>

#include "toolbox/color.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RECORD_STATUS_LIGHTS "status_lights"

typedef struct StatusLights StatusLights;

// The service entry ("StatusLightsSrv"): publishes the record and serves commands for the life
// of the system. Never returns.
int32_t status_lights_srv(void* context);

// Queues a RunPreset command (waiting while 8 are queued). `color` is ignored by the rainbow and
// Off. A null instance or a preset above 4 is a programming error and crashes. Threads only.
void status_lights_run_preset(StatusLights* status_lights, StatusLightsPreset preset, Color color);

// The 16-bit PWM level of one colour component at `brightness` (0.0..1.0; outside is clamped):
// 0 for a dark component; otherwise component * 257 * brightness^1.85 + 4.5, truncated, so a lit
// component never falls below 4 and 255 at full brightness is 65535. Any context.
uint16_t status_lights_level(uint8_t component, float brightness);

#ifdef __cplusplus
}
#endif

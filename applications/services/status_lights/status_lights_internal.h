// The service's object, shared by its files.
#pragma once

#include <stdint.h>

#include "intercom/intercom.h"
#include "quor/core/quor_event_loop.h"
#include "quor/core/quor_message_queue.h"
#include "status_lights/status_lights.h"
#include "status_lights_preset.h"

#define STATUS_LIGHTS_TAG "StatusLights"

// Custom events of the service's loop.
typedef enum {
  StatusLightsEventSyncDone = 1,
  StatusLightsEventIntercomError = 2,
} StatusLightsEvent;

enum { StatusLightsCommandQueueLength = 8 };

struct StatusLights {
  QuorEventLoop* event_loop;
  QuorMessageQueue* command_queue;  // StatusLightsCommand, 8 deep
  QuorEventLoopTimer* timer;        // one tick of the running preset
  Intercom* intercom;
  IntercomChannel* channel;
  void* preset_instance;                      // state of the running preset, or null
  const StatusLightsPresetBase* preset_api;  // null: no preset selected
  Color active_color;                         // the last colour computed
  float brightness;                           // 0.0..1.0
};

// Outputs `color` at the current brightness (alpha ignored).
void status_lights_set_output(const StatusLights* lights, Color color);

// The service: its start-up, the link status, the commands and the preset's tick.
#include <string.h>

#include "quor/core/quor_check.h"
#include "quor/core/quor_log.h"
#include "quor/core/quor_record.h"
#include "quor/core/quor_state.h"
#include "quor_hal/quor_hal_pwm.h"
#include "status_lights_internal.h"
#include "toolbox/warning_limit.h"

namespace {

// How long the intercom's receive thread may wait for room in the queue. Every channel waits
// while it does, so a stuck service costs a dropped command, never the link.
constexpr QuorWait kReceiveQueueWait = 100;

// Field by field: the wire colour and Color are both ordered b, g, r, a.
Color color_of(const StatusLightsWireColor& wire) { return Color{wire.b, wire.g, wire.r, wire.a}; }

// Frees the running preset's state and stops its timer, and does nothing if none runs; preset_api
// is left as it was.
void stop_preset(StatusLights* lights) {
  if (lights->preset_instance != nullptr) {
    lights->preset_api->free(lights->preset_instance);
    lights->preset_instance = nullptr;
    quor_event_loop_timer_stop(lights->timer);
  }
}

void tick(void* context) {
  auto* lights = static_cast<StatusLights*>(context);
  // Guarded so that a tick with no running preset outputs nothing.
  if (lights->preset_instance == nullptr) return;
  // The preset writes its next colour into active_color, which set_brightness reuses later.
  lights->preset_api->run(lights->preset_instance, &lights->active_color);
  status_lights_set_output(lights, lights->active_color);
}

void run_preset(StatusLights* lights, uint8_t preset, Color color) {
  // preset indexes status_lights_preset_list; a null entry there means Off: PWM is stopped and no
  // timer runs.
  quor_check(preset < StatusLightsPresetsCount);
  stop_preset(lights);
  lights->preset_api = status_lights_preset_list[preset];
  if (lights->preset_api == nullptr) {
    quor_hal_pwm_stop();
    return;
  }
  // A zero period would give a timer with no interval, so it is a crash.
  quor_check(lights->preset_api->period_ms > 0);
  quor_hal_pwm_start();
  lights->preset_instance = lights->preset_api->alloc(color);
  quor_event_loop_timer_start(lights->timer, static_cast<uint32_t>(lights->preset_api->period_ms));
  // The first frame is output at once instead of one period later; for Blink that is the colour.
  tick(lights);
}

void set_brightness(StatusLights* lights, uint8_t percent) {
  quor_check(percent <= StatusLightsBrightnessMax);
  // Percent to 0.0..1.0, e.g. 40 gives 0.4. The last colour is output again at once while a preset
  // is selected, so the change shows before the next tick (StaticColor ticks only once a second).
  lights->brightness = static_cast<float>(percent) * 0.01f;
  if (lights->preset_api != nullptr) status_lights_set_output(lights, lights->active_color);
}

void on_command(QuorEventLoopObject* object, void* context) {
  auto* lights = static_cast<StatusLights*>(context);
  StatusLightsCommand command;
  // Wait 0: the loop calls this only when the queue has a message, so one must be there.
  quor_check(quor_message_queue_get(static_cast<QuorMessageQueue*>(object), &command, 0) ==
             QuorStatusOk);
  switch (command.id) {
    case StatusLightsCommandIdRunPreset:
      run_preset(lights, command.run_preset.preset, color_of(command.run_preset.color));
      break;
    case StatusLightsCommandIdSetBrightness:
      set_brightness(lights, command.set_brightness.brightness);
      break;
    default:
      // Host commands are checked on arrival and local ones are built here: a bad id is ours.
      quor_crash("StatusLights: unknown command id");
  }
}

// The intercom's receive thread. A command the host got wrong is refused and logged; it never
// stops the device.
// Warnings at most once a second (toolbox/warning_limit.h); only the receive thread warns.
bool may_warn() {
  // Static, and only the receive thread touches it, so no lock is taken.
  static WarningLimit limit;
  uint32_t left_out = 0;
  // left_out counts the warnings suppressed since the last allowed one, and is reported once when
  // the next one is allowed.
  if (!warning_limit_allow(&limit, &left_out)) return false;
  if (left_out > 0) {
    QUOR_LOG_W(STATUS_LIGHTS_TAG, "%lu more commands refused or dropped", static_cast<unsigned long>(left_out));
  }
  return true;
}

void on_receive(const uint8_t* data, size_t size, void* context) {
  auto* lights = static_cast<StatusLights*>(context);
  // Checked before copying, which is what lets on_command treat an unknown id as a local bug.
  const StatusLightsCommandCheck check = status_lights_command_check(data, size);
  if (check != StatusLightsCommandCheckOk) {
    if (may_warn()) {
      QUOR_LOG_W(STATUS_LIGHTS_TAG, "Refused a command from the host: %s",
                 status_lights_command_check_text(check));
    }
    return;
  }
  StatusLightsCommand command;
  memcpy(&command, data, sizeof command);
  // Waits at most 100 ms; if the queue is still full the command is dropped, with a warning only
  // if the rate limit allows one.
  if (quor_message_queue_put(lights->command_queue, &command, kReceiveQueueWait) != QuorStatusOk &&
      may_warn()) {
    QUOR_LOG_W(STATUS_LIGHTS_TAG, "Dropped a command from the host: the queue is full");
  }
}

// On the thread that changed the link status: only hands the news to the loop.
void on_intercom_status(const void* item, void* context) {
  auto* lights = static_cast<StatusLights*>(context);
  switch (*static_cast<const uint8_t*>(item)) {
    case IntercomStatusOk:
      // Custom events are bits, so a sync and an error raised before the loop runs are delivered
      // together in one call.
      quor_event_loop_set_custom_event(lights->event_loop, StatusLightsEventSyncDone);
      break;
    case IntercomStatusErrorSync:
    case IntercomStatusErrorFraming:
    case IntercomStatusErrorTimeout:
      quor_event_loop_set_custom_event(lights->event_loop, StatusLightsEventIntercomError);
      break;
    default:
      break;
  }
}

void on_custom_event(uint32_t events, void* context) {
  auto* lights = static_cast<StatusLights*>(context);
  // The channel is opened once, on the first sync; later syncs keep the same channel.
  if ((events & StatusLightsEventSyncDone) != 0 && lights->channel == nullptr) {
    lights->channel = intercom_channel_open(lights->intercom, IntercomChannelIdStatusLights,
                                            on_receive, lights);
  }
  if ((events & StatusLightsEventIntercomError) != 0) {
    // On a link error the light goes dark: preset state freed, no preset selected and PWM stopped.
    stop_preset(lights);
    lights->preset_api = nullptr;
    quor_hal_pwm_stop();
  }
}

StatusLights* status_lights_alloc() {
  auto* lights = new StatusLights();
  lights->brightness = 1.0f;
  // Loop, queue and timer are built before the state subscription and the record, since the
  // callback can fire at subscription and other services may use the record as soon as it exists.
  lights->event_loop = quor_event_loop_alloc();
  quor_event_loop_set_custom_event_callback(lights->event_loop, on_custom_event, lights);
  lights->command_queue =
      quor_message_queue_alloc(StatusLightsCommandQueueLength, sizeof(StatusLightsCommand));
  quor_event_loop_subscribe_message_queue(lights->event_loop, lights->command_queue,
                                          QuorEventLoopEventIn, on_command, lights);
  lights->timer =
      quor_event_loop_timer_alloc(lights->event_loop, tick, QuorEventLoopTimerTypePeriodic, lights);
  lights->intercom = static_cast<Intercom*>(quor_record_open(INTERCOM_RECORD_NAME));
  // Never unsubscribed: the service lives for the life of the system.
  quor_state_subscribe(intercom_get_state(lights->intercom), on_intercom_status, lights);
  quor_record_create(RECORD_STATUS_LIGHTS, lights);
  return lights;
}

}  // namespace

extern "C" int32_t status_lights_srv(void* /*context*/) {
  StatusLights* lights = status_lights_alloc();
  // Commands, ticks and link events are all handled here, on this thread.
  quor_event_loop_run(lights->event_loop);
  quor_check(false);  // nobody stops the loop
  return 0;
}

extern "C" void status_lights_run_preset(StatusLights* status_lights, StatusLightsPreset preset,
                                         Color color) {
  quor_check(status_lights != nullptr);
  quor_check(preset < StatusLightsPresetsCount);
  // Zeroed so that every field of the wire command not set below is defined.
  StatusLightsCommand command = {};
  command.id = StatusLightsCommandIdRunPreset;
  command.run_preset.preset = static_cast<uint8_t>(preset);
  command.run_preset.color = StatusLightsWireColor{color.b, color.g, color.r, color.a};
  // Blocks while all 8 slots are taken, which is why only threads may call this.
  quor_check(quor_message_queue_put(status_lights->command_queue, &command, QuorWaitForever) ==
             QuorStatusOk);
}

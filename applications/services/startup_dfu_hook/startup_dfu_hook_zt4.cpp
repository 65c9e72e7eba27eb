/*
 * Runs once at start-up and, only if Start is held at that moment, drives the status light through
 * a warning and possibly a steady update-entry indication. Two subscriptions, one to input events
 * and one to the intercom's status, turn a Start release and the link reaching IntercomStatusOk
 * into thread flags on the calling thread, and run() waits on those flags. The hook struct lives
 * on the caller's stack and is the callbacks' context, so both unsubscribes must happen before the
 * function returns.
 */
#include "startup_dfu_hook/startup_dfu_hook.h"

#include "input/input.h"
#include "intercom/intercom.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_pubsub.h"
#include "quor/core/quor_record.h"
#include "quor/core/quor_state.h"
#include "quor/core/quor_thread.h"
#include "status_lights/status_lights.h"

namespace {

// Thread flag bits; Any is the two OR'd together so a single wait wakes on either.
typedef enum {
  StartupDfuHookFlagStartRelease = 1,
  StartupDfuHookFlagIntercomSync = 2,
  StartupDfuHookFlagAny = 3,
} StartupDfuHookFlag;

// The states go Warn, then Enter or Abort, then Abort, then Exit, which returns.
typedef enum {
  StartupDfuHookStateDfuWarn = 0,
  StartupDfuHookStateDfuEnter = 1,
  StartupDfuHookStateAbort = 2,
  StartupDfuHookStateExit = 3,
} StartupDfuHookState;

// How long Start must stay held, without a link, before the device commits to the update path.
constexpr QuorWait kWarnMs = 3000;

// Fields are b, g, r, a, so this is r 255, g 165.
constexpr Color kWarnColor = {0, 165, 255, 255};   // b, g, r, a: orange
constexpr Color kEnterColor = {0, 0, 255, 255};    // red
constexpr Color kOffColor = {0, 0, 0, 255};

struct StartupDfuHook {
  Input* input;
  Intercom* intercom;
  StatusLights* status_lights;
  QuorPubSub* input_events;
  QuorPubSubSubscription* input_events_subscription;
  QuorStateSub* intercom_state_subscription;
  QuorThreadId thread;
};

// In the input service's thread.
void on_input_event(const void* message, void* context) {
  const auto* event = static_cast<const InputCommonEvent*>(message);
  const auto* hook = static_cast<const StartupDfuHook*>(context);
  if (event->device == InputDeviceButton && event->button_event.button == InputButtonStart &&
      event->button_event.action == InputActionRelease) {
    // Only a release of Start counts; presses and other buttons are ignored.
    quor_thread_flags_set(hook->thread, StartupDfuHookFlagStartRelease);
  }
}

// In the thread that changed the link status (or this one, at subscription).
void on_intercom_status(const void* item, void* context) {
  const auto* hook = static_cast<const StartupDfuHook*>(context);
  if (*static_cast<const uint8_t*>(item) == IntercomStatusOk) {
    // Only the Ok status counts; error statuses leave the hook waiting.
    quor_thread_flags_set(hook->thread, StartupDfuHookFlagIntercomSync);
  }
}

void run(StartupDfuHook* hook) {
  StartupDfuHookState state = StartupDfuHookStateDfuWarn;
  for (;;) {
    switch (state) {
      case StartupDfuHookStateDfuWarn: {
        status_lights_run_preset(hook->status_lights, StatusLightsPresetBlink, kWarnColor);
        // Waits up to 3000 ms for either flag. If neither arrives, the result carries
        // QuorFlagError and the state becomes Enter; any flag leads to Abort. Example: Start
        // released at 1 s gives flag 1 with no error bit, so the state becomes Abort.
        const uint32_t flags = quor_thread_flags_wait(StartupDfuHookFlagAny, QuorFlagWaitAny, kWarnMs);
        state = (flags & QuorFlagError) == 0 ? StartupDfuHookStateAbort
                                             : StartupDfuHookStateDfuEnter;
        break;
      }
      case StartupDfuHookStateDfuEnter:
        status_lights_run_preset(hook->status_lights, StatusLightsPresetStaticColor, kEnterColor);
        // Waits with no timeout and for the link only, so a Start release no longer cancels; an
        // error from this endless wait is a crash.
        quor_check((quor_thread_flags_wait(StartupDfuHookFlagIntercomSync, QuorFlagWaitAny,
                                           QuorWaitForever) &
                    QuorFlagError) == 0);
        state = StartupDfuHookStateAbort;
        break;
      case StartupDfuHookStateAbort:
        status_lights_run_preset(hook->status_lights, StatusLightsPresetOff, kOffColor);
        state = StartupDfuHookStateExit;
        break;
      case StartupDfuHookStateExit:
        return;
      default:
        quor_crash("Invalid StartupDfuHookState value");
    }
  }
}

}  // namespace

extern "C" void startup_dfu_hook_on_system_start(void) {
  StartupDfuHook hook = {};
  // The flags are set on this thread, so run() must execute on the same thread that called the
  // hook.
  hook.thread = quor_thread_get_current_id();
  hook.input = static_cast<Input*>(quor_record_open(RECORD_INPUT));
  hook.intercom = static_cast<Intercom*>(quor_record_open(INTERCOM_RECORD_NAME));
  hook.status_lights = static_cast<StatusLights*>(quor_record_open(RECORD_STATUS_LIGHTS));
  hook.input_events = static_cast<QuorPubSub*>(quor_record_open(RECORD_INPUT_EVENTS));
  hook.input_events_subscription = quor_pubsub_subscribe(hook.input_events, on_input_event, &hook);
  // If the link is already up, the callback can fire here and set the Sync flag, so the first wait
  // in run() returns at once and the warning is cancelled.
  hook.intercom_state_subscription =
      quor_state_subscribe(intercom_get_state(hook.intercom), on_intercom_status, &hook);

  // Only the button state at this moment counts; pressing Start later does nothing.
  if ((input_get_absolute_state(hook.input).buttons & InputButtonMaskStart) != 0) run(&hook);

  // Unsubscribed before returning because both callbacks hold a pointer to the stack-held hook.
  quor_state_unsubscribe(hook.intercom_state_subscription);
  quor_pubsub_unsubscribe(hook.input_events, hook.input_events_subscription);
  quor_record_close(RECORD_INPUT_EVENTS);
  quor_record_close(RECORD_STATUS_LIGHTS);
  quor_record_close(INTERCOM_RECORD_NAME);
  quor_record_close(RECORD_INPUT);
}

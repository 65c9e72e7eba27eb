// The service: start-up, reporting, the encoder and sending events to the host.
#include "input_internal.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_log.h"
#include "quor/core/quor_record.h"
#include "quor_hal/quor_hal_gpio.h"
#include "quor_hal/quor_hal_qei.h"

namespace {

// Each attempt to hand an event to the link waits this long.
constexpr uint32_t kSendAttemptMs = 100;

uint8_t load_status(const Input* input) {
  return __atomic_load_n(&input->intercom_status, __ATOMIC_SEQ_CST);
}

void set_absolute_state(Input* input, const InputKeyState* key, bool pressed) {
  auto* state = static_cast<InputAbsoluteState*>(quor_state_acquire(input->absolute_state));
  if (key->pin->device == InputDeviceSwitch) {
    state->switch_position = static_cast<uint8_t>(key->pin->pos);
  } else {
    const auto bit = static_cast<uint8_t>(1u << key->pin->button);
    state->buttons = static_cast<uint8_t>(pressed ? state->buttons | bit : state->buttons & ~bit);
  }
  quor_state_release(input->absolute_state);
}

// Interrupt context: a pad changed; the loop starts debouncing.
void on_pad_edge(void* context) {
  quor_event_loop_set_custom_event(static_cast<Input*>(context)->event_loop, InputEventPadEdge);
}

// Interrupt context: the encoder moved.
void on_encoder_delta(int16_t delta, void* context) {
  if (delta == 0) return;
  InputCommonEvent event = {};
  event.device = InputDeviceEncoder;
  event.encoder_delta = delta;
  input_queue_event(static_cast<Input*>(context), &event);
}

// On the link's threads: keep a copy for the sender, and wake the loop once the link's fate is
// known.
void on_intercom_status(const void* item, void* context) {
  auto* input = static_cast<Input*>(context);
  const uint8_t status = *static_cast<const uint8_t*>(item);
  __atomic_store_n(&input->intercom_status, status, __ATOMIC_SEQ_CST);
  if (status != IntercomStatusUnknown) {
    quor_event_loop_set_custom_event(input->event_loop, InputEventLinkKnown);
  }
}

void send_to_host(Input* input, const InputCommonEvent* event) {
  if (input->intercom_ch == nullptr || load_status(input) != IntercomStatusOk) return;
  // A host that never opened the channel would hold the service for 100 ms per event, and
  // events would pile up behind: once it has shown it does not listen, drop them at once
  // until it opens the channel.
  if (input->host_not_listening && !intercom_channel_wait_until_ready(input->intercom_ch, 0)) {
    return;
  }
  input->host_not_listening = false;
  while (intercom_tx(input->intercom_ch, event, sizeof *event, kSendAttemptMs) < sizeof *event) {
    if (load_status(input) != IntercomStatusOk) return;
    if (!intercom_channel_wait_until_ready(input->intercom_ch, 0)) {
      input->host_not_listening = true;
      return;
    }
  }
}

void on_queue(QuorEventLoopObject* object, void* context) {
  auto* input = static_cast<Input*>(context);
  InputCommonEvent event;
  quor_check(quor_message_queue_get(static_cast<QuorMessageQueue*>(object), &event, 0) ==
             QuorStatusOk);
  const uint32_t dropped = __atomic_exchange_n(&input->dropped, 0u, __ATOMIC_SEQ_CST);
  if (dropped != 0) {
    QUOR_LOG_W(INPUT_TAG, "Dropped %lu input events: the queue was full",
               static_cast<unsigned long>(dropped));
  }
  quor_pubsub_publish(input->event_pubsub, &event);
  send_to_host(input, &event);
}

void report_held_keys(Input* input) {
  for (size_t i = 0; i < input_pins_count; ++i) {
    if (input->key_states[i].level) input_send(input, &input->key_states[i], true);
  }
}

// The link came up or failed: events start to flow. Until then they wait in the queue, so that
// a host that comes up hears the keys held at power-up; without a link they are still published.
void start_events(Input* input) {
  if (load_status(input) == IntercomStatusOk) {
    input->intercom_ch =
        intercom_channel_open(input->intercom, IntercomChannelIdInput, nullptr, nullptr);
    // The host learns what is held and where the switch stands.
    report_held_keys(input);
  }
  quor_event_loop_subscribe_message_queue(input->event_loop, input->input_queue,
                                          QuorEventLoopEventIn, on_queue, input);
  input->events_flowing = true;
}

void on_custom_event(uint32_t events, void* context) {
  auto* input = static_cast<Input*>(context);
  if ((events & InputEventLinkKnown) != 0 && !input->events_flowing) start_events(input);
  if ((events & InputEventPadEdge) != 0 && !input->debouncing) {
    input->debouncing = true;
    quor_event_loop_timer_start(input->debounce_timer, InputDebouncePeriodMs);
  }
}

Input* input_alloc() {
  auto* input = new Input();
  input->intercom_status = IntercomStatusUnknown;
  input->event_pubsub = quor_pubsub_alloc();
  input->input_queue = quor_message_queue_alloc(InputQueueLength, sizeof(InputCommonEvent));
  input->event_loop = quor_event_loop_alloc();
  input->debounce_timer = quor_event_loop_timer_alloc(input->event_loop, input_debounce_pass,
                                                      QuorEventLoopTimerTypePeriodic, input);
  input->absolute_state = quor_state_alloc(sizeof(InputAbsoluteState));
  quor_check(input_pins_count <= InputPinsMax);
  for (size_t i = 0; i < input_pins_count; ++i) {
    InputKeyState* key = &input->key_states[i];
    key->pin = &input_pins[i];
    key->level = !quor_hal_gpio_read(key->pin->gpio);
    // A contact closed since power-up has settled: its release is debounced like any other.
    key->debounce_count = key->level ? InputDebounceCount : 0;
    if (key->level) input_send(input, key, true);
    quor_hal_gpio_add_int_callback(key->pin->gpio, key->pin->cond, on_pad_edge, input);
  }
  // Published only now, so that whoever opens the records sees the keys held at power-up.
  quor_record_create(RECORD_INPUT, input);
  quor_record_create(RECORD_INPUT_EVENTS, input->event_pubsub);
  return input;
}

}  // namespace

void input_queue_event(Input* input, const InputCommonEvent* event) {
  if (quor_message_queue_put(input->input_queue, event, 0) != QuorStatusOk) {
    __atomic_add_fetch(&input->dropped, 1u, __ATOMIC_SEQ_CST);
  }
}

void input_send(Input* input, const InputKeyState* key, bool pressed) {
  InputCommonEvent event = {};
  event.device = static_cast<uint8_t>(key->pin->device);
  if (key->pin->device == InputDeviceSwitch) {
    // Only the closing contact says where the switch is now.
    if (!pressed) return;
    event.switch_position = static_cast<uint8_t>(key->pin->pos);
  } else {
    event.button_event.button = static_cast<uint8_t>(key->pin->button);
    event.button_event.action = pressed ? InputActionPress : InputActionRelease;
  }
  set_absolute_state(input, key, pressed);
  input_queue_event(input, &event);
}

extern "C" InputAbsoluteState input_get_absolute_state(Input* input) {
  quor_check(input != nullptr);
  InputAbsoluteState state;
  quor_state_get(input->absolute_state, &state);
  return state;
}

extern "C" int32_t input_srv(void* /*context*/) {
  Input* input = input_alloc();
  quor_event_loop_set_custom_event_callback(input->event_loop, on_custom_event, input);
  input->intercom = static_cast<Intercom*>(quor_record_open(INTERCOM_RECORD_NAME));
  quor_state_subscribe(intercom_get_state(input->intercom), on_intercom_status, input);
  quor_hal_qei_init();
  quor_hal_qei_set_delta_pos_callback(on_encoder_delta, input);
  quor_event_loop_run(input->event_loop);
  quor_check(false);  // nobody stops the loop
  return 0;
}

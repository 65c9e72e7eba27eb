// Debouncing: a contact counts as changed after 10 passes in a row (20 ms) that read it the same
// way, in a pass where no contact earlier in the table is still settling.
#include "input_internal.h"
#include "quor_hal/quor_hal_gpio.h"

void input_debounce_pass(void* context) {
  auto* input = static_cast<Input*>(context);
  bool changing = false;
  for (size_t i = 0; i < input_pins_count; ++i) {
    InputKeyState* key = &input->key_states[i];
    const bool pressed = !quor_hal_gpio_read(key->pin->gpio);  // active low
    if (pressed && key->debounce_count < InputDebounceCount) {
      ++key->debounce_count;
      changing = true;
      continue;
    }
    if (!pressed && key->debounce_count > 0) {
      --key->debounce_count;
      changing = true;
      continue;
    }
    // Stable. A contact settling earlier in the table holds the report back to a later pass,
    // so that the switch's old contact and new one are reported in table order.
    if (changing) continue;
    if (key->level != pressed) {
      key->level = pressed;
      input_send(input, key, pressed);
    }
  }
  if (!changing) {
    quor_event_loop_timer_stop(input->debounce_timer);
    input->debouncing = false;
  }
}

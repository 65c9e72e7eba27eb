// The service's object, shared by its files.
#pragma once

#include <stdint.h>

#include "input/input.h"
#include "input_pins.h"
#include "intercom/intercom.h"
#include "quor/core/quor_event_loop.h"
#include "quor/core/quor_message_queue.h"
#include "quor/core/quor_pubsub.h"
#include "quor/core/quor_state.h"

#define INPUT_TAG "Input"

enum {
  InputQueueLength = 32,
  InputPinsMax = 8,
  // Passes in a row, 2 ms apart, that must agree before a contact counts as changed.
  InputDebounceCount = 10,
  InputDebouncePeriodMs = 2,
  // Custom events of the loop: a pad changed; the link came up or failed.
  InputEventPadEdge = 1,
  InputEventLinkKnown = 2,
};

typedef struct {
  const InputPin* pin;
  uint16_t debounce_count;  // 0 released .. 10 pressed
  bool level;               // the debounced pressed state
} InputKeyState;

struct Input {
  QuorPubSub* event_pubsub;  // record "input_events"
  QuorEventLoop* event_loop;
  QuorMessageQueue* input_queue;  // InputCommonEvent, 32 deep
  QuorEventLoopTimer* debounce_timer;
  bool debouncing;  // the debounce timer is armed (our own view: requests apply later)
  InputKeyState key_states[InputPinsMax];
  QuorState* absolute_state;  // InputAbsoluteState
  Intercom* intercom;
  IntercomChannel* intercom_ch;  // null until the link came up
  bool events_flowing;           // the queue is served
  bool host_not_listening;       // the host had not opened channel Input at the last send
  uint8_t intercom_status;  // IntercomStatus; atomic: written by the link's threads
  uint32_t dropped;         // events lost to a full queue; atomic: interrupts add to it
};

// Reports a debounced change of `key` (pressed or released). Loop thread (and start-up).
void input_send(Input* input, const InputKeyState* key, bool pressed);

// Queues `event` without waiting; a full queue drops it and counts it. Threads and interrupts.
void input_queue_event(Input* input, const InputCommonEvent* event);

// One debounce pass over every pin (the debounce timer's callback).
void input_debounce_pass(void* context);

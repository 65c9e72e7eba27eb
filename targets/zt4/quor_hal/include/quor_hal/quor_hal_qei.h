// The rotary encoder's quadrature decoder.
//
// Its interrupt goes through states: Start (movement begins, the position becomes the
// reference), Rotation (the position changed) and Stop (movement ended, the counter returns
// to 0). In each, a non-zero change of position since the last one is passed to the delta
// callback, in interrupt context.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  HalQeiStateIDLE = 0,
  HalQeiStateStart = 1,
  HalQeiStateRotation = 2,
  HalQeiStateStop = 3,
} QuorHalQeiState;

// Signed change of position (steps); runs in interrupt context and must only signal threads.
typedef void (*QuorHalQeiDeltaPosCallback)(int16_t delta, void* context);

typedef struct {
  QuorHalQeiState state;
  uint16_t last_position;
  QuorHalQeiDeltaPosCallback callback;
  void* context;
} QuorHalQei;

// Clock, encoder pads and decoder on; registers the decoder's interrupt. Threads, once.
void quor_hal_qei_init(void);
// Crashes with "QuorHalQei callback pointer NULL" on a null callback. Threads.
void quor_hal_qei_set_delta_pos_callback(QuorHalQeiDeltaPosCallback callback, void* context);

#ifdef __cplusplus
}
#endif

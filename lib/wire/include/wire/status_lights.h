// Channel StatusLights (3): the host chooses the status light's animation and its brightness.
//
// Host -> device only, one command per message, exactly 6 bytes:
//
//   offset 0  id          StatusLightsCommandId
//   offset 1  preset      RunPreset: StatusLightsPreset 0..4
//             brightness  SetBrightness: percent 0..100
//   offset 2  color       RunPreset: b, g, r, a (one byte each); SetBrightness: ignored
//
// The device sends nothing back on this channel. Plain C, like every wire header: the host tool
// includes it too.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define STATUS_LIGHTS_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define STATUS_LIGHTS_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

typedef enum {
  StatusLightsPresetOff = 0,
  StatusLightsPresetStaticColor = 1,
  StatusLightsPresetFade = 2,
  StatusLightsPresetRainbowGradient = 3,
  StatusLightsPresetBlink = 4,
  StatusLightsPresetsCount = 5,  // not a preset
} StatusLightsPreset;

typedef enum {
  StatusLightsCommandIdRunPreset = 0,
  StatusLightsCommandIdSetBrightness = 1,
  StatusLightsCommandIdMax = 2,  // not a command
} StatusLightsCommandId;

enum {
  StatusLightsCommandSize = 6,
  StatusLightsBrightnessMax = 100,  // percent
};

// A colour in the light driver's byte order; alpha is carried but never shown.
typedef struct __attribute__((packed)) StatusLightsWireColor {
  uint8_t b;
  uint8_t g;
  uint8_t r;
  uint8_t a;
} StatusLightsWireColor;

typedef struct __attribute__((packed)) StatusLightsCommand {
  uint8_t id;  // StatusLightsCommandId; a byte because the wire may carry anything
  union __attribute__((packed)) {
    struct __attribute__((packed)) {
      uint8_t preset;  // StatusLightsPreset
      StatusLightsWireColor color;
    } run_preset;
    struct __attribute__((packed)) {
      uint8_t brightness;  // percent
      uint8_t unused[4];
    } set_brightness;
  };
} StatusLightsCommand;

STATUS_LIGHTS_STATIC_ASSERT(sizeof(StatusLightsWireColor) == 4, "StatusLightsWireColor size");
STATUS_LIGHTS_STATIC_ASSERT(offsetof(StatusLightsWireColor, b) == 0, "StatusLightsWireColor.b");
STATUS_LIGHTS_STATIC_ASSERT(offsetof(StatusLightsWireColor, g) == 1, "StatusLightsWireColor.g");
STATUS_LIGHTS_STATIC_ASSERT(offsetof(StatusLightsWireColor, r) == 2, "StatusLightsWireColor.r");
STATUS_LIGHTS_STATIC_ASSERT(offsetof(StatusLightsWireColor, a) == 3, "StatusLightsWireColor.a");
STATUS_LIGHTS_STATIC_ASSERT(sizeof(StatusLightsCommand) == StatusLightsCommandSize,
                            "StatusLightsCommand size");
STATUS_LIGHTS_STATIC_ASSERT(offsetof(StatusLightsCommand, id) == 0, "StatusLightsCommand.id");
STATUS_LIGHTS_STATIC_ASSERT(offsetof(StatusLightsCommand, run_preset.preset) == 1,
                            "StatusLightsCommand.run_preset.preset");
STATUS_LIGHTS_STATIC_ASSERT(offsetof(StatusLightsCommand, run_preset.color) == 2,
                            "StatusLightsCommand.run_preset.color");
STATUS_LIGHTS_STATIC_ASSERT(offsetof(StatusLightsCommand, set_brightness.brightness) == 1,
                            "StatusLightsCommand.set_brightness.brightness");

// What is wrong with a received command, if anything.
typedef enum {
  StatusLightsCommandCheckOk = 0,
  StatusLightsCommandCheckWrongSize = 1,         // not exactly 6 bytes
  StatusLightsCommandCheckUnknownId = 2,         // id 2 or above
  StatusLightsCommandCheckPresetOutOfRange = 3,  // RunPreset with a preset above 4
  StatusLightsCommandCheckBrightnessAbove100 = 4,
} StatusLightsCommandCheck;

// Checks a received message of `size` bytes (`data` may be null only when `size` is 0). Only a
// command that passes may be acted on.
static inline StatusLightsCommandCheck status_lights_command_check(const uint8_t* data,
                                                                   size_t size) {
  if (size != StatusLightsCommandSize) return StatusLightsCommandCheckWrongSize;
  switch (data[0]) {
    case StatusLightsCommandIdRunPreset:
      return data[1] < StatusLightsPresetsCount ? StatusLightsCommandCheckOk
                                                : StatusLightsCommandCheckPresetOutOfRange;
    case StatusLightsCommandIdSetBrightness:
      return data[1] <= StatusLightsBrightnessMax ? StatusLightsCommandCheckOk
                                                  : StatusLightsCommandCheckBrightnessAbove100;
    default:
      return StatusLightsCommandCheckUnknownId;
  }
}

// A name for log lines and error texts.
static inline const char* status_lights_command_check_text(StatusLightsCommandCheck check) {
  switch (check) {
    case StatusLightsCommandCheckOk:
      return "ok";
    case StatusLightsCommandCheckWrongSize:
      return "size is not 6 bytes";
    case StatusLightsCommandCheckUnknownId:
      return "unknown command id";
    case StatusLightsCommandCheckPresetOutOfRange:
      return "preset above 4";
    case StatusLightsCommandCheckBrightnessAbove100:
      return "brightness above 100";
  }
  return "unknown problem";
}

#undef STATUS_LIGHTS_STATIC_ASSERT

#ifdef __cplusplus
}
#endif

// From a colour to the LED's three PWM levels.
#include <math.h>

#include "quor_hal/quor_hal_pwm.h"
#include "status_lights/status_lights.h"
#include "status_lights_internal.h"

namespace {

// The eye's response: a perceived half brightness needs far less than half the light.
constexpr float kBrightnessExponent = 1.85f;
// Lifts every lit component above the LED's threshold, so that dimming never turns it off.
constexpr float kLitFloor = 4.5f;

}  // namespace

extern "C" uint16_t status_lights_level(uint8_t component, float brightness) {
  if (component == 0) return 0;
  const float b = brightness < 0.0f ? 0.0f : (brightness > 1.0f ? 1.0f : brightness);
  const float level = static_cast<float>(component) * 257.0f * powf(b, kBrightnessExponent) + kLitFloor;
  if (level >= 65535.0f) return 65535;
  return static_cast<uint16_t>(level);
}

void status_lights_set_output(const StatusLights* lights, Color color) {
  quor_hal_pwm_set_rgb(status_lights_level(color.r, lights->brightness),
                       status_lights_level(color.g, lights->brightness),
                       status_lights_level(color.b, lights->brightness));
}

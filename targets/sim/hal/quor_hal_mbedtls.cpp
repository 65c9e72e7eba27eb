// mbedTLS's hooks into this board. The firmware's mbedTLS (third_party/mbedtls) allocates
// through the image's calloc and free, which are the firmware heap's, and has no operating
// system entropy: it draws its entropy from the application core's random generator here.
#include <mbedtls/entropy_poll.h>
#include <stddef.h>
#include <stdint.h>

#include "quor_hal/quor_hal_random.h"
#include "quor_hal_steps.h"

extern "C" {

// Nothing to prepare on this board: allocation and entropy need no set-up beyond
// quor_hal_random_init, which runs earlier in quor_hal_init.
void sl_mbedtls_init(void) {}

int mbedtls_hardware_poll(void* /*data*/, unsigned char* output, size_t length, size_t* produced) {
  quor_hal_random_fill_buf(output, length);
  *produced = length;
  return 0;
}

}  // extern "C"

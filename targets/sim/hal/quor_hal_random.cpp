// The application core's hardware random generator.
#include "quor_hal/quor_hal_random.h"

#include <string.h>

#include "quor/core/quor_check.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_log.h"
#include "quor_hal/quor_hal_bus.h"
#include "sim/board_io.h"

extern "C" {

void quor_hal_random_init(void) {
  QUOR_LOG_D("RNG", "Initializing RNG");
  quor_hal_bus_enable(QuorHalBusHWRNG_PCLK);
}

// Fills whole 32-bit words and cuts the last one to the bytes left; length 7 takes 4 + 3. The
// generator is on only for the fill. Length 0 reads nothing and accepts a null buffer.
void quor_hal_random_fill_buf(uint8_t* buffer, size_t length) {
  quor_check(buffer != nullptr || length == 0);
  QUOR_CRITICAL_ENTER();
  sim_rng_control_write(1);
  for (size_t offset = 0; offset < length; offset += sizeof(uint32_t)) {
    const uint32_t word = sim_rng_data_read();
    const size_t left = length - offset;
    memcpy(buffer + offset, &word, left < sizeof word ? left : sizeof word);
  }
  sim_rng_control_write(0);
  QUOR_CRITICAL_EXIT();
}

}  // extern "C"

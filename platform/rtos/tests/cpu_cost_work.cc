// Work for the CPU cost's tests, compiled with the firmware's block counting (see CMakeLists):
// the only test code whose blocks cost time, as firmware code's do.
#include <cstdint>

uint32_t cpu_cost_work(uint32_t iterations) {
  volatile uint32_t sum = 0;
  for (uint32_t i = 0; i < iterations; ++i) sum = sum + i;
  return sum;
}

/* Host side of the calibration: counts the basic blocks the routines run, per loop iteration
 * (runs of n and 2n iterations, so the call's own blocks cancel out). */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

uint16_t cal_crc16(uint16_t crc, const uint8_t* data, size_t size);
size_t cal_utoa(uint32_t value, char* out);
uint32_t cal_copy_sum(uint8_t* dst, const uint8_t* src, size_t size);
size_t cal_ring_push(uint8_t* ring, size_t capacity, size_t head, const uint8_t* src, size_t size);

static uint64_t blocks;
void __sanitizer_cov_trace_pc(void) { ++blocks; }

static uint8_t src[2048], dst[2048], ring[4096];
static volatile uint32_t sink;

static uint64_t run(const char* name, size_t n) {
  char text[16];
  const uint64_t before = blocks;
  if (strcmp(name, "crc16") == 0) sink = cal_crc16(0, src, n);
  if (strcmp(name, "utoa") == 0) {
    uint32_t v = 1;
    for (size_t i = 1; i < n; ++i) v *= 10; /* n digits */
    sink = (uint32_t)cal_utoa(v, text);
  }
  if (strcmp(name, "copy_sum") == 0) sink = cal_copy_sum(dst, src, n);
  if (strcmp(name, "ring_push") == 0) sink = (uint32_t)cal_ring_push(ring, 1000, 0, src, n);
  return blocks - before;
}

int main(int argc, char** argv) {
  for (size_t i = 0; i < sizeof src; ++i) src[i] = (uint8_t)(i * 7 + 3);
  for (int i = 1; i < argc; ++i) {
    const size_t n = strcmp(argv[i], "utoa") == 0 ? 4 : 512;
    const uint64_t a = run(argv[i], n), b = run(argv[i], 2 * n);
    printf("%s %.3f\n", argv[i], (double)(b - a) / (double)n);
  }
  return 0;
}

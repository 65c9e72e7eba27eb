/* Hot routines of the firmware, written as the firmware writes them, for calibrating the CPU
 * cost. The same file is compiled for the Cortex-M4 (its loop bodies measured by llvm-mca) and
 * for the host with the simulator's basic-block counting (the blocks they count). Each loop
 * body is one region between markers; the markers are also compiler barriers on the host, so
 * both builds keep one body per iteration. */
#include <stddef.h>
#include <stdint.h>

#if defined(__arm__)
#define REGION_BEGIN(name) __asm volatile("@ LLVM-MCA-BEGIN " name ::: "memory")
#define REGION_END() __asm volatile("@ LLVM-MCA-END" ::: "memory")
#else
#define REGION_BEGIN(name) __asm volatile("" ::: "memory")
#define REGION_END() __asm volatile("" ::: "memory")
#endif

/* The intercom's frame check: CRC-16, polynomial 0x0007, MSB first. */
uint16_t cal_crc16(uint16_t crc, const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    REGION_BEGIN("crc16");
    const uint16_t a = (uint16_t)(data[i] ^ (crc >> 8));
    crc = (uint16_t)((crc << 8) ^ a ^ (a << 1) ^ (a << 2));
    REGION_END();
  }
  return crc;
}

/* The formatter's unsigned decimal conversion, digit by digit. */
size_t cal_utoa(uint32_t value, char* out) {
  char digits[10];
  size_t n = 0;
  do {
    REGION_BEGIN("utoa");
    digits[n++] = (char)('0' + value % 10u);
    value /= 10u;
    REGION_END();
  } while (value != 0);
  for (size_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  return n;
}

/* A frame's payload copied into a channel buffer while a running sum is kept. */
uint32_t cal_copy_sum(uint8_t* dst, const uint8_t* src, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i < size; ++i) {
    REGION_BEGIN("copy_sum");
    const uint8_t b = src[i];
    dst[i] = b;
    sum += b;
    REGION_END();
  }
  return sum;
}

/* A ring buffer's byte push with wrap-around, as the UART and pipe buffers do. */
size_t cal_ring_push(uint8_t* ring, size_t capacity, size_t head, const uint8_t* src, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    REGION_BEGIN("ring_push");
    ring[head] = src[i];
    head = head + 1 == capacity ? 0 : head + 1;
    REGION_END();
  }
  return head;
}

// The chip's sizes of firmware structures, stated where they are declared.
//
// The chip's Cortex-M4 has 4-byte pointers, size_t and long. A structure that holds any of them
// is larger on a 64-bit host, so its size on the chip can only be checked where pointers are 4
// bytes: in the 32-bit build (the sim-m32 preset) and on the chip. There QUOR_CHIP_SIZE stops
// the build when a structure's size differs from the chip's; elsewhere it checks nothing.
// Structures of fixed layout (wire formats, flash records) are checked unconditionally instead.
#pragma once

#ifdef __cplusplus
#define QUOR_CHIP_STATIC_ASSERT static_assert
#else
#define QUOR_CHIP_STATIC_ASSERT _Static_assert
#endif

// True where pointers have the chip's size.
#define QUOR_CHIP_POINTERS (sizeof(void*) == 4)

#define QUOR_CHIP_SIZE(type, bytes)                                                 \
  QUOR_CHIP_STATIC_ASSERT(!QUOR_CHIP_POINTERS || sizeof(type) == (bytes),           \
                          #type " has the chip's size of " #bytes " bytes")

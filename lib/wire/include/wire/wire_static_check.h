// Compile-time checks of a wire struct's layout, for every wire header (included from C and C++,
// since both the firmware and the host side build these headers).
//
//   WIRE_STATIC_CHECK(sizeof(IntercomFrame) == 1024, "IntercomFrame size");
//   WIRE_STATIC_CHECK(offsetof(IntercomFrame, check) == 1022, "IntercomFrame.check");
//
// A wire struct is packed and little-endian; its size and the offset of every field whose place
// the protocol fixes are checked here, so a change that moves a byte breaks the build instead of
// the link.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
#define WIRE_STATIC_CHECK(cond, what) static_assert(cond, what)
#else
#define WIRE_STATIC_CHECK(cond, what) _Static_assert(cond, what)
#endif

// The Matter service ("MatterSrv"): the co-processor's Matter node (an On/Off light on endpoint
// 1) on behalf of the host MCU, over channel Matter (wire/matter.h). After its start-up the
// service's thread is the Matter thread and runs the stack's event loop for ever.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Service entry (the service table's row). Returns only if start-up failed and the suspended
// thread is resumed, with 0.
int32_t matter_srv(void* arg);

// Inserts hyphens into the manual pairing code in `buffer` (at least 27 bytes): after groups of
// 4 and 3 digits, alternating, starting with 4. An empty code stays empty; a code of another
// length than 11 or 21 digits is left as it is.
void matter_hyphenate_manual_code(char* buffer, size_t buf_size);

#ifdef __cplusplus
}
#endif

// Results and time-outs shared by every blocking operation of the core runtime.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  QuorStatusOk = 0,
  QuorStatusError = -1,
  QuorStatusErrorTimeout = -2,
  QuorStatusErrorResource = -3,
  QuorStatusErrorParameter = -4,
  QuorStatusErrorNoMemory = -5,
  QuorStatusErrorISR = -6,
} QuorStatus;

// Time-out in ticks of 1 ms.
typedef uint32_t QuorWait;
#define QuorWaitForever ((QuorWait)0xFFFFFFFFu)

#ifdef __cplusplus
}
#endif

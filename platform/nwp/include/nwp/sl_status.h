// Statuses of the network processor's driver: 32-bit, 0 meaning success.
//
// The generic values are the driver's own; the ones of the network processor (0x10000 and
// up) are what the network processor answers to a request and are passed on unchanged, so the
// Wi-Fi service can translate them for the host.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t sl_status_t;

#define SL_STATUS_OK ((sl_status_t)0x0000)
#define SL_STATUS_FAIL ((sl_status_t)0x0001)
// The request was accepted; its result comes later as an event (a scan).
#define SL_STATUS_IN_PROGRESS ((sl_status_t)0x0005)
// No answer from the network processor in time.
#define SL_STATUS_TIMEOUT ((sl_status_t)0x0007)
#define SL_STATUS_NOT_SUPPORTED ((sl_status_t)0x000F)
// sl_net_init has not run (or failed): the network processor cannot be reached yet.
#define SL_STATUS_NOT_INITIALIZED ((sl_status_t)0x0011)
#define SL_STATUS_ALREADY_INITIALIZED ((sl_status_t)0x0012)
#define SL_STATUS_INVALID_PARAMETER ((sl_status_t)0x0021)
// No profile or credential stored under the requested id.
#define SL_STATUS_NOT_FOUND ((sl_status_t)0x0022)

// Answers of the network processor.
#define SL_STATUS_NWP_SCAN_NOT_POSSIBLE ((sl_status_t)0x10002)  // busy joining or scanning
#define SL_STATUS_NWP_AP_NOT_FOUND ((sl_status_t)0x10003)       // no such network in range
#define SL_STATUS_NWP_AUTHENTICATION_FAILED ((sl_status_t)0x10008)  // wrong passphrase
#define SL_STATUS_NWP_SECURITY_MISMATCH ((sl_status_t)0x10028)  // the network's security differs
#define SL_STATUS_NWP_NOT_CONNECTED ((sl_status_t)0x10030)      // needs an association
#define SL_STATUS_NWP_FLASH_ERROR ((sl_status_t)0x10040)        // common flash out of range or unaligned

#ifdef __cplusplus
}
#endif

// The intercom link's fixed numbers, which both ends must agree on: the line speed and the
// timings of presence, handshake, transmission and heartbeat. The device uses them as they are;
// the host side starts from them (its tests may stretch the limits for slow transports).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
  // 8N1 with RTS/CTS flow control.
  IntercomLinkBaudRate = 11250000,
  // One budget, from the start of synchronisation, for presence and handshake together.
  IntercomLinkSyncBudgetMs = 2000,
  // The device reads its CTS pad once per millisecond; this many net "present" readings (a
  // "not present" one takes one back) establish presence.
  IntercomLinkPresenceReadingMs = 1,
  IntercomLinkPresenceConfidence = 10,
  // A frame whose transmission has not completed within this time ends the link.
  IntercomLinkTxTimeoutMs = 1000,
  // Each end sends a heartbeat this often.
  IntercomLinkHeartbeatIntervalMs = 5000,
};

#ifdef __cplusplus
}
#endif

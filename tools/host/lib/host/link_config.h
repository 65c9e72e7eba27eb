// Settings of one link. The defaults are the protocol's; tests and slow transports may stretch
// the time limits.
#pragma once

#include <wire/intercom_link.h>

#include <string>

#include "host/time.h"

namespace talovar::host {

struct LinkConfig {
  // The handshake text: the device firmware's git hash (8 characters in current builds). Both
  // ends must carry the same text; an empty one fails the handshake at once.
  std::string control_string;
  // One budget for presence and handshake together, from start().
  TimeNs sync_budget = IntercomLinkSyncBudgetMs * kMillisecond;
  TimeNs heartbeat_interval = IntercomLinkHeartbeatIntervalMs * kMillisecond;
  // The link fails when no frame at all arrived for this long (three missed heartbeats; our own
  // choice, the device has no such limit); kNever turns the check off.
  TimeNs silence_limit = 3 * IntercomLinkHeartbeatIntervalMs * kMillisecond;
  // The link fails when one frame could not be written whole within this time.
  TimeNs send_timeout = IntercomLinkTxTimeoutMs * kMillisecond;
};

}  // namespace talovar::host

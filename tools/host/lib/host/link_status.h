// Where a link stands, and why it ended. Every error is final: a link is never resynchronised,
// a new one is made.
#pragma once

#include <string>

namespace talovar::host {

enum class LinkState {
  Idle,         // not started
  Presence,     // waiting for the device's RTS
  Handshake,    // exchanging the control string
  Operational,  // frames flow
  Failed,       // final; see LinkError
};

enum class LinkError {
  None,
  NoPresence,       // "no presence"
  HandshakeFailed,  // "handshake failed: version mismatch"
  CorruptFrame,     // "corrupt frame"
  DeviceSilent,     // "device silent for N s"
  SendTimedOut,     // "send timed out"
  TransportFailed,  // the transport's own text, e.g. "connection closed by the device"
  Closed,           // "closed": the program ended the link
};

struct LinkStatus {
  LinkState state = LinkState::Idle;
  LinkError error = LinkError::None;
  // One line for people: the error text above, or the state ("not started", "waiting for
  // presence", "handshake", "ok").
  std::string text = "not started";
  // What exactly went wrong, when there is more to say (e.g. "check 0x1234, expected 0x5678");
  // may be empty.
  std::string detail;

  bool ok() const { return state == LinkState::Operational; }
  bool failed() const { return state == LinkState::Failed; }
  // text, then ": detail" when there is one.
  std::string describe() const { return detail.empty() ? text : text + ": " + detail; }
};

}  // namespace talovar::host

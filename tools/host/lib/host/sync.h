// The host's half of finding the device and proving both speak the same protocol: a presence
// test on the device's RTS line, then a lock-step exchange of the control string. Mirrors the
// device's own procedure, so two hosts can also sync with each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/byte_output.h"
#include "host/time.h"

namespace talovar::host {

class Sync {
 public:
  enum class Outcome { Presence, Handshake, Done, NoPresence, HandshakeFailed };

  Sync(std::string control_string, TimeNs budget);

  // Begins the presence test; the first reading is taken at once.
  void start(TimeNs now, ByteOutput& out);
  // The level the next reading will see: true while the peer asserts its RTS.
  void set_peer_present(bool present) { peer_present_ = present; }
  // Takes the reading that is due and enforces the budget.
  Outcome poll(TimeNs now, ByteOutput& out);
  // Consumes handshake bytes and returns how many it used; once the handshake is done the
  // rest of `bytes` are the peer's first frame bytes. Bytes that arrive during the presence
  // test are kept for the handshake.
  std::size_t on_bytes(std::span<const std::uint8_t> bytes, TimeNs now, ByteOutput& out);

  Outcome outcome() const { return outcome_; }
  // When poll() next has something to do; kNever once finished.
  TimeNs next_deadline() const;
  // More about a failure, for the link status.
  const std::string& detail() const { return detail_; }

 private:
  void take_reading(TimeNs now, ByteOutput& out);
  void begin_handshake(ByteOutput& out);
  std::size_t consume(std::span<const std::uint8_t> bytes, ByteOutput& out);
  bool budget_spent(TimeNs now);

  const std::string control_;
  const TimeNs budget_;
  TimeNs start_ = 0;
  TimeNs next_reading_ = 0;
  bool peer_present_ = false;
  int confidence_ = 0;
  std::size_t matched_ = 0;  // control characters the peer has echoed so far
  std::vector<std::uint8_t> early_;
  Outcome outcome_ = Outcome::Presence;
  std::string detail_;
};

}  // namespace talovar::host

/*
 * Runs the host side of link start-up as a state machine. A presence test scores readings of the
 * peer's RTS until it is confident, then the control string is exchanged one character at a time,
 * each sent only after the peer returned the one before. The caller calls start(), then poll() at
 * next_deadline(), and on_bytes() as data arrives. One budget, counted from start(), covers both
 * phases.
 */
#include "host/sync.h"

#include <wire/intercom_link.h>

#include <algorithm>
#include <cstdio>

namespace talovar::host {
namespace {

// The device's presence test, seen from our side: its readings of our RTS.
constexpr TimeNs kReadingInterval = IntercomLinkPresenceReadingMs * kMillisecond;
// Only the peer's current handshake character matters; anything beyond this before the
// handshake starts is line noise.
constexpr std::size_t kEarlyBytesMax = 4096;

// Printable ASCII comes out quoted, as 'A'; anything else comes out as hex, as 0x0D.
std::string printable(std::uint8_t c) {
  char text[16];
  if (c >= 0x20 && c < 0x7F) {
    std::snprintf(text, sizeof text, "'%c'", c);
  } else {
    std::snprintf(text, sizeof text, "0x%02X", c);
  }
  return text;
}

}  // namespace

Sync::Sync(std::string control_string, TimeNs budget)
    : control_(std::move(control_string)), budget_(budget) {}

void Sync::start(TimeNs now, ByteOutput& out) {
  start_ = now;
  next_reading_ = now;
  take_reading(now, out);
}

Sync::Outcome Sync::poll(TimeNs now, ByteOutput& out) {
  if (outcome_ == Outcome::Presence && now >= next_reading_) take_reading(now, out);
  if (outcome_ == Outcome::Handshake) budget_spent(now);
  return outcome_;
}

std::size_t Sync::on_bytes(std::span<const std::uint8_t> bytes, TimeNs now, ByteOutput& out) {
  switch (outcome_) {
    case Outcome::Presence:
      // Bytes past the cap still count as used, so they are dropped rather than offered again.
      if (early_.size() < kEarlyBytesMax) {
        early_.insert(early_.end(), bytes.begin(),
                      bytes.begin() + std::min(bytes.size(), kEarlyBytesMax - early_.size()));
      }
      return bytes.size();
    case Outcome::Handshake:
      if (budget_spent(now)) return bytes.size();
      return consume(bytes, out);
    default:
      return 0;
  }
}

TimeNs Sync::next_deadline() const {
  switch (outcome_) {
    case Outcome::Presence:
      return next_reading_;
    case Outcome::Handshake:
      return time_after(start_, budget_);
    default:
      return kNever;
  }
}

void Sync::take_reading(TimeNs now, ByteOutput& out) {
  // Because the budget counts from start(), a zero budget ends the test at the very first reading.
  if (now - start_ >= budget_) {
    outcome_ = Outcome::NoPresence;
    detail_ =
        "the device's RTS was not seen within " + std::to_string(budget_ / kMillisecond) + " ms";
    return;
  }
  // Absence costs a point and the score is floored at zero. With a threshold of 3, the readings
  // present, absent, present, present score 1, 0, 1, 2, and one more present starts the handshake.
  confidence_ += peer_present_ ? 1 : -1;
  if (confidence_ >= IntercomLinkPresenceConfidence) {
    begin_handshake(out);
    return;
  }
  if (confidence_ < 0) confidence_ = 0;
  next_reading_ = now + kReadingInterval;
}

void Sync::begin_handshake(ByteOutput& out) {
  outcome_ = Outcome::Handshake;
  if (control_.empty()) {
    outcome_ = Outcome::HandshakeFailed;
    detail_ = "no control string configured";
    return;
  }
  out.write(std::span(reinterpret_cast<const std::uint8_t*>(control_.data()), 1));
  std::vector<std::uint8_t> early;
  // Swapping empties early_ before the saved bytes are replayed; how many of them were used is not
  // passed on.
  early.swap(early_);
  consume(early, out);
}

std::size_t Sync::consume(std::span<const std::uint8_t> bytes, ByteOutput& out) {
  std::size_t used = 0;
  while (used < bytes.size() && outcome_ == Outcome::Handshake) {
    // Lock-step: the peer sends its next character only after it saw ours, so anything other
    // than the character we wait for is noise and is dropped.
    if (bytes[used++] != static_cast<std::uint8_t>(control_[matched_])) continue;
    if (++matched_ == control_.size()) {
      outcome_ = Outcome::Done;
    } else {
      out.write(std::span(reinterpret_cast<const std::uint8_t*>(control_.data()) + matched_, 1));
    }
  }
  return used;
}

bool Sync::budget_spent(TimeNs now) {
  if (outcome_ != Outcome::Handshake || now - start_ < budget_) return false;
  outcome_ = Outcome::HandshakeFailed;
  detail_ = "no " + printable(static_cast<std::uint8_t>(control_[matched_])) + " (character " +
            std::to_string(matched_ + 1) + " of " + std::to_string(control_.size()) +
            ") from the device within " + std::to_string(budget_ / kMillisecond) + " ms";
  return true;
}

}  // namespace talovar::host

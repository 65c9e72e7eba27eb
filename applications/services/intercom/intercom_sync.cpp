// Finding the other side and proving both run the same build, before the first frame.
#include "intercom_internal.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_log.h"
#include "version/version.h"

namespace {

constexpr const char kTag[] = "IntercomSync";

class Budget {
 public:
  Budget() : start_(quor_get_tick()) {}
  // Milliseconds left; 0 once the budget is spent.
  uint32_t left() const {
    const uint32_t elapsed = quor_get_tick() - start_;
    return elapsed >= IntercomLinkSyncBudgetMs ? 0 : IntercomLinkSyncBudgetMs - elapsed;
  }

 private:
  const uint32_t start_;
};

bool await_presence(QuorHalSerialHandle* serial, const Budget& budget) {
  int confidence = 0;
  for (;;) {
    if (budget.left() == 0) return false;
    // The other side asserts its RTS by pulling our CTS pad low.
    confidence += quor_hal_serial_get_pin_state(serial, QuorHalSerialPinCts) ? -1 : 1;
    if (confidence >= IntercomLinkPresenceConfidence) return true;
    if (confidence < 0) confidence = 0;
    quor_delay_tick(quor_ms_to_ticks(IntercomLinkPresenceReadingMs));
  }
}

// Reads until `expected` arrives, dropping anything else.
bool await_character(QuorHalSerialHandle* serial, uint8_t expected, const Budget& budget) {
  while (budget.left() > 0) {
    if (!quor_hal_serial_rx_available(serial)) {
      quor_delay_us(1);
      continue;
    }
    if (quor_hal_serial_rx(serial) == expected) return true;
  }
  return false;
}

// Lock-step: each side sends character i, then waits for the other's character i.
bool exchange_control_string(QuorHalSerialHandle* serial, const char* control,
                             const Budget& budget) {
  for (const char* c = control; *c != '\0'; ++c) {
    const uint8_t character = static_cast<uint8_t>(*c);
    if (quor_hal_serial_tx(serial, &character, 1, budget.left()) < 1) return false;
    if (!quor_hal_serial_tx_wait_complete(serial, budget.left())) return false;
    if (!await_character(serial, character, budget)) return false;
  }
  return true;
}

}  // namespace

extern "C" {

bool intercom_sync_serial(QuorHalSerialHandle* serial) {
  const Budget budget;
  if (!await_presence(serial, budget)) {
    QUOR_LOG_E(kTag, "No presence signal from the other side");
    return false;
  }
  if (!exchange_control_string(serial, version_get_githash(nullptr), budget)) {
    QUOR_LOG_E(kTag, "Handshake failure, possible version mismatch");
    return false;
  }
  return true;
}

}  // extern "C"

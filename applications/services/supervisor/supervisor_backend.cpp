// The supervisor's loop: polls, counts failures and stops the system when they keep coming.
#include <stdlib.h>

#include "quor/core/quor_check.h"
#include "quor/core/quor_event_loop.h"
#include "quor/core/quor_log.h"
#include "quor/core/quor_record.h"
#include "quor_hal/quor_hal_crypto.h"
#include "quor_hal/quor_hal_crypto_storage.h"
#include "quor_hal/quor_hal_random.h"
#include "supervisor/supervisor.h"
#include "wifi/wifi.h"

namespace {

// Failures are counted across polls. The count returns to 0 only once the cool-down timer fires,
// and the system stops when the count goes above the threshold.
constexpr const char* kTag = "Supervisor";
constexpr uint32_t kPollMs = 1000;
// Every poll with a failure restarts this once-timer. The count is therefore cleared 10 s after
// the last failure, not 10 s after the first.
constexpr uint32_t kCooldownMs = 10000;
// The crash needs a count above 10. With a check failing at every 1000 ms poll, the eleventh
// failure, at about 11 s, stops the system.
constexpr uint32_t kErrorThreshold = 10;
constexpr uint32_t kTlsKeyId = 17;
constexpr size_t kSignedBytes = 256;
constexpr size_t kSignatureCapacity = 72;

struct Supervisor {
  QuorEventLoop* event_loop;
  QuorEventLoopTimer* poll_timer;
  QuorEventLoopTimer* cooldown_timer;
  uint32_t error_count;
  const SupervisorPolledHealthCheck* checks;
  size_t check_count;
};

// Every check runs on each poll, even after an earlier one failed. Failures in one poll are
// summed, so two checks failing together add 2 to the count.
void poll(void* context) {
  auto* supervisor = static_cast<Supervisor*>(context);
  uint32_t failures = 0;
  for (size_t i = 0; i < supervisor->check_count; ++i) {
    const SupervisorPolledHealthCheck& check = supervisor->checks[i];
    if (!check.handler()) {
      ++failures;
      QUOR_LOG_W(kTag, "Health check failed: %s", check.name);
    }
  }
  if (failures == 0) return;
  supervisor->error_count += failures;
  // The cool-down restarts before the threshold test, and only when this poll had a failure. A
  // poll with no failures leaves the pending reset to fire.
  quor_event_loop_timer_start(supervisor->cooldown_timer, kCooldownMs);
  if (supervisor->error_count > kErrorThreshold) quor_crash("Error threshold exceeded");
}

// This runs only after a full 10 s with no failing poll, because any failure before then restarts
// the timer.
void cool_down(void* context) {
  static_cast<Supervisor*>(context)->error_count = 0;
  QUOR_LOG_D(kTag, "Resetting error count");
}

}  // namespace

extern "C" {

const SupervisorPolledHealthCheck supervisor_polled_health_checks[] = {{"TlsCrypto", supervisor_tls_crypto_check}};
const size_t supervisor_polled_health_checks_count =
    sizeof supervisor_polled_health_checks / sizeof supervisor_polled_health_checks[0];

bool supervisor_tls_crypto_check(void) {
  QuorHalCryptoKey* key = nullptr;
  const QuorHalCryptoStatus read =
      quor_hal_crypto_storage_read(&key, QuorHalCryptoPartitionMain, QuorHalCryptoKeyTypeEcdsaPriv256, kTlsKeyId);
  // A storage without the key counts as healthy. Any other read error counts as a failure.
  if (read == QuorHalCryptoStatusNotFound) return true;  // nothing to check
  if (read != QuorHalCryptoStatusOk) return false;
  bool healthy = false;
  QuorHalCryptoEcdsaSign* signer = nullptr;
  if (quor_hal_crypto_ecdsa_sign_init(&signer, QuorHalCryptoEcdsaModeSha256, key) == QuorHalCryptoStatusOk) {
    // On the heap: the supervisor's stack is small for 328 bytes of buffers on top of the driver.
    auto* message = static_cast<uint8_t*>(malloc(kSignedBytes + kSignatureCapacity));
    // The signature shares the message's allocation, right after its 256 bytes, so one free
    // releases both.
    uint8_t* signature = message + kSignedBytes;
    quor_hal_random_fill_buf(message, kSignedBytes);
    // This goes in as the buffer's capacity, and the signing call may write the signature's actual
    // length back.
    size_t length = kSignatureCapacity;
    // Only a successful signature makes the check healthy. If sign_init fails, healthy stays
    // false.
    healthy = quor_hal_crypto_ecdsa_sign(signer, message, kSignedBytes, signature, &length) == QuorHalCryptoStatusOk;
    free(message);
    quor_hal_crypto_ecdsa_sign_deinit(signer);
  }
  // Once the read has succeeded, the key is freed on every path.
  quor_hal_crypto_key_free(key);
  return healthy;
}

void supervisor_run(const SupervisorPolledHealthCheck* checks, size_t count) {
  // The loop never returns, so the Supervisor and its timers live for ever and are never freed.
  auto* supervisor = static_cast<Supervisor*>(malloc(sizeof(Supervisor)));
  supervisor->checks = checks;
  supervisor->check_count = count;
  supervisor->error_count = 0;
  supervisor->event_loop = quor_event_loop_alloc();
  supervisor->poll_timer =
      quor_event_loop_timer_alloc(supervisor->event_loop, poll, QuorEventLoopTimerTypePeriodic, supervisor);
  supervisor->cooldown_timer =
      quor_event_loop_timer_alloc(supervisor->event_loop, cool_down, QuorEventLoopTimerTypeOnce, supervisor);
  // The first poll comes 1000 ms after start, not at once.
  quor_event_loop_timer_start(supervisor->poll_timer, kPollMs);
  quor_event_loop_run(supervisor->event_loop);
  quor_check(false);  // nobody stops the loop
}

int32_t supervisor_srv(void* /*arg*/) {
  // The check uses the network processor, which the Wi-Fi service starts.
  quor_record_open(RECORD_WIFI);
  supervisor_run(supervisor_polled_health_checks, supervisor_polled_health_checks_count);
  return 0;
}

}  // extern "C"

// The service's thread, its event loop and the channel: one request at a time, answered in order.
#include <string.h>

#include "intercom/intercom.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_event_loop.h"
#include "quor/core/quor_log.h"
#include "quor/core/quor_mutex.h"
#include "quor/core/quor_record.h"
#include "tls_crypto/tls_crypto.h"
#include "tls_crypto_internal.h"
#include "wifi/wifi.h"
#include "toolbox/warning_limit.h"

namespace {

enum : uint32_t { TlsCryptoCustomEventRequest = 1, TlsCryptoCustomEventRefused = 2 };

using Handler = TlsCryptoStatus (*)(const TlsCryptoRequest*, TlsCryptoResponse*);
constexpr Handler kHandlers[TlsCryptoRequestTypeMax] = {tls_crypto_get_certificate_request_handler,
                                                        tls_crypto_sign_message_request_handler};

struct TlsCrypto {
  QuorEventLoop* event_loop;
  IntercomChannel* intercom_ch;
  // The receive thread leaves the newest request here; the service copies it out under the lock,
  // so a request arriving while one is handled replaces the waiting one, never the one in use.
  QuorMutex* lock;
  TlsCryptoRequest received;
  TlsCryptoRequest request;
  TlsCryptoResponse response;
  // Requests of the wrong size the receive thread dropped; the service thread tells of them, so
  // that one warning limit covers all the service's warnings.
  uint32_t refused_wrong_size;  // atomic builtins
};

void handle_request(TlsCrypto* tls) {
  quor_check(quor_mutex_acquire(tls->lock, QuorWaitForever) == QuorStatusOk);
  tls->request = tls->received;
  quor_check(quor_mutex_release(tls->lock) == QuorStatusOk);

  const TlsCryptoRequest& request = tls->request;
  TlsCryptoResponse& response = tls->response;
  response.type = request.type;
  response.id = request.id;
  // What the response cannot express is answered ErrorInternal, never acted on.
  const TlsCryptoRequestCheck check =
      tls_crypto_request_check(reinterpret_cast<const uint8_t*>(&request), sizeof request);
  if (check == TlsCryptoRequestCheckOk) {
    response.status = static_cast<uint8_t>(kHandlers[request.type](&request, &response));
  } else {
    if (tls_crypto_may_warn()) {
      QUOR_LOG_W(TLS_CRYPTO_TAG, "Refused a request from the host: %s", tls_crypto_request_check_text(check));
    }
    response.status = TlsCryptoStatusErrorInternal;
  }
  tls_crypto_log_response_status(&response);
  const size_t sent = intercom_tx(tls->intercom_ch, &response, sizeof response, QuorWaitForever);
  quor_check(sent == sizeof response);
}

void tell_of_refused(TlsCrypto* tls) {
  if (__atomic_exchange_n(&tls->refused_wrong_size, 0u, __ATOMIC_ACQ_REL) > 0 && tls_crypto_may_warn()) {
    QUOR_LOG_W(TLS_CRYPTO_TAG, "Refused a request from the host: %s",
               tls_crypto_request_check_text(TlsCryptoRequestCheckWrongSize));
  }
}

void on_custom_event(uint32_t events, void* context) {
  auto* tls = static_cast<TlsCrypto*>(context);
  if ((events & TlsCryptoCustomEventRefused) != 0) tell_of_refused(tls);
  if ((events & TlsCryptoCustomEventRequest) != 0) handle_request(tls);
}

}  // namespace

// At most one warning a second about what the host sent (toolbox/warning_limit.h); what was left
// out is counted in the next one.
bool tls_crypto_may_warn() {
  static WarningLimit limit;
  uint32_t left_out = 0;
  if (!warning_limit_allow(&limit, &left_out)) return false;
  if (left_out > 0) QUOR_LOG_W(TLS_CRYPTO_TAG, "%lu more warnings left out", static_cast<unsigned long>(left_out));
  return true;
}

extern "C" {

void tls_crypto_intercom_rx_callback(const uint8_t* data, size_t size, void* context) {
  auto* tls = static_cast<TlsCrypto*>(context);
  if (size != TlsCryptoRequestSize) {
    __atomic_add_fetch(&tls->refused_wrong_size, 1u, __ATOMIC_ACQ_REL);
    quor_event_loop_set_custom_event(tls->event_loop, TlsCryptoCustomEventRefused);
    return;
  }
  // Held by the service only for one copy of the request.
  quor_check(quor_mutex_acquire(tls->lock, QuorWaitForever) == QuorStatusOk);
  memcpy(&tls->received, data, sizeof tls->received);
  quor_check(quor_mutex_release(tls->lock) == QuorStatusOk);
  quor_event_loop_set_custom_event(tls->event_loop, TlsCryptoCustomEventRequest);
}

int32_t tls_crypto_srv(void* /*arg*/) {
  auto* tls = new TlsCrypto();
  tls->lock = quor_mutex_alloc(QuorMutexTypeNormal);
  tls->event_loop = quor_event_loop_alloc();
  quor_event_loop_set_custom_event_callback(tls->event_loop, on_custom_event, tls);
  // The key storage lives in the network processor's flash, which answers only once the Wi-Fi
  // service has started the NWP: the channel opens after that, so the host's first request (it
  // may come the moment the link is up) finds the keys instead of an uninitialised NWP.
  quor_record_open(RECORD_WIFI);
  auto* intercom = static_cast<Intercom*>(quor_record_open(INTERCOM_RECORD_NAME));
  tls->intercom_ch = intercom_channel_open(intercom, IntercomChannelIdTlsCrypto, tls_crypto_intercom_rx_callback, tls);
  quor_event_loop_run(tls->event_loop);
  quor_check(false);  // nobody stops the loop
  return 0;
}

}  // extern "C"

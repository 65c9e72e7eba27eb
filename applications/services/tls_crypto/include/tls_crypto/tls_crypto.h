// The TLS crypto service ("TlsCryptoSrv"): on channel TlsCrypto (7) the host fetches the
// device's stored certificates and has messages signed with its stored private keys, which stay
// in the network processor's key storage (wire/tls_crypto.h has the messages).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <wire/tls_crypto.h>

#ifdef __cplusplus
extern "C" {
#endif

// The service entry: allocates the service and runs its event loop for ever.
int32_t tls_crypto_srv(void* arg);

// Channel 7's receive callback (the intercom's receive thread): takes the request for the
// service's thread; a message that is not 812 bytes is dropped with a (rate-limited) warning.
void tls_crypto_intercom_rx_callback(const uint8_t* data, size_t size, void* context);

// The request handlers, indexed by request type. Each fills the response's payload and returns
// its status. Service thread.
TlsCryptoStatus tls_crypto_get_certificate_request_handler(const TlsCryptoRequest* request,
                                                           TlsCryptoResponse* response);
TlsCryptoStatus tls_crypto_sign_message_request_handler(const TlsCryptoRequest* request,
                                                        TlsCryptoResponse* response);

// Logs the outcome: "<type> OK" at Debug, or "<type> (<id>) failed with error: <status>".
void tls_crypto_log_response_status(const TlsCryptoResponse* response);

#ifdef __cplusplus
}
#endif

// What the service's files share.
#pragma once

#define TLS_CRYPTO_TAG "TlsCrypto"

// One limit for every warning the host can provoke (refused requests, unwrapped keys): at most
// one a second in all, whatever mix of faults the host sends. Service thread only.
bool tls_crypto_may_warn();

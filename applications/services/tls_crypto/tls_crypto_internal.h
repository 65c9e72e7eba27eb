// What the service's files share.
#pragma once

#define TLS_CRYPTO_TAG "TlsCrypto"

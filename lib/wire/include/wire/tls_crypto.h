// Channel TlsCrypto (7): the host's TLS clients fetch the device's stored certificates and have
// messages signed with its stored private keys, which never leave the network processor.
//
// Host -> device: one request per message, exactly 812 bytes, little-endian:
//
//   offset 0    type            TlsCryptoRequestType (GetCertificate 0, SignMessage 1)
//   offset 1    -               reserved
//   offset 2    id              request number chosen by the host, echoed in the response
//   offset 4    key_id          TlsCryptoKeyId (Intermediate 0, Device 1)
//   offset 5    -               reserved (3 bytes)
//   offset 8    message.bytes   SignMessage: the message to sign (800 bytes)
//   offset 808  message.length  valid message bytes, 0..800
//
// Device -> host: one response per request, exactly 808 bytes:
//
//   offset 0    type            the request's type
//   offset 1    status          TlsCryptoStatus
//   offset 2    id              the request's id
//   GetCertificate: offset 4 certificate.bytes (DER, 800 bytes), offset 804 certificate.length
//   SignMessage:    offset 4 signature.bytes (DER ECDSA, 80 bytes), offset 84 signature.length
//
// Bytes outside the current type's fields, and every payload field under an error status,
// carry no meaning. The host sends its next request after the previous response.
//
// Plain C, like every wire header: the host tool includes it too.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "wire/wire_static_check.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  TlsCryptoRequestTypeGetCertificate = 0,
  TlsCryptoRequestTypeSignMessage = 1,
  TlsCryptoRequestTypeMax = 2,  // not a type
} TlsCryptoRequestType;

typedef enum {
  TlsCryptoKeyIdIntermediate = 0,
  TlsCryptoKeyIdDevice = 1,
  TlsCryptoKeyIdMax = 2,  // not a key
} TlsCryptoKeyId;

typedef enum {
  TlsCryptoStatusOk = 0,
  TlsCryptoStatusErrorTimeout = 1,  // the host's own verdict; the device never sends it
  TlsCryptoStatusErrorInternal = 2,
  TlsCryptoStatusMax = 3,  // not a status
} TlsCryptoStatus;

enum {
  TlsCryptoRequestSize = 812,
  TlsCryptoResponseSize = 808,
  TlsCryptoMessageMax = 800,
  TlsCryptoCertificateMax = 800,
  TlsCryptoSignatureMax = 80,
  // Where the keys lie in the key storage's main partition: this id plus the key id.
  TlsCryptoStorageIdBase = 0x10,
};

typedef struct __attribute__((packed)) TlsCryptoRequest {
  uint8_t type;  // TlsCryptoRequestType; a byte because the wire may carry anything
  uint8_t reserved0;
  uint16_t id;
  uint8_t key_id;  // TlsCryptoKeyId
  uint8_t reserved1[3];
  struct __attribute__((packed)) {
    uint8_t bytes[TlsCryptoMessageMax];
    uint32_t length;
  } message;
} TlsCryptoRequest;

typedef struct __attribute__((packed)) TlsCryptoResponse {
  uint8_t type;
  uint8_t status;  // TlsCryptoStatus
  uint16_t id;
  union __attribute__((packed)) {
    struct __attribute__((packed)) {
      uint8_t bytes[TlsCryptoCertificateMax];
      uint32_t length;
    } certificate;
    struct __attribute__((packed)) {
      uint8_t bytes[TlsCryptoSignatureMax];
      uint32_t length;
    } signature;
  };
} TlsCryptoResponse;

WIRE_STATIC_CHECK(sizeof(TlsCryptoRequest) == TlsCryptoRequestSize, "TlsCryptoRequest size");
WIRE_STATIC_CHECK(offsetof(TlsCryptoRequest, type) == 0, "TlsCryptoRequest.type");
WIRE_STATIC_CHECK(offsetof(TlsCryptoRequest, id) == 2, "TlsCryptoRequest.id");
WIRE_STATIC_CHECK(offsetof(TlsCryptoRequest, key_id) == 4, "TlsCryptoRequest.key_id");
WIRE_STATIC_CHECK(offsetof(TlsCryptoRequest, message.bytes) == 8, "TlsCryptoRequest.message.bytes");
WIRE_STATIC_CHECK(offsetof(TlsCryptoRequest, message.length) == 808, "TlsCryptoRequest.message.length");
WIRE_STATIC_CHECK(sizeof(TlsCryptoResponse) == TlsCryptoResponseSize, "TlsCryptoResponse size");
WIRE_STATIC_CHECK(offsetof(TlsCryptoResponse, type) == 0, "TlsCryptoResponse.type");
WIRE_STATIC_CHECK(offsetof(TlsCryptoResponse, status) == 1, "TlsCryptoResponse.status");
WIRE_STATIC_CHECK(offsetof(TlsCryptoResponse, id) == 2, "TlsCryptoResponse.id");
WIRE_STATIC_CHECK(offsetof(TlsCryptoResponse, certificate.bytes) == 4, "TlsCryptoResponse.certificate.bytes");
WIRE_STATIC_CHECK(offsetof(TlsCryptoResponse, certificate.length) == 804, "TlsCryptoResponse.certificate.length");
WIRE_STATIC_CHECK(offsetof(TlsCryptoResponse, signature.bytes) == 4, "TlsCryptoResponse.signature.bytes");
WIRE_STATIC_CHECK(offsetof(TlsCryptoResponse, signature.length) == 84, "TlsCryptoResponse.signature.length");

// What is wrong with a received request, if anything.
typedef enum {
  TlsCryptoRequestCheckOk = 0,
  TlsCryptoRequestCheckWrongSize = 1,       // not exactly 812 bytes: cannot be answered
  TlsCryptoRequestCheckUnknownType = 2,     // type above 1: answered ErrorInternal
  TlsCryptoRequestCheckUnknownKey = 3,      // key_id above 1: answered ErrorInternal
  TlsCryptoRequestCheckMessageTooLong = 4,  // SignMessage with message.length above 800: ErrorInternal
} TlsCryptoRequestCheck;

// Checks a received request of `size` bytes (`data` may be null only when `size` is 0).
static inline TlsCryptoRequestCheck tls_crypto_request_check(const uint8_t* data, size_t size) {
  if (size != TlsCryptoRequestSize) return TlsCryptoRequestCheckWrongSize;
  TlsCryptoRequest request;
  memcpy(&request, data, sizeof request);
  if (request.type >= TlsCryptoRequestTypeMax) return TlsCryptoRequestCheckUnknownType;
  if (request.key_id >= TlsCryptoKeyIdMax) return TlsCryptoRequestCheckUnknownKey;
  if (request.type == TlsCryptoRequestTypeSignMessage && request.message.length > TlsCryptoMessageMax) {
    return TlsCryptoRequestCheckMessageTooLong;
  }
  return TlsCryptoRequestCheckOk;
}

static inline const char* tls_crypto_request_check_text(TlsCryptoRequestCheck check) {
  switch (check) {
    case TlsCryptoRequestCheckOk: return "ok";
    case TlsCryptoRequestCheckWrongSize: return "size is not 812 bytes";
    case TlsCryptoRequestCheckUnknownType: return "unknown request type";
    case TlsCryptoRequestCheckUnknownKey: return "unknown key id";
    case TlsCryptoRequestCheckMessageTooLong: return "message length above 800";
  }
  return "unknown problem";
}

// What is wrong with a received response, if anything (the host's check).
typedef enum {
  TlsCryptoResponseCheckOk = 0,
  TlsCryptoResponseCheckWrongSize = 1,      // not exactly 808 bytes
  TlsCryptoResponseCheckUnknownStatus = 2,  // status 3 or above
  TlsCryptoResponseCheckBadLength = 3,      // an Ok payload longer than its field
} TlsCryptoResponseCheck;

static inline TlsCryptoResponseCheck tls_crypto_response_check(const uint8_t* data, size_t size) {
  if (size != TlsCryptoResponseSize) return TlsCryptoResponseCheckWrongSize;
  TlsCryptoResponse response;
  memcpy(&response, data, sizeof response);
  if (response.status >= TlsCryptoStatusMax) return TlsCryptoResponseCheckUnknownStatus;
  if (response.status == TlsCryptoStatusOk) {
    const bool certificate = response.type == TlsCryptoRequestTypeGetCertificate;
    const uint32_t length = certificate ? response.certificate.length : response.signature.length;
    if (length > (certificate ? (uint32_t)TlsCryptoCertificateMax : (uint32_t)TlsCryptoSignatureMax)) {
      return TlsCryptoResponseCheckBadLength;
    }
  }
  return TlsCryptoResponseCheckOk;
}

// The request types' names in log lines: "GetCertificate", "SignMessage".
static inline const char* tls_crypto_request_type_name(uint8_t type) {
  switch (type) {
    case TlsCryptoRequestTypeGetCertificate: return "GetCertificate";
    case TlsCryptoRequestTypeSignMessage: return "SignMessage";
  }
  return "Unknown";
}

#ifdef __cplusplus
}
#endif

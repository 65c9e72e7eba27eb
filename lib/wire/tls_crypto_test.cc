/*
 * Tests the TLS crypto request and response checks and pins the field offsets. A request is
 * exactly TlsCryptoRequestSize bytes, 812 by the cases. It holds the type, a little-endian id at
 * 2, the key id at 4, message bytes from 8 and a 32-bit length at 808. GetCertificate ignores key
 * and length, while SignMessage refuses key 2 and more than 800 bytes.
 */
#include "wire/tls_crypto.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> request(uint8_t type, uint16_t id, uint8_t key_id, uint32_t length) {
  // 0xEE everywhere else shows that the check ignores the bytes the cases do not set.
  std::vector<uint8_t> bytes(TlsCryptoRequestSize, 0xEE);
  bytes[0] = type;
  bytes[2] = static_cast<uint8_t>(id);
  bytes[3] = static_cast<uint8_t>(id >> 8);
  bytes[4] = key_id;
  // The length is copied in host byte order; the layout test below expects its low byte at 808.
  std::memcpy(bytes.data() + 808, &length, 4);
  return bytes;
}

TEST(TlsCryptoWireCheck, RequestsTheDeviceActsOnAndTheOnesItRefuses) {
  struct Case {
    const char* what;
    std::vector<uint8_t> message;
    TlsCryptoRequestCheck expected;
  };
  std::vector<uint8_t> short_one = request(0, 1, 0, 0);
  short_one.pop_back();
  std::vector<uint8_t> long_one = request(0, 1, 0, 0);
  long_one.push_back(0);
  const Case cases[] = {
      {"certificate, intermediate", request(0, 7, 0, 0xFFFFFFFF), TlsCryptoRequestCheckOk},
      {"sign 800 bytes with the device key", request(1, 7, 1, 800), TlsCryptoRequestCheckOk},
      {"sign nothing", request(1, 7, 1, 0), TlsCryptoRequestCheckOk},
      {"811 bytes", short_one, TlsCryptoRequestCheckWrongSize},
      {"813 bytes", long_one, TlsCryptoRequestCheckWrongSize},
      {"empty", {}, TlsCryptoRequestCheckWrongSize},
      {"type 2", request(2, 7, 0, 0), TlsCryptoRequestCheckUnknownType},
      {"type 255", request(255, 7, 0, 0), TlsCryptoRequestCheckUnknownType},
      {"key 2", request(1, 7, 2, 10), TlsCryptoRequestCheckUnknownKey},
      {"sign 801 bytes", request(1, 7, 1, 801), TlsCryptoRequestCheckMessageTooLong},
      {"sign 4 GiB", request(1, 7, 1, 0xFFFFFFFF), TlsCryptoRequestCheckMessageTooLong},
  };
  for (const Case& c : cases) EXPECT_EQ(tls_crypto_request_check(c.message.data(), c.message.size()), c.expected) << c.what;
}

TEST(TlsCryptoWireCheck, ResponsesTheHostAccepts) {
  // Puts the length at 804 for a certificate response and at 84 for a signature response, where
  // the check reads it.
  const auto response = [](uint8_t type, uint8_t status, uint32_t length) {
    std::vector<uint8_t> bytes(TlsCryptoResponseSize, 0);
    bytes[0] = type;
    bytes[1] = status;
    std::memcpy(bytes.data() + (type == 0 ? 804 : 84), &length, 4);
    return bytes;
  };
  EXPECT_EQ(tls_crypto_response_check(response(0, 0, 800).data(), 808), TlsCryptoResponseCheckOk);
  EXPECT_EQ(tls_crypto_response_check(response(1, 0, 72).data(), 808), TlsCryptoResponseCheckOk);
  // 800 is the certificate limit, so 801 is refused; for a signature, 72 passes and 81 is refused.
  EXPECT_EQ(tls_crypto_response_check(response(0, 0, 801).data(), 808), TlsCryptoResponseCheckBadLength);
  EXPECT_EQ(tls_crypto_response_check(response(1, 0, 81).data(), 808), TlsCryptoResponseCheckBadLength);
  // With status 2 the length is not judged, even at 0xFFFFFFFF, while status 3 is unknown.
  EXPECT_EQ(tls_crypto_response_check(response(1, 2, 0xFFFFFFFF).data(), 808), TlsCryptoResponseCheckOk);
  EXPECT_EQ(tls_crypto_response_check(response(1, 3, 0).data(), 808), TlsCryptoResponseCheckUnknownStatus);
  EXPECT_EQ(tls_crypto_response_check(response(1, 0, 0).data(), 807), TlsCryptoResponseCheckWrongSize);
}

TEST(TlsCryptoWireLayout, FieldsSitWhereTheProtocolPutsThem) {
  TlsCryptoRequest r{};
  r.type = TlsCryptoRequestTypeSignMessage;
  r.id = 0x1234;
  r.key_id = TlsCryptoKeyIdDevice;
  r.message.bytes[0] = 0xAB;
  r.message.length = 0x01020304;
  uint8_t bytes[TlsCryptoRequestSize];
  std::memcpy(bytes, &r, sizeof bytes);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[2], 0x34);
  EXPECT_EQ(bytes[3], 0x12);
  EXPECT_EQ(bytes[4], 1);
  EXPECT_EQ(bytes[8], 0xAB);
  EXPECT_EQ(bytes[808], 0x04);
  EXPECT_EQ(bytes[811], 0x01);
  EXPECT_STREQ(tls_crypto_request_type_name(0), "GetCertificate");
  EXPECT_STREQ(tls_crypto_request_type_name(1), "SignMessage");
}

}  // namespace

/*
 * Tests the Wi-Fi wire checks for requests and responses, the helpers for texts and Ethernet
 * frames, and the byte offsets the host and device share. A request is exactly 100 bytes, with its
 * type at 0 and, for Connect only, a security mode at 99. A response is WifiResponseSize bytes,
 * judged by type, status, scan count and backend state. Each request verdict must have its own
 * text.
 */
#include "wire/wifi.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The guards let the same helper build the empty and 99-byte cases without writing past the
// buffer.
std::vector<uint8_t> request(uint8_t type, uint8_t security = WifiSecurityModeWpa2,
                             size_t size = WifiRequestSize) {
  std::vector<uint8_t> bytes(size, 0);
  if (size > 0) bytes[0] = type;
  if (size > 99) bytes[99] = security;
  return bytes;
}

struct RequestCase {
  const char* what;
  std::vector<uint8_t> message;
  WifiRequestCheck expected;
};

TEST(WifiWireCheck, RequestsTheDeviceServesPassAndEveryOtherIsRefusedWithItsReason) {
  // Init, Scan, Connect and Disconnect pass, and BackendInfo, Forget and Deinit are known but not
  // served. Types from WifiRequestTypeMax up get a different verdict.
  const RequestCase cases[] = {
      {"init", request(WifiRequestTypeInit), WifiRequestCheckOk},
      {"scan", request(WifiRequestTypeScan), WifiRequestCheckOk},
      {"connect wpa2", request(WifiRequestTypeConnect), WifiRequestCheckOk},
      {"connect unsupported", request(WifiRequestTypeConnect, WifiSecurityModeUnsupported),
       WifiRequestCheckOk},
      {"disconnect", request(WifiRequestTypeDisconnect), WifiRequestCheckOk},
      // The security byte matters to Connect only.
      {"scan with mode 200", request(WifiRequestTypeScan, 200), WifiRequestCheckOk},
      {"empty", {}, WifiRequestCheckWrongSize},
      {"99 bytes", request(WifiRequestTypeInit, 0, 99), WifiRequestCheckWrongSize},
      {"101 bytes", request(WifiRequestTypeInit, 0, 101), WifiRequestCheckWrongSize},
      {"a whole response", request(WifiRequestTypeInit, 0, WifiResponseSize),
       WifiRequestCheckWrongSize},
      {"backend info", request(WifiRequestTypeBackendInfo), WifiRequestCheckNotServed},
      {"forget", request(WifiRequestTypeForget), WifiRequestCheckNotServed},
      {"deinit", request(WifiRequestTypeDeinit), WifiRequestCheckNotServed},
      {"type 7", request(WifiRequestTypeMax), WifiRequestCheckUnknownType},
      {"type 255", request(255), WifiRequestCheckUnknownType},
      {"connect mode 8", request(WifiRequestTypeConnect, WifiSecurityModeMax),
       WifiRequestCheckUnknownSecurityMode},
      {"connect mode 255", request(WifiRequestTypeConnect, 255),
       WifiRequestCheckUnknownSecurityMode},
  };
  for (const RequestCase& c : cases) {
    EXPECT_EQ(wifi_request_check(c.message.data(), c.message.size()), c.expected) << c.what;
    // Every verdict the cases reach must map to its own text rather than the fallback.
    EXPECT_STRNE(wifi_request_check_text(wifi_request_check(c.message.data(), c.message.size())),
                 "unknown problem")
        << c.what;
  }
}

// An at of 0 means no extra byte, since byte 0 always holds the type.
std::vector<uint8_t> response(uint8_t type, uint8_t status, size_t at = 0, uint8_t value = 0) {
  std::vector<uint8_t> bytes(WifiResponseSize, 0);
  bytes[0] = type;
  bytes[1] = status;
  if (at != 0) bytes[at] = value;
  return bytes;
}

TEST(WifiWireCheck, ResponsesAreCheckedBeforeTheHostTakesThemApart) {
  // The scan count at 1012 may be at most 28. Slots of 36 bytes start at 4, and 4 + 28 × 36 is
  // 1012, so 28 slots fill the space before the count. A refused Forget is still a well-formed
  // response.
  const struct {
    const char* what;
    std::vector<uint8_t> message;
    WifiResponseCheck expected;
  } cases[] = {
      {"init ok", response(WifiRequestTypeInit, WifiStatusOk), WifiResponseCheckOk},
      {"scan with 28", response(WifiRequestTypeScan, WifiStatusOk, 1012, 28), WifiResponseCheckOk},
      {"scan with 29", response(WifiRequestTypeScan, WifiStatusOk, 1012, 29),
       WifiResponseCheckScanCount},
      {"report reconnecting", response(WifiRequestTypeBackendInfo, WifiStatusOk, 4, 2),
       WifiResponseCheckOk},
      {"report state 3", response(WifiRequestTypeBackendInfo, WifiStatusOk, 4, 3),
       WifiResponseCheckUnknownState},
      {"status 9", response(WifiRequestTypeConnect, WifiStatusMax), WifiResponseCheckUnknownStatus},
      {"refused forget", response(WifiRequestTypeForget, WifiStatusError), WifiResponseCheckOk},
      {"type 7", response(WifiRequestTypeMax, WifiStatusError), WifiResponseCheckUnknownType},
      {"short", std::vector<uint8_t>(1015, 0), WifiResponseCheckWrongSize},
      {"a request", request(WifiRequestTypeInit), WifiResponseCheckWrongSize},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wifi_response_check(c.message.data(), c.message.size()), c.expected) << c.what;
  }
}

// Known bytes, so the host and the device agree on where each field lies.
TEST(WifiWireLayout, BackendInfoCarriesLittleEndianRssiAndChannelAtTheirOffsets) {
  std::vector<uint8_t> bytes(WifiResponseSize, 0);
  bytes[0] = WifiRequestTypeBackendInfo;
  bytes[4] = WifiBackendStateConnected;
  const uint8_t bssid[6] = {0xa0, 0xb1, 0xc2, 0x00, 0x00, 0x01};
  std::memcpy(&bytes[5], bssid, 6);
  const uint8_t rssi[4] = {0xD0, 0xFF, 0xFF, 0xFF};  // -48
  // Bytes 5 to 10 hold the BSSID and byte 11 is left unset. The rssi is a signed 32-bit
  // little-endian value at 12, and the channel sits at 16.
  std::memcpy(&bytes[12], rssi, 4);
  bytes[16] = 6;
  WifiResponse response;
  std::memcpy(&response, bytes.data(), sizeof response);
  EXPECT_EQ(response.backend_info.state, WifiBackendStateConnected);
  EXPECT_EQ(std::memcmp(response.backend_info.bssid, bssid, 6), 0);
  EXPECT_EQ(response.backend_info.rssi, -48);
  EXPECT_EQ(response.backend_info.channel, 6);
}

TEST(WifiWireLayout, ScanResultSlotsFollowOneAnotherEvery36Bytes) {
  WifiResponse response{};
  std::memcpy(response.scan_results.data[1].ssid, "Workshop", 8);
  response.scan_results.data[1].security_mode = WifiSecurityModeWpa2;
  // The slot's rssi is one byte at offset 35, so 48 is stored as given.
  response.scan_results.data[1].rssi = 48;
  response.scan_results.count = 2;
  const auto* bytes = reinterpret_cast<const uint8_t*>(&response);
  // Slot 1 starts at 4 + 36 = 40, with its ssid at the start, the security mode at 34 and the rssi
  // at 35.
  EXPECT_EQ(std::memcmp(bytes + 4 + 36, "Workshop", 8), 0);
  EXPECT_EQ(bytes[4 + 36 + 34], WifiSecurityModeWpa2);
  EXPECT_EQ(bytes[4 + 36 + 35], 48);
  EXPECT_EQ(bytes[1012], 2);
}

TEST(WifiWireHelpers, TextsWithoutTheirNulStopAtTheFieldAndShortFramesHaveNoEtherType) {
  char full[WifiSsidFieldSize];
  std::memset(full, 'x', sizeof full);
  // A field with no NUL counts as its full size, 34 bytes here; otherwise the length stops at the
  // first NUL, so Attic gives 5.
  EXPECT_EQ(wifi_text_length(full, sizeof full), 34u);
  EXPECT_EQ(wifi_text_length("Attic\0zzz", 10), 5u);

  std::vector<uint8_t> arp(42, 0);
  // Bytes 12 and 13 hold the EtherType, high byte first, so 0x08, 0x06 is ARP. Thirteen bytes are
  // too short to hold it, which gives 0.
  arp[12] = 0x08;
  arp[13] = 0x06;
  EXPECT_EQ(wifi_data_ether_type(arp.data(), arp.size()), WifiDataEtherTypeArp);
  EXPECT_EQ(wifi_data_ether_type(arp.data(), 13), 0);
  EXPECT_EQ(WifiDataFrameSizeMax, 1019);
}

}  // namespace

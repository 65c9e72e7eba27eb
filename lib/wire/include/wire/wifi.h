// Channels WifiControl (1) and WifiData (2): the host's Wi-Fi client on the co-processor.
//
// WifiControl, host -> device: one WifiRequest per message, exactly 100 bytes.
//   offset 0   type           WifiRequestType (the device serves Init, Scan, Connect, Disconnect)
//   offset 1   ssid           Connect: NUL-terminated text, at most 32 characters (34 bytes)
//   offset 35  passphrase     Connect: NUL-terminated text, at most 63 characters (64 bytes)
//   offset 99  security_mode  Connect: WifiSecurityMode
//
// WifiControl, device -> host: one WifiResponse per message, exactly 1016 bytes, little-endian,
// every byte not named zero. An answer to each request (type = the request's; a request the
// device refuses, Forget and Deinit among them, is answered with WifiStatusError), and
// unsolicited state reports (type WifiRequestTypeBackendInfo).
//   offset 0     type, 1 status (WifiStatus), 2..3 zero
//   Init:        offset 4 hw_address (6 bytes, the client interface's MAC)
//   Scan:        offset 4 28 WifiScanResult slots of 36 bytes, offset 1012 count (0..28)
//   BackendInfo: offset 4 state (WifiBackendState); while Connected offset 5 bssid (6 bytes),
//                offset 12 rssi (signed 32 bits, dBm), offset 16 channel (unsigned 16 bits)
//
// WifiData, both ways: Ethernet II frames without check sequence, one frame per channel message
// from the host (so at most 1019 bytes); from the device a frame longer than 1019 bytes comes
// as consecutive channel messages with no marker, and a short frame is padded to 60 bytes.
//
// Plain C, like every wire header: the host tool includes it too.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "wire/intercom_frame.h"
#include "wire/wire_static_check.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  WifiRequestTypeInit = 0,
  WifiRequestTypeScan = 1,
  WifiRequestTypeConnect = 2,
  WifiRequestTypeDisconnect = 3,
  WifiRequestTypeBackendInfo = 4,  // only the device's unsolicited state report carries it
  WifiRequestTypeForget = 5,       // no handler on the device
  WifiRequestTypeDeinit = 6,       // no handler on the device
  WifiRequestTypeMax = 7,          // not a type
} WifiRequestType;

typedef enum {
  WifiStatusOk = 0,
  WifiStatusError = 1,
  WifiStatusTimeout = 2,
  WifiStatusAlreadyConnected = 3,
  WifiStatusAlreadyDisconnected = 4,
  WifiStatusScanNotPossible = 5,
  WifiStatusAccessPointNotFound = 6,
  WifiStatusAuthenticationFailed = 7,
  WifiStatusConfigurationFailed = 8,
  WifiStatusMax = 9,  // not a status
} WifiStatus;

typedef enum {
  WifiSecurityModeOpen = 0,
  WifiSecurityModeWpa = 1,
  WifiSecurityModeWpa2 = 2,
  WifiSecurityModeWep = 3,
  WifiSecurityModeWpaWpa2Mixed = 4,
  WifiSecurityModeWpa3 = 5,
  WifiSecurityModeWpa3Transition = 6,
  WifiSecurityModeUnsupported = 7,  // enterprise networks: seen in scans, joined as open
  WifiSecurityModeMax = 8,          // not a mode
} WifiSecurityMode;

typedef enum {
  WifiBackendStateDisconnected = 0,
  WifiBackendStateConnected = 1,
  WifiBackendStateReconnecting = 2,
  WifiBackendStateMax = 3,  // not a state
} WifiBackendState;

// Part of the shared vocabulary; no message carries it.
typedef enum {
  WifiIpManagementStatic = 0,
  WifiIpManagementDynamic = 1,
  WifiIpManagementMax = 2,
} WifiIpManagement;

enum {
  WifiRequestSize = 100,
  WifiResponseSize = 1016,
  WifiScanResultSize = 36,
  WifiScanResultsMax = 28,
  WifiSsidFieldSize = 34,
  WifiSsidLengthMax = 32,
  WifiPassphraseFieldSize = 64,
  WifiPassphraseLengthMax = 63,
  WifiMacAddressSize = 6,
};

// WifiData: the largest frame the host may send (one channel message), and the shortest frame
// the device forwards (the Ethernet minimum without check sequence).
enum {
  WifiDataFrameSizeMax = (int)IntercomFrameDataSizeMax,
  WifiDataFrameSizeMin = 60,
  WifiDataEthernetHeaderSize = 14,
  WifiDataEtherTypeOffset = 12,  // big-endian
  WifiDataEtherTypeIpv6 = 0x86DD,
  WifiDataEtherTypeIpv4 = 0x0800,
  WifiDataEtherTypeArp = 0x0806,
};

// Fields are bytes and byte arrays (not enums): the wire may carry anything.
typedef struct __attribute__((packed)) WifiCredentials {
  char ssid[WifiSsidFieldSize];
  char passphrase[WifiPassphraseFieldSize];
  uint8_t security_mode;  // WifiSecurityMode
} WifiCredentials;

typedef struct __attribute__((packed)) WifiRequest {
  uint8_t type;  // WifiRequestType
  WifiCredentials credentials;
} WifiRequest;

WIRE_STATIC_CHECK(sizeof(WifiRequest) == WifiRequestSize, "WifiRequest size");
WIRE_STATIC_CHECK(offsetof(WifiRequest, type) == 0, "WifiRequest.type");
WIRE_STATIC_CHECK(offsetof(WifiRequest, credentials.ssid) == 1, "WifiRequest.ssid");
WIRE_STATIC_CHECK(offsetof(WifiRequest, credentials.passphrase) == 35, "WifiRequest.passphrase");
WIRE_STATIC_CHECK(offsetof(WifiRequest, credentials.security_mode) == 99,
                  "WifiRequest.security_mode");

typedef struct __attribute__((packed)) WifiScanResult {
  uint8_t ssid[WifiSsidFieldSize];  // the network's SSID bytes, zero-padded
  uint8_t security_mode;            // WifiSecurityMode
  uint8_t rssi;                     // magnitude as the network processor gives it: 48 for -48 dBm
} WifiScanResult;

WIRE_STATIC_CHECK(sizeof(WifiScanResult) == WifiScanResultSize, "WifiScanResult size");
WIRE_STATIC_CHECK(offsetof(WifiScanResult, security_mode) == 34, "WifiScanResult.security_mode");
WIRE_STATIC_CHECK(offsetof(WifiScanResult, rssi) == 35, "WifiScanResult.rssi");

typedef struct __attribute__((packed)) WifiResponse {
  uint8_t type;    // WifiRequestType
  uint8_t status;  // WifiStatus
  uint8_t reserved[2];
  union __attribute__((packed)) {
    uint8_t hw_address[WifiMacAddressSize];
    struct __attribute__((packed)) {
      WifiScanResult data[WifiScanResultsMax];
      uint8_t count;
    } scan_results;
    struct __attribute__((packed)) {
      uint8_t state;  // WifiBackendState
      uint8_t bssid[WifiMacAddressSize];
      uint8_t reserved;
      int32_t rssi;
      uint16_t channel;
    } backend_info;
    uint8_t body[WifiResponseSize - 4];
  };
} WifiResponse;

WIRE_STATIC_CHECK(sizeof(WifiResponse) == WifiResponseSize, "WifiResponse size");
WIRE_STATIC_CHECK(offsetof(WifiResponse, type) == 0, "WifiResponse.type");
WIRE_STATIC_CHECK(offsetof(WifiResponse, status) == 1, "WifiResponse.status");
WIRE_STATIC_CHECK(offsetof(WifiResponse, hw_address) == 4, "WifiResponse.hw_address");
WIRE_STATIC_CHECK(offsetof(WifiResponse, scan_results.data) == 4, "WifiResponse.scan_results.data");
WIRE_STATIC_CHECK(offsetof(WifiResponse, scan_results.count) == 1012,
                  "WifiResponse.scan_results.count");
WIRE_STATIC_CHECK(offsetof(WifiResponse, backend_info.state) == 4, "WifiResponse.backend_info.state");
WIRE_STATIC_CHECK(offsetof(WifiResponse, backend_info.bssid) == 5, "WifiResponse.backend_info.bssid");
WIRE_STATIC_CHECK(offsetof(WifiResponse, backend_info.rssi) == 12, "WifiResponse.backend_info.rssi");
WIRE_STATIC_CHECK(offsetof(WifiResponse, backend_info.channel) == 16,
                  "WifiResponse.backend_info.channel");
WIRE_STATIC_CHECK((int)WifiResponseSize <= (int)IntercomFrameDataSizeMax, "a response fits one frame");

// --- Checks ---------------------------------------------------------------------------------------

// What is wrong with a request the device received, if anything.
typedef enum {
  WifiRequestCheckOk = 0,
  WifiRequestCheckWrongSize = 1,            // not exactly 100 bytes
  WifiRequestCheckUnknownType = 2,          // 7 and above
  WifiRequestCheckNotServed = 3,            // BackendInfo, Forget, Deinit
  WifiRequestCheckUnknownSecurityMode = 4,  // Connect with a mode of 8 and above
} WifiRequestCheck;

// Checks a received request of `size` bytes (`data` may be null only when `size` is 0). Texts
// that lack their NUL are not refused: readers bound them by their fields.
static inline WifiRequestCheck wifi_request_check(const uint8_t* data, size_t size) {
  if (size != WifiRequestSize) return WifiRequestCheckWrongSize;
  const uint8_t type = data[offsetof(WifiRequest, type)];
  if (type >= WifiRequestTypeMax) return WifiRequestCheckUnknownType;
  if (type > WifiRequestTypeDisconnect) return WifiRequestCheckNotServed;
  if (type == WifiRequestTypeConnect &&
      data[offsetof(WifiRequest, credentials.security_mode)] >= WifiSecurityModeMax) {
    return WifiRequestCheckUnknownSecurityMode;
  }
  return WifiRequestCheckOk;
}

static inline const char* wifi_request_check_text(WifiRequestCheck check) {
  switch (check) {
    case WifiRequestCheckOk:
      return "ok";
    case WifiRequestCheckWrongSize:
      return "size is not 100 bytes";
    case WifiRequestCheckUnknownType:
      return "unknown request type";
    case WifiRequestCheckNotServed:
      return "request type not served";
    case WifiRequestCheckUnknownSecurityMode:
      return "unknown security mode";
  }
  return "unknown problem";
}

// What is wrong with a response the host received, if anything.
typedef enum {
  WifiResponseCheckOk = 0,
  WifiResponseCheckWrongSize = 1,     // not exactly 1016 bytes
  WifiResponseCheckUnknownType = 2,   // 7 and above
  WifiResponseCheckUnknownStatus = 3,
  WifiResponseCheckScanCount = 4,     // a scan answer with more than 28 results
  WifiResponseCheckUnknownState = 5,  // a state report with a state of 3 and above
} WifiResponseCheck;

static inline WifiResponseCheck wifi_response_check(const uint8_t* data, size_t size) {
  if (size != WifiResponseSize) return WifiResponseCheckWrongSize;
  const uint8_t type = data[offsetof(WifiResponse, type)];
  if (type >= WifiRequestTypeMax) return WifiResponseCheckUnknownType;
  if (data[offsetof(WifiResponse, status)] >= WifiStatusMax) return WifiResponseCheckUnknownStatus;
  if (type == WifiRequestTypeScan &&
      data[offsetof(WifiResponse, scan_results.count)] > WifiScanResultsMax) {
    return WifiResponseCheckScanCount;
  }
  if (type == WifiRequestTypeBackendInfo &&
      data[offsetof(WifiResponse, backend_info.state)] >= WifiBackendStateMax) {
    return WifiResponseCheckUnknownState;
  }
  return WifiResponseCheckOk;
}

static inline const char* wifi_response_check_text(WifiResponseCheck check) {
  switch (check) {
    case WifiResponseCheckOk:
      return "ok";
    case WifiResponseCheckWrongSize:
      return "size is not 1016 bytes";
    case WifiResponseCheckUnknownType:
      return "unknown response type";
    case WifiResponseCheckUnknownStatus:
      return "unknown status";
    case WifiResponseCheckScanCount:
      return "more than 28 scan results";
    case WifiResponseCheckUnknownState:
      return "unknown backend state";
  }
  return "unknown problem";
}

// The length of a text field that may lack its NUL: never past `capacity`.
static inline size_t wifi_text_length(const char* text, size_t capacity) {
  const void* end = memchr(text, 0, capacity);
  return end != NULL ? (size_t)((const char*)end - text) : capacity;
}

// The EtherType of an Ethernet frame of `size` bytes; 0 for a frame too short to carry one.
static inline uint16_t wifi_data_ether_type(const uint8_t* frame, size_t size) {
  if (size < WifiDataEthernetHeaderSize) return 0;
  return (uint16_t)((frame[WifiDataEtherTypeOffset] << 8) | frame[WifiDataEtherTypeOffset + 1]);
}

// Names for logs and tables.
static inline const char* wifi_status_text(uint8_t status) {
  static const char* const kTexts[WifiStatusMax] = {
      "ok", "error", "timeout", "already connected", "already disconnected",
      "scan not possible", "access point not found", "authentication failed",
      "configuration failed"};
  return status < WifiStatusMax ? kTexts[status] : "unknown status";
}

static inline const char* wifi_security_mode_text(uint8_t mode) {
  static const char* const kTexts[WifiSecurityModeMax] = {
      "open", "wpa", "wpa2", "wep", "wpa-wpa2", "wpa3", "wpa3-transition", "unsupported"};
  return mode < WifiSecurityModeMax ? kTexts[mode] : "unknown";
}

static inline const char* wifi_backend_state_text(uint8_t state) {
  static const char* const kTexts[WifiBackendStateMax] = {"disconnected", "connected",
                                                          "reconnecting"};
  return state < WifiBackendStateMax ? kTexts[state] : "unknown";
}

#ifdef __cplusplus
}
#endif

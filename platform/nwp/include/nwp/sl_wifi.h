// The network processor's Wi-Fi client, as the firmware calls it.
//
// Every call may be made from any firmware thread (not from an interrupt); the driver serialises
// its requests to the network processor, and each takes virtual time. Calls other than
// sl_net_init fail with SL_STATUS_NOT_INITIALIZED until sl_net_init has succeeded.
//
// Callbacks registered with sli_wifi_set_callback run on the driver's thread ("NwpDriver"),
// one at a time, and must not block for long: the driver handles nothing else meanwhile.
#pragma once

#include <stdint.h>

#include "nwp/sl_status.h"

#ifdef __cplusplus
extern "C" {
#endif

// Interfaces are bit sets: a role and a band.
typedef uint32_t sl_wifi_interface_t;
#define SL_WIFI_CLIENT_INTERFACE ((sl_wifi_interface_t)(1u << 0))
#define SL_WIFI_2_4GHZ_INTERFACE ((sl_wifi_interface_t)(1u << 3))
#define SL_WIFI_CLIENT_2_4GHZ_INTERFACE (SL_WIFI_CLIENT_INTERFACE | SL_WIFI_2_4GHZ_INTERFACE)

// Security of a network; the four enterprise kinds cannot be joined with a passphrase.
typedef enum {
  SL_WIFI_OPEN = 0,
  SL_WIFI_WPA = 1,
  SL_WIFI_WPA2 = 2,
  SL_WIFI_WEP = 3,
  SL_WIFI_WPA_ENTERPRISE = 4,
  SL_WIFI_WPA2_ENTERPRISE = 5,
  SL_WIFI_WPA_WPA2_MIXED = 6,
  SL_WIFI_WPA3 = 7,
  SL_WIFI_WPA3_TRANSITION = 8,
  SL_WIFI_WPA3_ENTERPRISE = 9,
  SL_WIFI_WPA3_TRANSITION_ENTERPRISE = 10,
} sl_wifi_security_t;

typedef struct {
  uint8_t octet[6];
} sl_mac_address_t;

typedef struct {
  uint8_t value[32];
  uint8_t length;
} sl_wifi_ssid_t;

// --- Start-up -----------------------------------------------------------------------------------

enum { SL_WIFI_BAND_2_4GHZ = 0 };
enum { SL_WIFI_REGION_WORLD_DOMAIN = 0 };
enum { SL_SI91X_CLIENT_MODE = 0 };
enum { SL_SI91X_WLAN_BLE_MODE = 13 };

// What the network processor boots with (fixed at build time by the firmware).
typedef struct {
  uint32_t boot_option;
  const sl_mac_address_t* mac_address;  // null: the network processor's own
  uint8_t band;
  uint8_t region_code;
  uint8_t oper_mode;
  uint8_t coex_mode;
  uint32_t feature_bit_map;
  uint32_t tcp_ip_feature_bit_map;
  uint32_t custom_feature_bit_map;
  uint32_t ext_custom_feature_bit_map;
  uint32_t bt_feature_bit_map;
  uint32_t ext_tcp_ip_feature_bit_map;
  uint32_t ble_feature_bit_map;
  uint32_t ble_ext_feature_bit_map;
  uint32_t config_feature_bit_map;
  uint8_t tx_ratio_in_buffer_pool;
  uint8_t rx_ratio_in_buffer_pool;
  uint8_t global_ratio_in_buffer_pool;
  uint8_t efuse_data_type;
  uint8_t nwp_fw_image_number;
} sl_wifi_device_configuration_t;

// Boots the network processor's Wi-Fi client (sl_net_init's default client hook calls it).
sl_status_t sl_wifi_init(const sl_wifi_device_configuration_t* configuration);
sl_status_t sl_wifi_deinit(void);

// How the network processor rejoins a lost network on its own: up to `max_retry_attempts`
// attempts (0xFFFFFFFF: without limit) every `scan_interval` seconds, after
// `beacon_missed_count` missed beacons; `first_time_retry_enable` also retries a first join.
typedef struct {
  uint32_t max_retry_attempts;
  uint32_t scan_interval;
  uint32_t beacon_missed_count;
  uint32_t first_time_retry_enable;
} sl_wifi_advanced_client_configuration_t;

sl_status_t sl_wifi_set_advanced_client_configuration(
    sl_wifi_interface_t interface, const sl_wifi_advanced_client_configuration_t* configuration);

// --- Events ---------------------------------------------------------------------------------

typedef enum {
  SL_WIFI_SCAN_RESULT_EVENTS = 0,
  SL_WIFI_STATS_RESPONSE_EVENTS = 1,
  SL_WIFI_EVENT_GROUP_COUNT = 2,
} sl_wifi_event_group_t;

typedef uint32_t sl_wifi_event_t;
// Set in an event whose request failed; the event's data then starts with the failure status.
#define SL_WIFI_EVENT_FAIL_INDICATION ((sl_wifi_event_t)(1u << 31))
#define SL_WIFI_SCAN_RESULT_EVENT ((sl_wifi_event_t)0x0001)
#define SL_WIFI_STATS_MODULE_STATE_EVENT ((sl_wifi_event_t)0x0102)

// Module-state report: `state_code`'s high nibble is its class (0x80 associated, 0x90
// unassociated with `reason_code` & 0x7F telling why; other classes are progress reports,
// 0x10 a rejoin attempt starting), `reason_code` the reason.
typedef struct {
  uint32_t timestamp;  // ms since the network processor booted
  uint8_t state_code;
  uint8_t reason_code;
  uint8_t channel;
  uint8_t rssi;  // magnitude: 48 for -48 dBm
  uint8_t bssid[6];
} sl_wifi_module_state_stats_t;

// Module-state classes and reasons the network processor reports.
#define SL_WIFI_MODULE_STATE_REJOIN_SCAN 0x10u
#define SL_WIFI_MODULE_STATE_ASSOCIATED 0x80u
#define SL_WIFI_MODULE_STATE_UNASSOCIATED 0x90u
#define SL_WIFI_REASON_NO_RESPONSE 1u  // beacons lost
#define SL_WIFI_REASON_AUTHENTICATION 2u  // the network refused our credentials
#define SL_WIFI_REASON_AP_NOT_FOUND 3u
#define SL_WIFI_REASON_USER_DEASSOCIATION 6u
#define SL_WIFI_REASON_DEAUTHENTICATED 16u  // the network sent us away

// `data` is valid during the call only; `data_length` bytes.
typedef sl_status_t (*sl_wifi_callback_function_t)(sl_wifi_event_t event, void* data,
                                                   uint32_t data_length, void* arg);

// Registers the callback of an event group (replacing any earlier one); null removes it.
sl_status_t sli_wifi_set_callback(sl_wifi_event_group_t group, sl_wifi_callback_function_t function,
                                  void* arg);

// --- Identity ---------------------------------------------------------------------------------

sl_status_t sl_wifi_get_mac_address(sl_wifi_interface_t interface, sl_mac_address_t* mac);

typedef struct {
  uint8_t chip_id;
  uint8_t rom_id;
  uint8_t major;
  uint8_t minor;
  uint8_t security_version;
  uint8_t patch_num;
  uint8_t customer_id;
  uint16_t build_num;
} sl_wifi_firmware_version_t;

sl_status_t sl_wifi_get_firmware_version(sl_wifi_firmware_version_t* version);

// --- Joining ----------------------------------------------------------------------------------

typedef struct {
  uint16_t channel;  // 0: any
  uint8_t band;
  uint8_t bandwidth;
} sl_wifi_channel_t;

typedef struct {
  sl_wifi_ssid_t ssid;
  sl_wifi_channel_t channel;
  sl_mac_address_t bssid;  // all zero: any
  uint8_t bss_type;        // 0: infrastructure
  sl_wifi_security_t security;
  uint8_t encryption;  // 0: the default for the security
  uint32_t client_options;
  uint32_t credential_id;  // the passphrase stored with sl_net_set_credential
} sl_wifi_client_configuration_t;

// Joins the network; 0 once associated. Fails with SL_STATUS_NWP_AP_NOT_FOUND,
// SL_STATUS_NWP_AUTHENTICATION_FAILED, SL_STATUS_NWP_SECURITY_MISMATCH, SL_STATUS_NOT_FOUND (no
// credential under `credential_id` for a secured network) or SL_STATUS_TIMEOUT after
// `timeout_ms`.
sl_status_t sl_wifi_connect(sl_wifi_interface_t interface,
                            const sl_wifi_client_configuration_t* configuration,
                            uint32_t timeout_ms);
// Leaves the network; 0 also when none was joined.
sl_status_t sl_wifi_disconnect(sl_wifi_interface_t interface);

typedef struct {
  sl_mac_address_t bssid;
  uint16_t channel;
} sl_wifi_interface_info_t;

// The joined network; SL_STATUS_NWP_NOT_CONNECTED without one.
sl_status_t sl_wifi_get_interface_info(sl_wifi_interface_t interface, sl_wifi_interface_info_t* info);
// Signal strength of the joined network in dBm (negative); SL_STATUS_NWP_NOT_CONNECTED without one.
sl_status_t sl_wifi_get_signal_strength(sl_wifi_interface_t interface, int32_t* rssi);

// --- Scanning ---------------------------------------------------------------------------------

typedef enum {
  SL_WIFI_SCAN_TYPE_ACTIVE = 0,
  SL_WIFI_SCAN_TYPE_EXTENDED = 1,
} sl_wifi_scan_type_t;

typedef struct {
  sl_wifi_scan_type_t type;
  uint32_t flags;
  uint32_t periodic_scan_interval;
  uint16_t channel_bitmap_2g4;  // bit n-1: channel n
  uint32_t channel_bitmap_5g[8];
  uint8_t lp_mode;
} sl_wifi_scan_configuration_t;

// Starts a scan. SL_STATUS_IN_PROGRESS: accepted; the results are stored in the driver and a
// SL_WIFI_SCAN_RESULT_EVENT follows (with SL_WIFI_EVENT_FAIL_INDICATION and the status as
// data when the scan failed). SL_STATUS_NWP_SCAN_NOT_POSSIBLE while joining or scanning.
// `optional_ssid` null: every network.
sl_status_t sl_wifi_start_scan(sl_wifi_interface_t interface, const sl_wifi_ssid_t* optional_ssid,
                               const sl_wifi_scan_configuration_t* configuration);

typedef struct {
  uint8_t rf_channel;
  uint8_t security_mode;  // sl_wifi_security_t
  uint8_t rssi;           // magnitude: 48 for -48 dBm
  uint8_t network_type;   // 1: infrastructure
  uint8_t ssid[34];       // NUL-padded
  uint8_t bssid[6];
} sl_wifi_extended_scan_result_t;

typedef struct {
  sl_wifi_extended_scan_result_t* scan_results;
  uint16_t array_length;
  uint16_t* result_count;
} sl_wifi_extended_scan_result_parameters_t;

// Copies up to `array_length` results of the last scan, in the order the network processor
// gave them, and sets `*result_count`.
sl_status_t sl_wifi_get_stored_scan_results(sl_wifi_interface_t interface,
                                            sl_wifi_extended_scan_result_parameters_t* parameters);
// Forgets the stored results.
void sli_wifi_flush_scan_results_database(void);

// --- Ethernet frames --------------------------------------------------------------------------

// Hands one Ethernet frame (without check sequence, 14..1514 bytes) to the network processor;
// 0 when accepted. SL_STATUS_NWP_NOT_CONNECTED without an association, SL_STATUS_INVALID_PARAMETER
// for a bad length. Does not wait for other requests in progress.
sl_status_t sl_wifi_send_raw_data_frame(sl_wifi_interface_t interface, const void* data,
                                        uint16_t data_length);

#ifdef __cplusplus
}
#endif

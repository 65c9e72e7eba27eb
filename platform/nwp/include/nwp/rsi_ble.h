// The network processor's Bluetooth LE peripheral: GAP, the GATT server's database, SMP pairing
// and address privacy, as the firmware calls them.
//
// Same calling rules as sl_wifi.h: any firmware thread, never an interrupt; the driver
// serialises its requests and each takes virtual time. Results are 0 on success, otherwise a
// driver status (sl_status.h) or one of the network processor's Bluetooth statuses below,
// returned as int32_t. The network processor must have been started (sl_net_init) first.
// Events arrive through the callbacks registered per group (rsi_ble_events.h) on the driver's
// thread. Addresses are 6 bytes, least significant byte first.
#pragma once

#include <stdint.h>

#include "nwp/rsi_ble_events.h"
#include "nwp/rsi_bt.h"

#ifdef __cplusplus
extern "C" {
#endif

// The network processor's Bluetooth statuses.
#define RSI_ERROR_BLE_ATT_CMD_IN_PROGRESS (-39)  // an indication still waits for its confirmation
#define RSI_BLE_ERROR_PHY_REQUEST_REFUSED 0x4E0C  // the link is busy: ask again later
#define RSI_BLE_ERROR_NOT_CONNECTED 0x4E02        // no connection with that address
#define RSI_BLE_ERROR_INVALID_HANDLE 0x4A01       // no such attribute, or it is taken
#define RSI_BLE_ERROR_LIST_FULL 0x4E07            // accept or resolving list full

// --- UUIDs --------------------------------------------------------------------------------------

// A 128-bit UUID written as 6E400001-B5A3-F393-E0A9-E50E24DCCA9E, bytes b0..b15 in written
// order: data1 = b0..b3 as a number, data2 = b4 b5, data3 = b6 b7, and data4 = b9 b8 b11 b10
// b15 b14 b13 b12.
typedef struct {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
} uuid128_t;

typedef struct {
  uint8_t size;  // 2 (val16) or 16 (val128)
  uint8_t reserved[3];
  union {
    uint16_t val16;
    uuid128_t val128;
  } val;
} uuid_t;

#ifdef __cplusplus
static_assert(sizeof(uuid128_t) == 16);
static_assert(sizeof(uuid_t) == 20);
#endif

// --- GAP ----------------------------------------------------------------------------------------

// The GAP Device Name characteristic's value (1..64 bytes, zero-terminated `name`).
int32_t rsi_bt_set_local_name(const uint8_t* name);
// The random address the controller advertises with when own address type 1 (or 3 without an
// IRK) is chosen.
int32_t rsi_ble_set_random_address_with_value(const uint8_t* random_addr);
// Advertising data: 0..31 bytes of advertising structures, sent as they are.
int32_t rsi_ble_set_advertise_data(const uint8_t* data, uint16_t data_len);

// Advertising parameters.
typedef struct {
  uint8_t status;    // 1: enable
  uint8_t adv_type;  // 0x80: connectable undirected
  uint8_t filter_type;  // 0: anyone; 3: scan and connection requests from the accept list only
  uint8_t own_addr_type;  // 0 public, 1 random, 2 RPA or public, 3 RPA or random
  uint8_t direct_addr_type;
  uint8_t direct_addr[RSI_DEV_ADDR_LEN];  // the peer whose resolving-list entry gives our RPA
  uint8_t adv_channel_map;  // bits 0..2: channels 37, 38, 39
  uint16_t adv_int_min;  // units of 0.625 ms, 0x20..0x4000
  uint16_t adv_int_max;
} rsi_ble_req_adv_t;
#ifdef __cplusplus
static_assert(sizeof(rsi_ble_req_adv_t) == 16);
#endif

int32_t rsi_ble_start_advertising_with_values(const rsi_ble_req_adv_t* params);
int32_t rsi_ble_stop_advertising(void);
int32_t rsi_ble_clear_acceptlist(void);
int32_t rsi_ble_addto_acceptlist(const uint8_t* dev_address, uint8_t dev_addr_type);
// Ends the connection; the disconnection event follows.
int32_t rsi_ble_disconnect(const uint8_t* remote_dev_address);

// Connection tuning, answered later by the data-length and PHY-update events.
int32_t rsi_ble_set_data_len(const uint8_t* remote_dev_address, uint16_t tx_octets, uint16_t tx_time);
// PHY bit sets: bit 0 1M, bit 1 2M, bit 2 coded. RSI_BLE_ERROR_PHY_REQUEST_REFUSED while the
// link cannot take the request.
int32_t rsi_ble_setphy(const int8_t* remote_dev_address, uint8_t tx_phy, uint8_t rx_phy, uint16_t coded_phy);

// --- GATT server database -----------------------------------------------------------------------

typedef struct {
  void* serv_handler;     // pass to rsi_ble_add_attribute
  uint16_t start_handle;  // the service declaration's handle; its attributes follow it
} rsi_ble_resp_add_serv_t;

int32_t rsi_ble_add_service(uuid_t service_uuid, rsi_ble_resp_add_serv_t* response);

#define RSI_BLE_MAX_ATT_VALUE 240  // bytes of an attribute's initial value
// Attribute properties.
#define RSI_BLE_ATT_PROPERTY_READ 0x02
#define RSI_BLE_ATT_PROPERTY_WRITE_NO_RESPONSE 0x04
#define RSI_BLE_ATT_PROPERTY_WRITE 0x08
#define RSI_BLE_ATT_PROPERTY_NOTIFY 0x10
#define RSI_BLE_ATT_PROPERTY_INDICATE 0x20
// Configuration bitmap: 0x10 = the firmware answers writes itself (write event, then
// rsi_ble_gatt_write_response).
#define RSI_BLE_ATT_CONFIG_FIRMWARE_RESPONDS 0x10

// One attribute at `handle` (after the service's start handle, not yet used). For a
// characteristic declaration (type 0x2803) `data` is the properties, a zero byte, the value
// handle (2 bytes) and the characteristic's UUID (2 bytes, or the 16 bytes of a uuid128_t).
typedef struct {
  void* serv_handler;
  uint16_t handle;
  uuid_t att_uuid;
  uint8_t property;
  uint8_t config_bitmap;
  uint16_t data_len;  // at most RSI_BLE_MAX_ATT_VALUE
  uint8_t data[RSI_BLE_MAX_ATT_VALUE];
} rsi_ble_req_add_att_t;

int32_t rsi_ble_add_attribute(const rsi_ble_req_add_att_t* attribute);

// An attribute of the local database as it stands (declarations in their standard form:
// properties, value handle, UUID).
typedef struct {
  uint16_t handle;
  uint16_t data_len;
  uint8_t data[RSI_BLE_MAX_WRITE_VALUE];
} rsi_ble_resp_local_att_value_t;

int32_t rsi_ble_get_local_att_value(uint16_t handle, rsi_ble_resp_local_att_value_t* value);
// Sets a value (at most RSI_BLE_MAX_WRITE_VALUE bytes); a connected phone that enabled
// notifications on it receives it as a notification.
int32_t rsi_ble_set_local_att_value(uint16_t handle, uint16_t data_len, const uint8_t* data);
int32_t rsi_ble_notify_value(const uint8_t* dev_addr, uint16_t handle, uint16_t data_len, const uint8_t* data);
// One indication at a time: RSI_ERROR_BLE_ATT_CMD_IN_PROGRESS until the phone confirmed the
// last one (the indication-confirmation event).
int32_t rsi_ble_indicate_value(const uint8_t* dev_addr, uint16_t handle, uint16_t data_len, const uint8_t* data);
// Answers the phone's pending write request (type 0: write response).
int32_t rsi_ble_gatt_write_response(const uint8_t* dev_addr, uint8_t type);
// Confirms an indication the phone sent us.
int32_t rsi_ble_indicate_confirm(const uint8_t* dev_addr);
// Buffer mode for notifications and writes without response (mode 1: `buf_cnt` buffers each).
int32_t rsi_ble_set_wo_resp_notify_buf_info(const uint8_t* dev_addr, uint8_t buf_mode, uint8_t buf_cnt);

// --- SMP and privacy -------------------------------------------------------------------------------

// IO capabilities.
#define RSI_BLE_IO_NO_INPUT_NO_OUTPUT 3

// Answers the phone's pairing request (the SMP response event).
int32_t rsi_ble_smp_pair_response(const uint8_t* remote_dev_address, uint8_t io_capability, uint8_t mitm_req);
// Answers an LTK request: `reply_type` bit 0 positive (else negative, `ltk` ignored), bit 7 Secure
// Connections.
int32_t rsi_ble_ltk_req_reply(const uint8_t* remote_dev_address, uint8_t reply_type, const uint8_t* localltk);
// This device's identity resolving key (16 bytes): what its private addresses are made from.
int32_t rsi_ble_set_local_irk_value(const uint8_t* l_irk);

// Resolving list processes.
#define RSI_BLE_RESOLVING_LIST_ADD 1
#define RSI_BLE_RESOLVING_LIST_REMOVE 2
#define RSI_BLE_RESOLVING_LIST_CLEAR 3
int32_t rsi_ble_resolvlist(uint8_t process_type, uint8_t remote_dev_addr_type, const uint8_t* remote_dev_address,
                           const uint8_t* peer_irk, const uint8_t* local_irk);
int32_t rsi_ble_get_resolving_list_size(uint8_t* resolvlist_size);
// Address resolution on or off; `tout` is the private address's lifetime in seconds.
int32_t rsi_ble_set_addr_resolution_enable(uint8_t enable, uint16_t tout);
// 0 network privacy, 1 device privacy.
int32_t rsi_ble_set_privacy_mode(uint8_t remote_dev_addr_type, const uint8_t* remote_dev_address,
                                 uint8_t privacy_mode);

// --- Callbacks ----------------------------------------------------------------------------------------
// Each call replaces the group's earlier registrations; a null callback leaves that event
// unreported.

void rsi_ble_gap_register_callbacks(rsi_ble_on_adv_report_event_t ble_on_adv_report_event,
                                    rsi_ble_on_disconnect_t ble_on_disconnect_event,
                                    rsi_ble_on_phy_update_complete_t ble_on_phy_update_complete_event,
                                    rsi_ble_on_data_length_update_t ble_on_data_length_update_event,
                                    rsi_ble_on_enhance_connect_t ble_on_enhance_conn_status_event,
                                    rsi_ble_on_directed_adv_report_event_t ble_on_directed_adv_report_event,
                                    rsi_ble_on_conn_update_complete_t ble_on_conn_update_complete_event,
                                    rsi_ble_on_remote_conn_params_request_t ble_on_remote_conn_params_request_event);

void rsi_ble_gap_extended_register_callbacks(rsi_ble_on_remote_features_t ble_on_remote_features_event,
                                             rsi_ble_on_le_more_data_req_t ble_on_le_more_data_req_event);

void rsi_ble_smp_register_callbacks(rsi_bt_on_smp_request_t bt_on_smp_request_event,
                                    rsi_bt_on_smp_response_t bt_on_smp_pairing_response_event,
                                    rsi_bt_on_smp_passkey_t bt_on_smp_passkey_event,
                                    rsi_bt_on_smp_failed_t bt_on_smp_failed_event,
                                    rsi_bt_on_encrypt_started_t bt_on_encrypt_started_event,
                                    rsi_bt_on_le_ltk_req_event_t bt_on_le_ltk_req_event,
                                    rsi_bt_on_le_security_keys_t bt_on_le_security_keys_event,
                                    rsi_bt_on_smp_response_t bt_on_smp_response_event,
                                    rsi_bt_on_sc_method_t bt_on_sc_method_event);

void rsi_ble_gatt_register_callbacks(rsi_ble_on_gatt_services_t ble_on_char_services_resp_event,
                                     rsi_ble_on_gatt_services_t ble_on_descriptors_resp_event,
                                     rsi_ble_on_gatt_write_event_t ble_on_gatt_write_event,
                                     rsi_ble_on_gatt_prepare_write_event_t ble_on_gatt_prepare_write_event,
                                     rsi_ble_on_execute_write_event_t ble_on_execute_write_event,
                                     rsi_ble_on_mtu_event_t ble_on_mtu_event,
                                     rsi_ble_on_gatt_error_resp_t ble_on_gatt_error_resp_event,
                                     rsi_ble_on_event_indication_confirmation_t ble_on_indication_confirmation);

#ifdef __cplusplus
}
#endif

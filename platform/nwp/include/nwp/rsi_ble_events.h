// The network processor's Bluetooth LE events: their records and the callbacks that receive them.
//
// Every callback runs on the driver's thread ("NwpDriver") with a record that lives only for the
// call: copy what you need and return; the driver handles nothing else meanwhile. Addresses are
// 6 bytes, least significant byte first, as on the air. Layouts are fixed (checked below): the
// bond storage keeps two of these records in non-volatile memory exactly as laid out.
#pragma once

#include <stdint.h>

#include "nwp/rsi_bt.h"

#ifdef __cplusplus
extern "C" {
#endif

// Largest attribute value a phone writes in one request.
#define RSI_BLE_MAX_WRITE_VALUE 512

// --- GAP ----------------------------------------------------------------------------------------

typedef struct {
  uint8_t dev_addr_type;
  uint8_t dev_addr[RSI_DEV_ADDR_LEN];
  uint8_t adv_data_len;
  uint8_t adv_data[31];
  int8_t rssi;
  uint8_t report_type;
  uint8_t reserved[2];
} rsi_ble_event_adv_report_t;

// The status passed with it is the disconnection reason (0x13: the phone ended the link,
// 0x16: we did, 0x08: supervision time-out).
typedef struct {
  uint8_t dev_addr[RSI_DEV_ADDR_LEN];
  uint8_t dev_type;
  uint8_t reserved;
} rsi_ble_event_disconnect_t;

// PHY values: 1 = 1M, 2 = 2M, 3 = coded.
typedef struct {
  uint8_t dev_addr[RSI_DEV_ADDR_LEN];
  uint8_t TxPhy;
  uint8_t RxPhy;
} rsi_ble_event_phy_update_t;

typedef struct {
  uint8_t remote_dev_address[RSI_DEV_ADDR_LEN];
  uint16_t MaxTxOctets;
  uint16_t MaxTxTime;  // µs
  uint16_t MaxRxOctets;
  uint16_t MaxRxTime;
} rsi_ble_event_data_length_update_t;

// `dev_addr` is the address the phone connected with (a resolvable private address when it uses
// one); `peer_resolvlist_addr` is then its identity as the resolving list resolved it, else zero.
typedef struct {
  uint8_t dev_addr_type;
  uint8_t dev_addr[RSI_DEV_ADDR_LEN];
  uint8_t local_resolvlist_addr[RSI_DEV_ADDR_LEN];
  uint8_t peer_resolvlist_addr[RSI_DEV_ADDR_LEN];
  uint8_t role;  // 1: we are the peripheral
  uint16_t conn_interval;  // units of 1.25 ms
  uint16_t conn_latency;
  uint16_t supervision_timeout;  // units of 10 ms
  uint8_t master_clock_accuracy;
  uint8_t status;  // 0: connected
} rsi_ble_event_enhance_conn_status_t;

typedef struct {
  uint8_t dev_addr_type;
  uint8_t dev_addr[RSI_DEV_ADDR_LEN];
  uint8_t directed_addr_type;
  uint8_t directed_addr[RSI_DEV_ADDR_LEN];
  int8_t rssi;
  uint8_t reserved;
} rsi_ble_event_directedadv_report_t;

typedef struct {
  uint8_t dev_addr[RSI_DEV_ADDR_LEN];
  uint16_t conn_interval;
  uint16_t conn_latency;
  uint16_t timeout;
} rsi_ble_event_conn_update_t;

typedef struct {
  uint8_t dev_addr[RSI_DEV_ADDR_LEN];
  uint16_t conn_interval_min;
  uint16_t conn_interval_max;
  uint16_t conn_latency;
  uint16_t timeout;
} rsi_ble_event_remote_conn_param_req_t;

// LE feature bits of the phone, bit n in byte n / 8 (bit 5: data length extension, bit 8: 2M).
typedef struct {
  uint8_t remote_dev_addr[RSI_DEV_ADDR_LEN];
  uint8_t remote_features[8];
} rsi_ble_event_remote_features_t;

typedef struct {
  uint8_t remote_dev_bd_addr[RSI_DEV_ADDR_LEN];
  uint8_t avilable_buf_count;
  uint8_t reserved;
} rsi_ble_event_le_dev_buf_ind_t;

// --- SMP ----------------------------------------------------------------------------------------

// A central's security request (central role only: never raised for this peripheral).
typedef struct {
  uint8_t dev_addr[RSI_DEV_ADDR_LEN];
  uint8_t auth_req;
  uint8_t reserved;
} rsi_bt_event_smp_req_t;

// The phone asked to pair: its Pairing Request parameters. Answer with rsi_ble_smp_pair_response.
typedef struct {
  uint8_t dev_addr[RSI_DEV_ADDR_LEN];
  uint8_t io_cap;
  uint8_t oob;
  uint8_t auth_req;
  uint8_t max_key_size;
  uint8_t ini_key_distribution;
  uint8_t resp_key_distribution;
} rsi_bt_event_smp_resp_t;

typedef struct {
  uint8_t dev_addr[RSI_DEV_ADDR_LEN];
  uint8_t reserved[2];
} rsi_bt_event_smp_passkey_t;

// The status passed with it is the SMP failure reason.
typedef struct {
  uint8_t dev_addr[RSI_DEV_ADDR_LEN];
  uint8_t reserved[2];
} rsi_bt_event_smp_failed_t;

// The link is encrypted: with a new pairing's key, or with the key answered to an LTK request.
typedef struct {
  uint8_t dev_addr[RSI_DEV_ADDR_LEN];
  uint8_t enabled;
  uint8_t sc_enable;  // LE Secure Connections
  uint16_t localediv;
  uint8_t localrand[8];
  uint8_t localltk[16];  // the key to answer this phone's LTK requests with
  uint8_t dev_addr_type;
  uint8_t reserved;
} rsi_bt_event_encryption_enabled_t;

// A bonded phone starts encryption: answer with rsi_ble_ltk_req_reply.
typedef struct {
  uint8_t dev_addr[RSI_DEV_ADDR_LEN];
  uint16_t localediv;
  uint8_t localrand[8];
  uint8_t dev_addr_type;
  uint8_t reserved;
} rsi_bt_event_le_ltk_request_t;

// The keys the pairing distributed: ours and the phone's identity.
typedef struct {
  uint8_t dev_addr[RSI_DEV_ADDR_LEN];
  uint8_t local_irk[16];
  uint8_t remote_irk[16];
  uint16_t remote_ediv;
  uint8_t remote_rand[16];
  uint8_t remote_ltk[16];
  uint8_t Identity_addr_type;
  uint8_t Identity_addr[RSI_DEV_ADDR_LEN];
  uint8_t dev_addr_type;
} rsi_bt_event_le_security_keys_t;

// The Secure Connections association model chosen: 1 Just Works, 2 passkey, 3 numeric comparison.
typedef struct {
  uint8_t dev_addr[RSI_DEV_ADDR_LEN];
  uint8_t sc_method;
  uint8_t reserved;
} rsi_bt_event_sc_method_t;

// --- GATT ---------------------------------------------------------------------------------------

// Client-role results (never raised for this peripheral).
typedef struct {
  uint8_t dev_addr[RSI_DEV_ADDR_LEN];
  uint16_t num_of_services;
} rsi_ble_event_gatt_list_t;

typedef struct {
  uint8_t dev_addr[RSI_DEV_ADDR_LEN];
  uint16_t handle;
  uint16_t error;
} rsi_ble_event_error_resp_t;

// Packet types of a write event.
enum {
  RSI_BLE_WRITE_CMD_EVENT = 1,   // write without response
  RSI_BLE_WRITE_REQUEST_EVENT = 2,  // answer with rsi_ble_gatt_write_response
  RSI_BLE_NOTIFICATION_EVENT = 3,
  RSI_BLE_INDICATION_EVENT = 4,
};

// The phone wrote `length` bytes to the attribute `handle` (a value or a client
// configuration descriptor); the database already holds the new value.
typedef struct {
  uint8_t dev_addr[RSI_DEV_ADDR_LEN];
  uint16_t handle;
  uint8_t pkt_type;
  uint8_t reserved;
  uint16_t length;
  uint8_t att_value[RSI_BLE_MAX_WRITE_VALUE];
} rsi_ble_event_write_t;

typedef struct {
  uint8_t dev_addr[RSI_DEV_ADDR_LEN];
  uint16_t handle;
  uint16_t offset;
  uint16_t length;
  uint8_t att_value[RSI_BLE_MAX_WRITE_VALUE];
} rsi_ble_event_prepare_write_t;

typedef struct {
  uint8_t dev_addr[RSI_DEV_ADDR_LEN];
  uint8_t exeflag;
  uint8_t reserved;
} rsi_ble_execute_write_t;

// The ATT MTU both sides agreed on.
typedef struct {
  uint8_t dev_addr[RSI_DEV_ADDR_LEN];
  uint16_t mtu_size;
} rsi_ble_event_mtu_t;

// The phone confirmed the indication of `handle`.
typedef struct {
  uint8_t dev_addr[RSI_DEV_ADDR_LEN];
  uint16_t handle;
} rsi_ble_set_att_resp_t;

#ifdef __cplusplus
static_assert(sizeof(rsi_ble_event_disconnect_t) == 8);
static_assert(sizeof(rsi_ble_event_phy_update_t) == 8);
static_assert(sizeof(rsi_ble_event_data_length_update_t) == 14);
static_assert(sizeof(rsi_ble_event_enhance_conn_status_t) == 28);
static_assert(sizeof(rsi_ble_event_conn_update_t) == 12);
static_assert(sizeof(rsi_ble_event_remote_conn_param_req_t) == 14);
static_assert(sizeof(rsi_ble_event_remote_features_t) == 14);
static_assert(sizeof(rsi_ble_event_le_dev_buf_ind_t) == 8);
static_assert(sizeof(rsi_bt_event_smp_resp_t) == 12);
static_assert(sizeof(rsi_bt_event_smp_failed_t) == 8);
static_assert(sizeof(rsi_bt_event_encryption_enabled_t) == 36);
static_assert(sizeof(rsi_bt_event_le_ltk_request_t) == 18);
static_assert(sizeof(rsi_bt_event_le_security_keys_t) == 80);
static_assert(sizeof(rsi_bt_event_sc_method_t) == 8);
static_assert(sizeof(rsi_ble_event_write_t) == 524);
static_assert(sizeof(rsi_ble_event_mtu_t) == 8);
static_assert(sizeof(rsi_ble_set_att_resp_t) == 8);
#endif

// Callbacks: the event's status (0, or what the record's comment says) and its record.
typedef void (*rsi_ble_on_adv_report_event_t)(uint16_t status, const rsi_ble_event_adv_report_t* event);
typedef void (*rsi_ble_on_disconnect_t)(uint16_t reason, const rsi_ble_event_disconnect_t* event);
typedef void (*rsi_ble_on_phy_update_complete_t)(uint16_t status, const rsi_ble_event_phy_update_t* event);
typedef void (*rsi_ble_on_data_length_update_t)(uint16_t status, const rsi_ble_event_data_length_update_t* event);
typedef void (*rsi_ble_on_enhance_connect_t)(uint16_t status, const rsi_ble_event_enhance_conn_status_t* event);
typedef void (*rsi_ble_on_directed_adv_report_event_t)(uint16_t status,
                                                        const rsi_ble_event_directedadv_report_t* event);
typedef void (*rsi_ble_on_conn_update_complete_t)(uint16_t status, const rsi_ble_event_conn_update_t* event);
typedef void (*rsi_ble_on_remote_conn_params_request_t)(uint16_t status,
                                                         const rsi_ble_event_remote_conn_param_req_t* event);
typedef void (*rsi_ble_on_remote_features_t)(uint16_t status, const rsi_ble_event_remote_features_t* event);
typedef void (*rsi_ble_on_le_more_data_req_t)(uint16_t status, const rsi_ble_event_le_dev_buf_ind_t* event);

typedef void (*rsi_bt_on_smp_request_t)(uint16_t status, const rsi_bt_event_smp_req_t* event);
typedef void (*rsi_bt_on_smp_response_t)(uint16_t status, const rsi_bt_event_smp_resp_t* event);
typedef void (*rsi_bt_on_smp_passkey_t)(uint16_t status, const rsi_bt_event_smp_passkey_t* event);
typedef void (*rsi_bt_on_smp_failed_t)(uint16_t reason, const rsi_bt_event_smp_failed_t* event);
typedef void (*rsi_bt_on_encrypt_started_t)(uint16_t status, const rsi_bt_event_encryption_enabled_t* event);
typedef void (*rsi_bt_on_le_ltk_req_event_t)(uint16_t status, const rsi_bt_event_le_ltk_request_t* event);
typedef void (*rsi_bt_on_le_security_keys_t)(uint16_t status, const rsi_bt_event_le_security_keys_t* event);
typedef void (*rsi_bt_on_sc_method_t)(uint16_t status, const rsi_bt_event_sc_method_t* event);

typedef void (*rsi_ble_on_gatt_services_t)(uint16_t status, const rsi_ble_event_gatt_list_t* event);
typedef void (*rsi_ble_on_gatt_write_event_t)(uint16_t status, const rsi_ble_event_write_t* event);
typedef void (*rsi_ble_on_gatt_prepare_write_event_t)(uint16_t status, const rsi_ble_event_prepare_write_t* event);
typedef void (*rsi_ble_on_execute_write_event_t)(uint16_t status, const rsi_ble_execute_write_t* event);
typedef void (*rsi_ble_on_mtu_event_t)(uint16_t status, const rsi_ble_event_mtu_t* event);
typedef void (*rsi_ble_on_gatt_error_resp_t)(uint16_t status, const rsi_ble_event_error_resp_t* event);
typedef void (*rsi_ble_on_event_indication_confirmation_t)(uint16_t status, const rsi_ble_set_att_resp_t* event);

#ifdef __cplusplus
}
#endif

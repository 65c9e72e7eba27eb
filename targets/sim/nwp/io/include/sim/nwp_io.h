// The narrow I/O interface between the firmware-side network-processor driver (platform/nwp)
// and the simulator's model of the network processor (targets/sim/nwp).
//
// This is the network processor's counterpart of sim/board_io.h: the driver is firmware code and
// never sees the model, its world or any host header; the model is host code and never sees the
// driver. What crosses between them is what crosses a real host interface: a mailbox of
// messages in each direction and one interrupt.
//
//   driver -> NWP   sim_nwp_request: one command with its data; the NWP answers each with one
//                   response message of the same command and sequence number, in order, after
//                   the virtual time the command takes. sim_nwp_send_frame: one Ethernet frame,
//                   accepted or refused at once.
//   NWP -> driver   messages (responses, events, received frames) wait in the NWP's outbox;
//                   while one waits, the NWP raises IRQ SIM_NWP_IRQ. The driver looks at the
//                   oldest with sim_nwp_receive_peek and takes it with sim_nwp_receive.
//
// Rules: C only, fixed-size layouts (checked below), explicit lengths; every call is made on
// the simulated CPU (a firmware thread or handler) and none blocks; lengths from the model are
// bounded by the capacity the caller passes.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The network processor's interrupt (peripheral IRQ number).
enum { SIM_NWP_IRQ = 74 };

// Commands; the data each carries and what its response carries.
enum {
  SIM_NWP_CMD_INIT = 1,        // SimNwpInit -> nothing
  SIM_NWP_CMD_DEINIT = 2,      // nothing -> nothing
  SIM_NWP_CMD_SET_REJOIN = 3,  // SimNwpRejoin -> nothing
  SIM_NWP_CMD_GET_MAC = 4,     // nothing -> 6 bytes
  SIM_NWP_CMD_GET_VERSION = 5, // nothing -> SimNwpVersion
  SIM_NWP_CMD_SCAN = 6,        // SimNwpScan -> nothing, status 5 (in progress); then
                               // SIM_NWP_EVENT_SCAN_DONE
  SIM_NWP_CMD_JOIN = 7,        // SimNwpJoin -> nothing
  SIM_NWP_CMD_LEAVE = 8,       // nothing -> nothing
  SIM_NWP_CMD_LINK_INFO = 9,   // nothing -> SimNwpLinkInfo
  SIM_NWP_CMD_FLASH_READ = 10, // SimNwpFlashRange -> `length` bytes
  SIM_NWP_CMD_FLASH_WRITE = 11,// SimNwpFlashRange then `length` bytes -> nothing
  SIM_NWP_CMD_FLASH_ERASE = 12,// SimNwpFlashRange -> nothing
  SIM_NWP_CMD_GET_BLE_ADDRESS = 13,  // nothing -> 6 bytes, least significant first
  // Bluetooth LE (peripheral role). Addresses are 6 bytes, least significant first; a
  // connection is named by its peer's address as the connection event gave it.
  SIM_NWP_CMD_BLE_SET_NAME = 20,       // name bytes (1..SIM_NWP_BLE_MAX_NAME) -> nothing
  SIM_NWP_CMD_BLE_SET_RANDOM_ADDRESS = 21,  // 6 bytes -> nothing
  SIM_NWP_CMD_BLE_SET_ADV_DATA = 22,   // 0..31 bytes -> nothing
  SIM_NWP_CMD_BLE_START_ADV = 23,      // SimNwpBleAdvertise -> nothing
  SIM_NWP_CMD_BLE_STOP_ADV = 24,       // nothing -> nothing
  SIM_NWP_CMD_BLE_ACCEPT_LIST = 25,    // SimNwpBleListEntry (op 0 clear, 1 add) -> nothing
  SIM_NWP_CMD_BLE_DISCONNECT = 26,     // 6 bytes -> nothing; then SIM_NWP_BLE_EVT_DISCONNECT
  SIM_NWP_CMD_BLE_ADD_SERVICE = 27,    // SimNwpBleUuid -> SimNwpBleServiceAdded
  SIM_NWP_CMD_BLE_ADD_ATTRIBUTE = 28,  // SimNwpBleAttribute then `length` bytes -> nothing
  SIM_NWP_CMD_BLE_GET_LOCAL_VALUE = 29,  // uint16 handle -> the attribute's value
  SIM_NWP_CMD_BLE_SET_LOCAL_VALUE = 30,  // SimNwpBleValue then `length` bytes -> nothing
  SIM_NWP_CMD_BLE_NOTIFY = 31,           // SimNwpBleValue then `length` bytes -> nothing
  SIM_NWP_CMD_BLE_INDICATE = 32,         // SimNwpBleValue then `length` bytes -> nothing, or
                                         // SIM_NWP_BLE_ATT_CMD_IN_PROGRESS while one waits
  SIM_NWP_CMD_BLE_WRITE_RESPONSE = 33,   // SimNwpBleWriteResponse -> nothing
  SIM_NWP_CMD_BLE_INDICATE_CONFIRM = 34, // 6 bytes -> nothing
  SIM_NWP_CMD_BLE_SET_BUFFER_MODE = 35,  // SimNwpBleBufferMode -> nothing
  SIM_NWP_CMD_BLE_SET_DATA_LENGTH = 36,  // SimNwpBleDataLength -> nothing
  SIM_NWP_CMD_BLE_SET_PHY = 37,          // SimNwpBlePhy -> nothing, or
                                         // SIM_NWP_BLE_PHY_REQUEST_REFUSED
  SIM_NWP_CMD_BLE_PAIR_RESPONSE = 38,    // SimNwpBlePairResponse -> nothing
  SIM_NWP_CMD_BLE_LTK_REPLY = 39,        // SimNwpBleLtkReply -> nothing
  SIM_NWP_CMD_BLE_SET_LOCAL_IRK = 40,    // 16 bytes -> nothing
  SIM_NWP_CMD_BLE_RESOLVING_LIST = 41,   // SimNwpBleResolvingEntry -> nothing
  SIM_NWP_CMD_BLE_RESOLVING_LIST_SIZE = 42,  // nothing -> 1 byte
  SIM_NWP_CMD_BLE_ADDRESS_RESOLUTION = 43,   // SimNwpBleResolution -> nothing
  SIM_NWP_CMD_BLE_PRIVACY_MODE = 44,         // SimNwpBlePrivacyMode -> nothing
  // The crypto engine. Keys travel as a SimNwpCryptoKey header in the command and their bytes
  // after the command's own header, before the message.
  SIM_NWP_CMD_AES = 60,          // SimNwpAes, key, message -> `length` bytes
  SIM_NWP_CMD_SHA = 61,          // SimNwpSha, message -> the digest
  SIM_NWP_CMD_HMAC = 62,         // SimNwpHmac, key, message -> the digest
  SIM_NWP_CMD_ECDSA = 63,        // SimNwpEcdsa, key, message, signature -> sign: the DER
                                 // signature; verify: 1 byte, 1 good, 0 bad
  SIM_NWP_CMD_WRAP = 64,         // SimNwpWrap, key -> the wrapped key; 0x1CCA1 without wrapping
  SIM_NWP_CMD_TRNG_ENTROPY = 65, // nothing -> nothing
  SIM_NWP_CMD_TRNG_KEY = 66,     // 16 bytes -> nothing
  SIM_NWP_CMD_TRNG_RANDOM = 67,  // uint32 length (1-1024) -> `length` bytes; 0xB62 when not ready
};

// Message kinds from the network processor.
enum { SIM_NWP_MSG_RESPONSE = 1, SIM_NWP_MSG_EVENT = 2, SIM_NWP_MSG_FRAME = 3 };
// Events: `code` of a SIM_NWP_MSG_EVENT.
enum {
  SIM_NWP_EVENT_SCAN_DONE = 1,     // status of the scan; data: uint32 count, SimNwpScanEntry[]
  SIM_NWP_EVENT_MODULE_STATE = 2,  // data: SimNwpModuleState
  SIM_NWP_EVENT_BLE = 3,           // status: the event's status; data: uint16 SIM_NWP_BLE_EVT_*,
                                   // uint16 zero, then the event's record (below)
};

// Bluetooth LE events and the records they carry. The records have the layouts of the
// driver's event records (nwp/rsi_ble_events.h), byte for byte; their sizes are checked there.
enum {
  SIM_NWP_BLE_EVT_DISCONNECT = 2,        // 8 bytes: address, type, 0; status: the reason
  SIM_NWP_BLE_EVT_PHY_UPDATE = 3,        // 8 bytes: address, tx PHY, rx PHY
  SIM_NWP_BLE_EVT_DATA_LENGTH = 4,       // 14 bytes: address, 4 x uint16
  SIM_NWP_BLE_EVT_ENHANCED_CONNECTION = 5,  // SimNwpBleConnection
  SIM_NWP_BLE_EVT_CONN_UPDATE = 7,       // 12 bytes: address, interval, latency, timeout
  SIM_NWP_BLE_EVT_SMP_RESPONSE = 10,     // SimNwpBleSmpParameters: the peer's pairing request
  SIM_NWP_BLE_EVT_SMP_FAILED = 12,       // 8 bytes: address, 0, 0; status: the SMP reason
  SIM_NWP_BLE_EVT_ENCRYPTION_ENABLED = 13,  // SimNwpBleEncryption
  SIM_NWP_BLE_EVT_LTK_REQUEST = 14,      // SimNwpBleLtkRequest
  SIM_NWP_BLE_EVT_SECURITY_KEYS = 15,    // SimNwpBleSecurityKeys
  SIM_NWP_BLE_EVT_SC_METHOD = 16,        // 8 bytes: address, method, 0
  SIM_NWP_BLE_EVT_REMOTE_FEATURES = 17,  // 14 bytes: address, 8 feature bytes
  SIM_NWP_BLE_EVT_MORE_DATA = 18,        // 8 bytes: address, free buffers, 0
  SIM_NWP_BLE_EVT_WRITE = 21,            // SimNwpBleWrite (only `length` value bytes sent)
  SIM_NWP_BLE_EVT_MTU = 24,              // 8 bytes: address, uint16 MTU
  SIM_NWP_BLE_EVT_INDICATION_CONFIRM = 26,  // 8 bytes: address, uint16 handle
};

// Statuses of the network processor's Bluetooth side.
#define SIM_NWP_BLE_ATT_CMD_IN_PROGRESS ((uint32_t)-39)
#define SIM_NWP_BLE_PHY_REQUEST_REFUSED ((uint32_t)0x4E0C)
#define SIM_NWP_BLE_NOT_CONNECTED ((uint32_t)0x4E02)
#define SIM_NWP_BLE_INVALID_HANDLE ((uint32_t)0x4A01)
#define SIM_NWP_BLE_LIST_FULL ((uint32_t)0x4E07)
enum { SIM_NWP_BLE_MAX_NAME = 64, SIM_NWP_BLE_MAX_VALUE = 512, SIM_NWP_BLE_MAX_ATTRIBUTE_VALUE = 240 };


// Largest data a request or a message carries.
enum { SIM_NWP_MAX_DATA = 4096 };
// Largest Ethernet frame (without check sequence) either way.
enum { SIM_NWP_MAX_FRAME = 1514 };
// Common flash: its size and erase sector.
enum { SIM_NWP_FLASH_SIZE = 0x10000, SIM_NWP_FLASH_SECTOR = 0x1000 };

typedef struct {
  uint16_t kind;      // SIM_NWP_MSG_*
  uint16_t code;      // the command answered, or the event
  uint32_t sequence;  // responses: the request's
  uint32_t status;    // 0 or the driver status of the failure
  uint32_t length;    // bytes of data that follow
} SimNwpMessage;

typedef struct {
  uint8_t oper_mode;
  uint8_t coex_mode;
  uint8_t band;
  uint8_t region_code;
} SimNwpInit;

typedef struct {
  uint32_t max_retry_attempts;
  uint32_t scan_interval_s;
  uint32_t beacon_missed_count;
  uint32_t first_time_retry_enable;
} SimNwpRejoin;

typedef struct {
  uint8_t chip_id, rom_id, major, minor, security_version, patch_num, customer_id, reserved;
  uint16_t build_num;
  uint16_t reserved2;
} SimNwpVersion;

typedef struct {
  uint8_t ssid[32];
  uint8_t ssid_length;  // 0: every network
  uint8_t reserved;
  uint16_t channel_bitmap_2g4;
} SimNwpScan;

typedef struct {
  uint8_t ssid[34];
  uint8_t bssid[6];
  uint8_t channel;
  uint8_t security;  // the driver's security values
  uint8_t rssi;      // magnitude
  uint8_t reserved;
} SimNwpScanEntry;

typedef struct {
  uint8_t ssid[32];
  uint8_t ssid_length;
  uint8_t security;  // the driver's security values
  uint8_t passphrase_length;
  uint8_t reserved;
  uint8_t passphrase[64];
  uint8_t bssid[6];  // all zero: any
  uint16_t channel;  // 0: any
  uint32_t timeout_ms;
} SimNwpJoin;

typedef struct {
  uint8_t bssid[6];
  uint16_t channel;
  int32_t rssi;  // dBm
} SimNwpLinkInfo;

typedef struct {
  uint32_t timestamp_ms;
  uint8_t state_code;
  uint8_t reason_code;
  uint8_t channel;
  uint8_t rssi;  // magnitude
  uint8_t bssid[6];
  uint16_t reserved;
} SimNwpModuleState;

typedef struct {
  uint32_t address;
  uint32_t length;
} SimNwpFlashRange;

typedef struct {
  uint8_t enable;
  uint8_t adv_type;
  uint8_t filter_policy;
  uint8_t own_address_type;
  uint8_t direct_address_type;
  uint8_t direct_address[6];
  uint8_t channel_map;
  uint16_t interval_min;  // units of 0.625 ms
  uint16_t interval_max;
} SimNwpBleAdvertise;

typedef struct {
  uint8_t op;  // 0 clear the list, 1 add
  uint8_t address_type;
  uint8_t address[6];
} SimNwpBleListEntry;

typedef struct {
  uint8_t size;  // 2 or 16
  uint8_t reserved[3];
  uint8_t bytes[16];  // as on the air: least significant first
} SimNwpBleUuid;

typedef struct {
  uint32_t service;  // the network processor's reference
  uint16_t start_handle;
  uint16_t reserved;
} SimNwpBleServiceAdded;

typedef struct {
  uint32_t service;
  uint16_t handle;
  uint8_t properties;
  uint8_t config_bitmap;
  SimNwpBleUuid type;
  uint16_t length;  // value bytes that follow, at most SIM_NWP_BLE_MAX_ATTRIBUTE_VALUE
  uint16_t reserved;
} SimNwpBleAttribute;

typedef struct {
  uint8_t address[6];  // the connection (ignored by SET_LOCAL_VALUE)
  uint16_t handle;
  uint16_t length;  // value bytes that follow, at most SIM_NWP_BLE_MAX_VALUE
  uint16_t reserved;
} SimNwpBleValue;

typedef struct {
  uint8_t address[6];
  uint8_t type;  // 0: write response
  uint8_t reserved;
} SimNwpBleWriteResponse;

typedef struct {
  uint8_t address[6];
  uint8_t mode;
  uint8_t count;
} SimNwpBleBufferMode;

typedef struct {
  uint8_t address[6];
  uint16_t tx_octets;
  uint16_t tx_time_us;
  uint16_t reserved;
} SimNwpBleDataLength;

typedef struct {
  uint8_t address[6];
  uint8_t tx_phy;  // bit 0 1M, bit 1 2M, bit 2 coded
  uint8_t rx_phy;
  uint16_t coded_phy;
  uint16_t reserved;
} SimNwpBlePhy;

typedef struct {
  uint8_t address[6];
  uint8_t io_capability;
  uint8_t mitm;
} SimNwpBlePairResponse;

typedef struct {
  uint8_t address[6];
  uint8_t reply_type;  // bit 0 positive, bit 7 Secure Connections
  uint8_t reserved;
  uint8_t ltk[16];
} SimNwpBleLtkReply;

typedef struct {
  uint8_t process_type;  // 1 add, 2 remove, 3 clear
  uint8_t address_type;
  uint8_t address[6];
  uint8_t peer_irk[16];
  uint8_t local_irk[16];
} SimNwpBleResolvingEntry;

typedef struct {
  uint8_t enable;
  uint8_t reserved;
  uint16_t timeout_s;
} SimNwpBleResolution;

typedef struct {
  uint8_t address_type;
  uint8_t address[6];
  uint8_t mode;
} SimNwpBlePrivacyMode;

typedef struct {
  uint8_t address_type;
  uint8_t address[6];
  uint8_t local_resolvable_address[6];
  uint8_t peer_resolvable_address[6];
  uint8_t role;
  uint16_t interval;  // units of 1.25 ms
  uint16_t latency;
  uint16_t supervision_timeout;  // units of 10 ms
  uint8_t clock_accuracy;
  uint8_t status;
} SimNwpBleConnection;

typedef struct {
  uint8_t address[6];
  uint8_t io_capability;
  uint8_t oob;
  uint8_t auth_req;
  uint8_t max_key_size;
  uint8_t initiator_keys;
  uint8_t responder_keys;
} SimNwpBleSmpParameters;

typedef struct {
  uint8_t address[6];
  uint8_t enabled;
  uint8_t sc_enable;
  uint16_t ediv;
  uint8_t rand[8];
  uint8_t ltk[16];
  uint8_t address_type;
  uint8_t reserved;
} SimNwpBleEncryption;

typedef struct {
  uint8_t address[6];
  uint16_t ediv;
  uint8_t rand[8];
  uint8_t address_type;
  uint8_t reserved;
} SimNwpBleLtkRequest;

typedef struct {
  uint8_t address[6];
  uint8_t local_irk[16];
  uint8_t remote_irk[16];
  uint16_t remote_ediv;
  uint8_t remote_rand[16];
  uint8_t remote_ltk[16];
  uint8_t identity_address_type;
  uint8_t identity_address[6];
  uint8_t address_type;
} SimNwpBleSecurityKeys;

typedef struct {
  uint8_t address[6];
  uint16_t handle;
  uint8_t packet_type;  // 1 write command, 2 write request
  uint8_t reserved;
  uint16_t length;
  uint8_t value[SIM_NWP_BLE_MAX_VALUE];
} SimNwpBleWrite;

// Key kinds, wrap mode and modes are the driver's values (nwp/sl_si91x_crypto.h).
typedef struct {
  uint8_t kind;          // 0 plain, 1 wrapped
  uint8_t wrap_iv_mode;  // 1 CBC
  uint16_t key_size;     // bytes of the plain key
  uint16_t length;       // bytes of key that follow the command's header
  uint16_t reserved;
  uint8_t wrap_iv[16];
} SimNwpCryptoKey;

typedef struct {
  uint8_t mode;       // 1 CBC, 2 ECB, 3 CTR
  uint8_t direction;  // 1 encrypt, 2 decrypt
  uint16_t length;    // of the message
  uint8_t iv[16];
  SimNwpCryptoKey key;
} SimNwpAes;

typedef struct {
  uint8_t mode;  // 1 SHA-1, 2 SHA-256, 3 SHA-384, 4 SHA-512, 5 SHA-224
  uint8_t reserved[3];
} SimNwpSha;

typedef struct {
  uint8_t mode;  // 1 SHA-1, 2 SHA-256, 3 SHA-384, 4 SHA-512
  uint8_t reserved;
  uint16_t length;  // of the message
  SimNwpCryptoKey key;
} SimNwpHmac;

typedef struct {
  uint8_t operation;         // 2 sign, 3 verify
  uint8_t curve;             // 7 SECP256R1, 14 SECP224R1
  uint8_t sha_mode;          // 1 SHA-256, 2 SHA-384, 3 SHA-512
  uint8_t signature_length;  // sign: the capacity; verify: bytes of signature after the message
  uint16_t length;           // of the message
  uint16_t reserved;
  SimNwpCryptoKey key;       // sign: the private key; verify: the public key
} SimNwpEcdsa;

typedef struct {
  uint8_t padding;    // 1: an HMAC key, wrapped into as many bytes as it has
  uint8_t hmac_mode;  // with padding
  uint8_t reserved[2];
  SimNwpCryptoKey key;  // the plain key
} SimNwpWrap;

#ifdef __cplusplus
static_assert(sizeof(SimNwpBleAdvertise) == 16);
static_assert(sizeof(SimNwpBleListEntry) == 8);
static_assert(sizeof(SimNwpBleUuid) == 20);
static_assert(sizeof(SimNwpBleServiceAdded) == 8);
static_assert(sizeof(SimNwpBleAttribute) == 32);
static_assert(sizeof(SimNwpBleValue) == 12);
static_assert(sizeof(SimNwpBleWriteResponse) == 8);
static_assert(sizeof(SimNwpBleBufferMode) == 8);
static_assert(sizeof(SimNwpBleDataLength) == 12);
static_assert(sizeof(SimNwpBlePhy) == 12);
static_assert(sizeof(SimNwpBlePairResponse) == 8);
static_assert(sizeof(SimNwpBleLtkReply) == 24);
static_assert(sizeof(SimNwpBleResolvingEntry) == 40);
static_assert(sizeof(SimNwpBleResolution) == 4);
static_assert(sizeof(SimNwpBlePrivacyMode) == 8);
static_assert(sizeof(SimNwpBleConnection) == 28);
static_assert(sizeof(SimNwpBleSmpParameters) == 12);
static_assert(sizeof(SimNwpBleEncryption) == 36);
static_assert(sizeof(SimNwpBleLtkRequest) == 18);
static_assert(sizeof(SimNwpBleSecurityKeys) == 80);
static_assert(sizeof(SimNwpBleWrite) == 524);
static_assert(sizeof(SimNwpCryptoKey) == 24);
static_assert(sizeof(SimNwpAes) == 44);
static_assert(sizeof(SimNwpSha) == 4);
static_assert(sizeof(SimNwpHmac) == 28);
static_assert(sizeof(SimNwpEcdsa) == 32);
static_assert(sizeof(SimNwpWrap) == 28);
static_assert(sizeof(SimNwpMessage) == 16);
static_assert(sizeof(SimNwpInit) == 4);
static_assert(sizeof(SimNwpRejoin) == 16);
static_assert(sizeof(SimNwpVersion) == 12);
static_assert(sizeof(SimNwpScan) == 36);
static_assert(sizeof(SimNwpScanEntry) == 44);
static_assert(sizeof(SimNwpJoin) == 112);
static_assert(sizeof(SimNwpLinkInfo) == 12);
static_assert(sizeof(SimNwpModuleState) == 16);
static_assert(sizeof(SimNwpFlashRange) == 8);
#endif

// Sends one command; `length` at most SIM_NWP_MAX_DATA. A wrong command or data is answered
// with a failure status, never ignored.
void sim_nwp_request(uint32_t sequence, uint16_t command, const void* data, size_t length);
// Hands one Ethernet frame to the radio: 0 when sent, else the driver status of the refusal.
uint32_t sim_nwp_send_frame(const void* frame, size_t length);
// The oldest waiting message's header; false when none waits.
bool sim_nwp_receive_peek(SimNwpMessage* message);
// Takes the oldest waiting message, copying at most `capacity` bytes of its data into
// `buffer`; returns the bytes copied (0 when none waits).
size_t sim_nwp_receive(void* buffer, size_t capacity);

#ifdef __cplusplus
}
#endif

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
};

// Message kinds from the network processor.
enum { SIM_NWP_MSG_RESPONSE = 1, SIM_NWP_MSG_EVENT = 2, SIM_NWP_MSG_FRAME = 3 };
// Events: `code` of a SIM_NWP_MSG_EVENT.
enum {
  SIM_NWP_EVENT_SCAN_DONE = 1,     // status of the scan; data: uint32 count, SimNwpScanEntry[]
  SIM_NWP_EVENT_MODULE_STATE = 2,  // data: SimNwpModuleState
};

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

#ifdef __cplusplus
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

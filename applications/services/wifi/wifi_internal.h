// The service's object and what its sources share.
#pragma once

#include <stdint.h>
#include <wire/wifi.h>

#include "intercom/intercom.h"
#include "nwp/sl_status.h"
#include "nwp/sl_wifi.h"
#include "quor/core/quor_event_loop.h"
#include "quor/core/quor_message_queue.h"
#include "quor/core/quor_pubsub.h"
#include "quor/core/quor_semaphore.h"

#define WIFI_TAG "Wifi"

struct netif;

typedef enum {
  WifiEventTypeRequestReceived = 0,
  WifiEventTypeScanFinished = 1,
  WifiEventTypeModuleStats = 2,
} WifiEventType;

// One element of the service's queue: a host request, the end of a scan, or a module-state
// report of the network processor.
typedef struct WifiEvent {
  uint8_t type;  // WifiEventType
  union {
    struct {
      WifiRequest request;
    } request_received;
    struct {
      sl_status_t status;
    } scan_finished;
    struct {
      uint8_t state_code;
      uint8_t reason_code;
    } module_stats;
  };
} WifiEvent;

enum {
  WifiEventQueueLength = 3,
  // Reports of the network processor wait here while the service is busy with a request (a
  // connect holds it for up to three joins); the driver's thread never waits for room.
  WifiDriverEventQueueLength = 16,
};

typedef struct Wifi {
  QuorEventLoop* event_loop;
  QuorMessageQueue* event_queue;   // WifiEvent: requests from the host
  QuorMessageQueue* driver_queue;  // WifiEvent: scan ends and module-state reports
  QuorEventLoopTimer* info_timer;  // the periodic BackendInfo report while associated
  QuorPubSub* event_pubsub;        // the record "wifi"
  IntercomChannel* intercom_ch_control;
  IntercomChannel* intercom_ch_data;
  QuorSemaphore* tcpip_lock;            // released by each call posted to lwIP's thread
  QuorSemaphore* ipv6_ready_semaphore;  // released when the link-local address is usable
  struct netif* netif;
  uint32_t drop_count;  // frames from the host the network processor refused
  uint8_t state;        // WifiBackendState
  bool scan_in_progress;
  uint32_t refused_requests;  // requests from the host that broke the protocol
  uint32_t refused_reported_at;  // tick of the last warning about them
  uint32_t lost_driver_events;   // reports dropped because driver_queue was full
} Wifi;

// --- wifi_backend_util ------------------------------------------------------------------------------

WifiStatus wifi_decode_sl_status(sl_status_t status);
// Connect requests are checked on arrival, so `mode` is at most WifiSecurityModeUnsupported.
sl_wifi_security_t wifi_encode_security_mode(uint8_t mode);
// A value the network processor gave; one it never gives (above 10) reads as Unsupported.
WifiSecurityMode wifi_decode_security_mode(uint32_t security);

// --- wifi_backend_net -------------------------------------------------------------------------------

// Creates the network interface "WL" with the client's MAC address. Once per system.
void wifi_net_tcpip_init(Wifi* wifi, const uint8_t mac[6]);
// Brings the interface up and waits (at most 5 s) for its link-local address; down.
void wifi_net_tcpip_netif_up(Wifi* wifi);
void wifi_net_tcpip_netif_down(Wifi* wifi);
// Receive callback of channel WifiData: one Ethernet frame from the host to the air.
void wifi_net_data_from_host(const uint8_t* data, size_t size, void* context);

// The driver's network layer: client profiles, credentials, and bringing the client up and
// down. Same calling rules as sl_wifi.h.
#pragma once

#include <stdint.h>

#include "nwp/sl_status.h"
#include "nwp/sl_wifi.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
  SL_NET_WIFI_CLIENT_1_INTERFACE = 1,
} sl_net_interface_t;

typedef enum {
  SL_NET_PROFILE_ID_0 = 0,
} sl_net_profile_id_t;

typedef uint32_t sl_net_credential_id_t;
#define SL_NET_DEFAULT_WIFI_CLIENT_CREDENTIAL_ID ((sl_net_credential_id_t)1)

typedef enum {
  SL_NET_WIFI_PSK = 1,
} sl_net_credential_type_t;

// The largest credential the driver stores (a passphrase of 63 characters, or a 64-digit key).
#define SL_NET_CREDENTIAL_MAX_LENGTH 64u

typedef struct {
  sl_wifi_client_configuration_t config;
  uint8_t ip_management;  // unused: the firmware configures no address on the NWP
} sl_net_wifi_client_profile_t;

// Starts the driver and its thread, boots the network processor with `configuration` through the
// hook sl_net_wifi_client_init, and returns its status. Must precede every other call.
sl_status_t sl_net_init(sl_net_interface_t interface, const sl_wifi_device_configuration_t* configuration);
sl_status_t sl_net_deinit(sl_net_interface_t interface);

sl_status_t sl_net_set_profile(sl_net_interface_t interface, sl_net_profile_id_t id,
                               const sl_net_wifi_client_profile_t* profile);
// SL_STATUS_NOT_FOUND when no profile was set under `id`.
sl_status_t sl_net_get_profile(sl_net_interface_t interface, sl_net_profile_id_t id,
                               sl_net_wifi_client_profile_t* profile);
// Stores `length` bytes (at most SL_NET_CREDENTIAL_MAX_LENGTH) under `id`.
sl_status_t sl_net_set_credential(sl_net_credential_id_t id, sl_net_credential_type_t type,
                                  const void* credential, uint32_t length);

// Brings the client up with profile `id` / down: these call the hooks below and return their
// status.
sl_status_t sl_net_up(sl_net_interface_t interface, sl_net_profile_id_t id);
sl_status_t sl_net_down(sl_net_interface_t interface);

// Hooks the network layer calls, provided by the firmware's Wi-Fi service: init boots the
// client with sl_wifi_init, up joins with the profile (sl_net_get_profile, sl_wifi_connect with
// 120 s) and raises the service's network interface, down lowers it and leaves
// (sl_wifi_disconnect).
sl_status_t sl_net_wifi_client_init(sl_net_interface_t interface,
                                    const sl_wifi_device_configuration_t* configuration);
sl_status_t sl_net_wifi_client_deinit(sl_net_interface_t interface);
sl_status_t sl_net_wifi_client_up(sl_net_interface_t interface, sl_net_profile_id_t profile_id);
sl_status_t sl_net_wifi_client_down(sl_net_interface_t interface);
// The access-point role's hooks: this firmware runs no access point, they answer
// SL_STATUS_NOT_SUPPORTED.
sl_status_t sl_net_wifi_ap_init(sl_net_interface_t interface, const sl_wifi_device_configuration_t* configuration);
sl_status_t sl_net_wifi_ap_deinit(sl_net_interface_t interface);
sl_status_t sl_net_wifi_ap_up(sl_net_interface_t interface, sl_net_profile_id_t profile_id);
sl_status_t sl_net_wifi_ap_down(sl_net_interface_t interface);

#ifdef __cplusplus
}
#endif

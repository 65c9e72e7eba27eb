// The network layer: start-up, the client profile and credential stores, up and down through
// the hooks the Wi-Fi service provides.
#include <string.h>

#include "nwp/sl_net.h"
#include "nwp_driver.h"
#include "rtos/freertos.h"

namespace {

// Only profile ID 0 exists; set stays false until sl_net_set_profile stores one.
struct Profile {
  bool set;
  sl_net_wifi_client_profile_t profile;
};
// A single slot: each sl_net_set_credential replaces it whatever id it carries; length counts the
// valid bytes of data.
struct Credential {
  bool set;
  sl_net_credential_id_t id;
  uint8_t length;
  uint8_t data[SL_NET_CREDENTIAL_MAX_LENGTH];
};

Profile profile0;
Credential credential_store;

}  // namespace

namespace nwp_driver {

// Copies the stored bytes to out and their count to length only when the slot is filled and holds
// this id; otherwise returns false with neither touched. out needs room for
// SL_NET_CREDENTIAL_MAX_LENGTH bytes. The critical section keeps the copy from mixing with a set
// running at the same time.
bool credential(uint32_t id, uint8_t* out, uint8_t* length) {
  taskENTER_CRITICAL();
  const bool found = credential_store.set && credential_store.id == id;
  if (found) {
    memcpy(out, credential_store.data, credential_store.length);
    *length = credential_store.length;
  }
  taskEXIT_CRITICAL();
  return found;
}

}  // namespace nwp_driver

extern "C" {

sl_status_t sl_net_init(sl_net_interface_t interface, const sl_wifi_device_configuration_t* configuration) {
  if (interface != SL_NET_WIFI_CLIENT_1_INTERFACE || configuration == nullptr) return SL_STATUS_INVALID_PARAMETER;
  // When nwp_driver::start returns false the call stops here, so the Wi-Fi client init runs only
  // on the call that starts the driver.
  if (!nwp_driver::start()) return SL_STATUS_ALREADY_INITIALIZED;
  return sl_net_wifi_client_init(interface, configuration);
}

sl_status_t sl_net_deinit(sl_net_interface_t interface) {
  if (interface != SL_NET_WIFI_CLIENT_1_INTERFACE) return SL_STATUS_INVALID_PARAMETER;
  return sl_net_wifi_client_deinit(interface);
}

sl_status_t sl_net_set_profile(sl_net_interface_t interface, sl_net_profile_id_t id,
                               const sl_net_wifi_client_profile_t* profile) {
  if (interface != SL_NET_WIFI_CLIENT_1_INTERFACE || id != SL_NET_PROFILE_ID_0 || profile == nullptr) {
    return SL_STATUS_INVALID_PARAMETER;
  }
  taskENTER_CRITICAL();
  // The flag and profile are written together inside the critical section, so sl_net_get_profile
  // never sees set with a half-copied profile.
  profile0 = Profile{true, *profile};
  taskEXIT_CRITICAL();
  return SL_STATUS_OK;
}

sl_status_t sl_net_get_profile(sl_net_interface_t interface, sl_net_profile_id_t id,
                               sl_net_wifi_client_profile_t* profile) {
  if (interface != SL_NET_WIFI_CLIENT_1_INTERFACE || id != SL_NET_PROFILE_ID_0 || profile == nullptr) {
    return SL_STATUS_INVALID_PARAMETER;
  }
  taskENTER_CRITICAL();
  const bool set = profile0.set;
  if (set) *profile = profile0.profile;
  taskEXIT_CRITICAL();
  // Before any sl_net_set_profile the caller gets SL_STATUS_NOT_FOUND and profile is untouched.
  return set ? SL_STATUS_OK : SL_STATUS_NOT_FOUND;
}

sl_status_t sl_net_set_credential(sl_net_credential_id_t id, sl_net_credential_type_t type,
                                  const void* credential, uint32_t length) {
  // Only PSK credentials of 1 to SL_NET_CREDENTIAL_MAX_LENGTH bytes are stored; the id is not
  // checked.
  if (type != SL_NET_WIFI_PSK || credential == nullptr || length == 0 || length > SL_NET_CREDENTIAL_MAX_LENGTH) {
    return SL_STATUS_INVALID_PARAMETER;
  }
  taskENTER_CRITICAL();
  credential_store.set = true;
  credential_store.id = id;
  credential_store.length = static_cast<uint8_t>(length);
  // Zeroing the whole buffer first clears the tail left by a longer earlier credential.
  memset(credential_store.data, 0, sizeof credential_store.data);
  memcpy(credential_store.data, credential, length);
  taskEXIT_CRITICAL();
  return SL_STATUS_OK;
}

sl_status_t sl_net_up(sl_net_interface_t interface, sl_net_profile_id_t id) {
  if (interface != SL_NET_WIFI_CLIENT_1_INTERFACE) return SL_STATUS_INVALID_PARAMETER;
  return sl_net_wifi_client_up(interface, id);
}

sl_status_t sl_net_down(sl_net_interface_t interface) {
  if (interface != SL_NET_WIFI_CLIENT_1_INTERFACE) return SL_STATUS_INVALID_PARAMETER;
  return sl_net_wifi_client_down(interface);
}

}  // extern "C"

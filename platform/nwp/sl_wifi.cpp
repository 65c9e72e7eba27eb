// The Wi-Fi client calls: each is one command to the network processor.
#include <string.h>

#include "nwp/sl_net.h"
#include "nwp/sl_wifi.h"
#include "nwp_driver.h"
#include "sim/nwp_io.h"

namespace {

// A join's answer may take the whole time-out the caller gave; the network processor's own
// answer then comes a little after it.
constexpr uint32_t kJoinAnswerMarginMs = 1000;

// One function and argument pair per event group, stored by sli_wifi_set_callback and read by
// dispatch_event.
struct Callback {
  sl_wifi_callback_function_t function;
  void* arg;
};
Callback callbacks[SL_WIFI_EVENT_GROUP_COUNT];

// Any interface value with the client bit set counts as the client interface.
bool client_interface(sl_wifi_interface_t interface) { return (interface & SL_WIFI_CLIENT_INTERFACE) != 0; }

}  // namespace

namespace nwp_driver {

// Routes network processor events by code; codes other than the three handled, and events whose
// group has no callback, are dropped.
void dispatch_event(uint16_t code, uint32_t status, const uint8_t* data, size_t length) {
  if (code == SIM_NWP_EVENT_SCAN_DONE) {
    // Read once into a local, so the null check and the call use the same pair.
    const Callback callback = callbacks[SL_WIFI_SCAN_RESULT_EVENTS];
    if (callback.function == nullptr) return;
    // A nonzero status is passed as a fail indication whose 4-byte payload is the status;
    // otherwise the scan payload is passed as received.
    if (status != 0) {
      uint32_t failure = status;
      callback.function(SL_WIFI_SCAN_RESULT_EVENT | SL_WIFI_EVENT_FAIL_INDICATION, &failure,
                        sizeof failure, callback.arg);
    } else {
      callback.function(SL_WIFI_SCAN_RESULT_EVENT, const_cast<uint8_t*>(data),
                        static_cast<uint32_t>(length), callback.arg);
    }
  } else if (code == SIM_NWP_EVENT_MODULE_STATE) {
    const Callback callback = callbacks[SL_WIFI_STATS_RESPONSE_EVENTS];
    // A payload shorter than SimNwpModuleState is dropped; memcpy into a local avoids reading the
    // payload in place unaligned.
    if (callback.function == nullptr || length < sizeof(SimNwpModuleState)) return;
    SimNwpModuleState state;
    memcpy(&state, data, sizeof state);
    // The processor's state record is copied field by field into the stats struct; fields not set
    // stay zero.
    sl_wifi_module_state_stats_t stats{};
    stats.timestamp = state.timestamp_ms;
    stats.state_code = state.state_code;
    stats.reason_code = state.reason_code;
    stats.channel = state.channel;
    stats.rssi = state.rssi;
    memcpy(stats.bssid, state.bssid, sizeof stats.bssid);
    callback.function(SL_WIFI_STATS_MODULE_STATE_EVENT, &stats, sizeof stats, callback.arg);
  } else if (code == SIM_NWP_EVENT_BLE) {
    // Bluetooth events are handed on with status and payload unchanged.
    dispatch_ble_event(status, data, length);
  }
}

}  // namespace nwp_driver

extern "C" {

sl_status_t sl_wifi_init(const sl_wifi_device_configuration_t* configuration) {
  if (configuration == nullptr) return SL_STATUS_INVALID_PARAMETER;
  // Only these four configuration fields go to the network processor.
  const SimNwpInit init{configuration->oper_mode, configuration->coex_mode, configuration->band,
                        configuration->region_code};
  return nwp_driver::request(SIM_NWP_CMD_INIT, &init, sizeof init);
}

sl_status_t sl_wifi_deinit(void) { return nwp_driver::request(SIM_NWP_CMD_DEINIT, nullptr, 0); }

sl_status_t sl_wifi_set_advanced_client_configuration(
    sl_wifi_interface_t interface, const sl_wifi_advanced_client_configuration_t* configuration) {
  if (!client_interface(interface) || configuration == nullptr) return SL_STATUS_INVALID_PARAMETER;
  const SimNwpRejoin rejoin{configuration->max_retry_attempts, configuration->scan_interval,
                            configuration->beacon_missed_count, configuration->first_time_retry_enable};
  return nwp_driver::request(SIM_NWP_CMD_SET_REJOIN, &rejoin, sizeof rejoin);
}

sl_status_t sli_wifi_set_callback(sl_wifi_event_group_t group, sl_wifi_callback_function_t function,
                                  void* arg) {
  // A null function is accepted and leaves the group silent, since dispatch_event skips null
  // callbacks.
  if (group >= SL_WIFI_EVENT_GROUP_COUNT) return SL_STATUS_INVALID_PARAMETER;
  // The driver thread reads the pair; a registration is made before the events it expects.
  callbacks[group] = Callback{function, arg};
  return SL_STATUS_OK;
}

sl_status_t sl_wifi_get_mac_address(sl_wifi_interface_t interface, sl_mac_address_t* mac) {
  if (!client_interface(interface) || mac == nullptr) return SL_STATUS_INVALID_PARAMETER;
  size_t length = 0;
  const sl_status_t status =
      nwp_driver::request(SIM_NWP_CMD_GET_MAC, nullptr, 0, mac->octet, sizeof mac->octet, &length);
  // Success requires exactly the six octets of a MAC address; any other answer length is
  // SL_STATUS_FAIL.
  if (status == SL_STATUS_OK && length != sizeof mac->octet) return SL_STATUS_FAIL;
  return status;
}

sl_status_t sl_wifi_get_firmware_version(sl_wifi_firmware_version_t* version) {
  if (version == nullptr) return SL_STATUS_INVALID_PARAMETER;
  SimNwpVersion v{};
  size_t length = 0;
  const sl_status_t status = nwp_driver::request(SIM_NWP_CMD_GET_VERSION, nullptr, 0, &v, sizeof v, &length);
  if (status != SL_STATUS_OK) return status;
  if (length != sizeof v) return SL_STATUS_FAIL;
  *version = sl_wifi_firmware_version_t{v.chip_id, v.rom_id, v.major, v.minor, v.security_version,
                                        v.patch_num, v.customer_id, v.build_num};
  return SL_STATUS_OK;
}

sl_status_t sl_wifi_connect(sl_wifi_interface_t interface, const sl_wifi_client_configuration_t* configuration,
                            uint32_t timeout_ms) {
  // The SSID length must fit its value buffer and security must not exceed
  // SL_WIFI_WPA3_TRANSITION_ENTERPRISE.
  if (!client_interface(interface) || configuration == nullptr ||
      configuration->ssid.length > sizeof configuration->ssid.value ||
      static_cast<uint32_t>(configuration->security) > SL_WIFI_WPA3_TRANSITION_ENTERPRISE) {
    return SL_STATUS_INVALID_PARAMETER;
  }
  SimNwpJoin join{};
  // Only ssid.length bytes are copied; the rest of join stays zeroed.
  memcpy(join.ssid, configuration->ssid.value, configuration->ssid.length);
  join.ssid_length = configuration->ssid.length;
  join.security = static_cast<uint8_t>(configuration->security);
  // Open networks skip the lookup; any other security needs the stored credential with this
  // credential_id, copied straight into join.passphrase, or the call returns SL_STATUS_NOT_FOUND
  // before any command is sent.
  if (configuration->security != SL_WIFI_OPEN &&
      !nwp_driver::credential(configuration->credential_id, join.passphrase, &join.passphrase_length)) {
    return SL_STATUS_NOT_FOUND;
  }
  memcpy(join.bssid, configuration->bssid.octet, sizeof join.bssid);
  join.channel = configuration->channel.channel;
  join.timeout_ms = timeout_ms;
  // The wait is timeout_ms plus the margin, saturating at UINT32_MAX: 15000 gives 16000, while
  // UINT32_MAX - 500 gives UINT32_MAX.
  const uint32_t wait = timeout_ms > UINT32_MAX - kJoinAnswerMarginMs ? UINT32_MAX : timeout_ms + kJoinAnswerMarginMs;
  const sl_status_t status = nwp_driver::request(SIM_NWP_CMD_JOIN, &join, sizeof join, nullptr, 0, nullptr, wait);
  // The passphrase copy on the stack is wiped whatever the join's status.
  memset(join.passphrase, 0, sizeof join.passphrase);
  return status;
}

sl_status_t sl_wifi_disconnect(sl_wifi_interface_t interface) {
  if (!client_interface(interface)) return SL_STATUS_INVALID_PARAMETER;
  return nwp_driver::request(SIM_NWP_CMD_LEAVE, nullptr, 0);
}

// Only bssid and channel are taken from the link record; the rest of info is not written.
sl_status_t sl_wifi_get_interface_info(sl_wifi_interface_t interface, sl_wifi_interface_info_t* info) {
  if (!client_interface(interface) || info == nullptr) return SL_STATUS_INVALID_PARAMETER;
  SimNwpLinkInfo link{};
  size_t length = 0;
  const sl_status_t status = nwp_driver::request(SIM_NWP_CMD_LINK_INFO, nullptr, 0, &link, sizeof link, &length);
  if (status != SL_STATUS_OK) return status;
  if (length != sizeof link) return SL_STATUS_FAIL;
  memcpy(info->bssid.octet, link.bssid, sizeof link.bssid);
  info->channel = link.channel;
  return SL_STATUS_OK;
}

// Sends its own link-info request rather than reusing an earlier answer.
sl_status_t sl_wifi_get_signal_strength(sl_wifi_interface_t interface, int32_t* rssi) {
  if (!client_interface(interface) || rssi == nullptr) return SL_STATUS_INVALID_PARAMETER;
  SimNwpLinkInfo link{};
  size_t length = 0;
  const sl_status_t status = nwp_driver::request(SIM_NWP_CMD_LINK_INFO, nullptr, 0, &link, sizeof link, &length);
  if (status != SL_STATUS_OK) return status;
  if (length != sizeof link) return SL_STATUS_FAIL;
  *rssi = link.rssi;
  return SL_STATUS_OK;
}

sl_status_t sl_wifi_start_scan(sl_wifi_interface_t interface, const sl_wifi_ssid_t* optional_ssid,
                               const sl_wifi_scan_configuration_t* configuration) {
  if (!client_interface(interface) || configuration == nullptr ||
      (optional_ssid != nullptr && optional_ssid->length > sizeof optional_ssid->value)) {
    return SL_STATUS_INVALID_PARAMETER;
  }
  // Without an SSID the ssid fields stay zero.
  SimNwpScan scan{};
  if (optional_ssid != nullptr) {
    memcpy(scan.ssid, optional_ssid->value, optional_ssid->length);
    scan.ssid_length = optional_ssid->length;
  }
  scan.channel_bitmap_2g4 = configuration->channel_bitmap_2g4;
  // The request carries no answer buffer, so no scan results come back from this call.
  return nwp_driver::request(SIM_NWP_CMD_SCAN, &scan, sizeof scan);
}

sl_status_t sl_wifi_get_stored_scan_results(sl_wifi_interface_t interface,
                                            sl_wifi_extended_scan_result_parameters_t* parameters) {
  if (!client_interface(interface) || parameters == nullptr || parameters->result_count == nullptr ||
      (parameters->scan_results == nullptr && parameters->array_length > 0)) {
    return SL_STATUS_INVALID_PARAMETER;
  }
  // Fails with SL_STATUS_NOT_INITIALIZED until the driver has started; result_count receives what
  // copy_scan_results reports.
  if (!nwp_driver::started()) return SL_STATUS_NOT_INITIALIZED;
  *parameters->result_count = nwp_driver::copy_scan_results(parameters->scan_results, parameters->array_length);
  return SL_STATUS_OK;
}

void sli_wifi_flush_scan_results_database(void) { nwp_driver::flush_scan_results(); }

sl_status_t sl_wifi_send_raw_data_frame(sl_wifi_interface_t interface, const void* data, uint16_t data_length) {
  // Frames must be from 14 to SIM_NWP_MAX_FRAME bytes long.
  if (!client_interface(interface) || data == nullptr || data_length < 14 || data_length > SIM_NWP_MAX_FRAME) {
    return SL_STATUS_INVALID_PARAMETER;
  }
  if (!nwp_driver::started()) return SL_STATUS_NOT_INITIALIZED;
  // The frame goes out through sim_nwp_send_frame, not as a nwp_driver::request command.
  return sim_nwp_send_frame(data, data_length);
}

}  // extern "C"

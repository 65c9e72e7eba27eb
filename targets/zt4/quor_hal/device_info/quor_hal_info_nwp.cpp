// The network processor's identity for the report: asked through the driver once the Wi-Fi
// service has started the network processor.
#include <stdlib.h>

#include "nwp/rsi_bt.h"
#include "nwp/sl_wifi.h"
#include "quor/core/quor_log.h"
#include "quor/core/quor_record.h"
#include "quor_hal_info_internal.h"
#include "wifi/wifi.h"

namespace {

constexpr const char* kTag = "QuorHalInfo";
constexpr int kAttempts = 10;
constexpr const char* kMacFormat = "%02x:%02x:%02x:%02x:%02x:%02x";

bool read_firmware_version(QuorString* text) {
  sl_wifi_firmware_version_t v{};
  if (sl_wifi_get_firmware_version(&v) != SL_STATUS_OK) return false;
  // The layout of the toolbox's version text, with the whole 16-bit build number (its 8-byte
  // record would cut builds above 255).
  quor_string_printf(text, "%x%x.%u.%u.%u.%u.%u.%u", v.chip_id, v.rom_id, v.major, v.minor,
                     v.security_version, v.patch_num, v.customer_id, v.build_num);
  return true;
}

bool read_ble_address(QuorString* text) {
  uint8_t a[RSI_DEV_ADDR_LEN];
  if (rsi_bt_get_local_device_address(a) != 0) return false;
  // Least significant byte first from the radio; people read it the other way round.
  quor_string_printf(text, kMacFormat, a[5], a[4], a[3], a[2], a[1], a[0]);
  return true;
}

bool read_wifi_mac(QuorString* text) {
  sl_mac_address_t mac{};
  if (sl_wifi_get_mac_address(SL_WIFI_CLIENT_INTERFACE, &mac) != SL_STATUS_OK) return false;
  const uint8_t* m = mac.octet;
  quor_string_printf(text, kMacFormat, m[0], m[1], m[2], m[3], m[4], m[5]);
  return true;
}

}  // namespace

QuorHalInfoNwp* quor_hal_info_nwp_alloc(void) {
  auto* nwp = static_cast<QuorHalInfoNwp*>(malloc(sizeof(QuorHalInfoNwp)));
  nwp->firmware_version = quor_string_alloc_set_str("unknown");
  nwp->mac_ble = quor_string_alloc_set_str("unknown");
  nwp->mac_wifi = quor_string_alloc_set_str("unknown");

  struct Query {
    bool (*read)(QuorString*);
    QuorString* text;
    bool done;
  } queries[] = {{read_firmware_version, nwp->firmware_version, false},
                 {read_ble_address, nwp->mac_ble, false},
                 {read_wifi_mac, nwp->mac_wifi, false}};

  quor_record_open(RECORD_WIFI);
  bool all = false;
  for (int attempt = 0; attempt < kAttempts && !all; ++attempt) {
    all = true;
    for (Query& query : queries) {
      // An answer once given stays: only what failed is asked again.
      if (!query.done) query.done = query.read(query.text);
      all = all && query.done;
    }
  }
  if (!all) QUOR_LOG_E(kTag, "Failed to get NWP info");
  quor_record_close(RECORD_WIFI);
  return nwp;
}

void quor_hal_info_nwp_free(QuorHalInfoNwp* nwp) {
  quor_string_free(nwp->firmware_version);
  quor_string_free(nwp->mac_ble);
  quor_string_free(nwp->mac_wifi);
  free(nwp);
}

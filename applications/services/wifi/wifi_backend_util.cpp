// Translations between the network processor's values and the host's.
#include "quor/core/quor_check.h"
#include "wifi_internal.h"

// Any status not listed, success included only as SL_STATUS_OK, becomes the generic
// WifiStatusError; the two credential failures, a wrong passphrase and a security mismatch,
// collapse into one AuthenticationFailed, so the host cannot tell them apart.
WifiStatus wifi_decode_sl_status(sl_status_t status) {
  switch (status) {
    case SL_STATUS_OK:
      return WifiStatusOk;
    case SL_STATUS_NWP_SCAN_NOT_POSSIBLE:
      return WifiStatusScanNotPossible;
    case SL_STATUS_NWP_AP_NOT_FOUND:
      return WifiStatusAccessPointNotFound;
    case SL_STATUS_NWP_AUTHENTICATION_FAILED:
    case SL_STATUS_NWP_SECURITY_MISMATCH:
      return WifiStatusAuthenticationFailed;
    default:
      return WifiStatusError;
  }
}

// WifiSecurityModeUnsupported is sent as SL_WIFI_OPEN. Any value outside the listed modes ends in
// quor_crash instead of returning, so a mode taken from the host has to be checked before this
// call.
sl_wifi_security_t wifi_encode_security_mode(uint8_t mode) {
  switch (mode) {
    case WifiSecurityModeOpen:
      return SL_WIFI_OPEN;
    case WifiSecurityModeWpa:
      return SL_WIFI_WPA;
    case WifiSecurityModeWpa2:
      return SL_WIFI_WPA2;
    case WifiSecurityModeWep:
      return SL_WIFI_WEP;
    case WifiSecurityModeWpaWpa2Mixed:
      return SL_WIFI_WPA_WPA2_MIXED;
    case WifiSecurityModeWpa3:
      return SL_WIFI_WPA3;
    case WifiSecurityModeWpa3Transition:
      return SL_WIFI_WPA3_TRANSITION;
    case WifiSecurityModeUnsupported:
      return SL_WIFI_OPEN;
    default:
      quor_crash("Invalid WifiSecurityMode value");
  }
}

// Not an exact inverse of the encoder: a scanned network decoded as Unsupported would encode back
// as SL_WIFI_OPEN.
WifiSecurityMode wifi_decode_security_mode(uint32_t security) {
  switch (security) {
    case SL_WIFI_OPEN:
      return WifiSecurityModeOpen;
    case SL_WIFI_WPA:
      return WifiSecurityModeWpa;
    case SL_WIFI_WPA2:
      return WifiSecurityModeWpa2;
    case SL_WIFI_WEP:
      return WifiSecurityModeWep;
    case SL_WIFI_WPA_WPA2_MIXED:
      return WifiSecurityModeWpaWpa2Mixed;
    case SL_WIFI_WPA3:
      return WifiSecurityModeWpa3;
    case SL_WIFI_WPA3_TRANSITION:
      return WifiSecurityModeWpa3Transition;
    default:
      // The four enterprise kinds, and anything newer the network processor may report for a
      // network it heard on the air: not joinable with a passphrase.
      return WifiSecurityModeUnsupported;
  }
}

// The node's side of the service: what the host's frames change in the stack, and the stack's
// events the host hears of.
//
// The stack's server (fabric table, commissioning window) and its data model (endpoint 1's
// On/Off cluster) are not part of this build yet: until they are, the node has no fabric, the
// On/Off value cannot be read (so start-up sends no SwitchState), and the frames that would
// change it are logged and dropped; the reset clears the configuration and the key-value store.
#include "matter_internal.h"
#include "platform/CHIPDeviceLayer.h"
#include "platform/PlatformManager.h"
#include "quor/core/quor_log.h"
#include "status_lights/status_lights.h"

using namespace chip::DeviceLayer;

void matter_open_commissioning_window() { QUOR_LOG_W(MATTER_TAG, "No commissioning window on this build"); }

void matter_set_on_off(bool on) { QUOR_LOG_W(MATTER_TAG, "No On/Off cluster on this build: %s dropped", on ? "on" : "off"); }

bool matter_get_on_off(bool&) { return false; }

void matter_set_startup_mode(uint8_t mode) {
  QUOR_LOG_W(MATTER_TAG, "No On/Off cluster on this build: start-up mode %u dropped", mode);
}

uint8_t matter_fabric_count() { return 0; }

void matter_factory_reset() { ConfigurationMgr().InitiateFactoryReset(); }

void matter_restart_dnssd() {
  ChipDeviceEvent event{};
  event.Type = DeviceEventType::kDnssdRestartNeeded;
  PlatformMgr().PostEventOrDie(&event);
}

void matter_device_event(const ChipDeviceEvent* event, intptr_t arg) {
  auto* srv = reinterpret_cast<MatterSrv*>(arg);
  switch (event->Type) {
    case DeviceEventType::kSecureSessionEstablished:
      if (event->SessionEstablished.SessionType != static_cast<uint8_t>(SecureSessionType::kPASE)) return;
      QUOR_LOG_D(MATTER_TAG, "PASE established");
      matter_send_commission_status(srv, MatterCommissioningStatusStarted);
      break;
    case DeviceEventType::kFailSafeTimerExpired:
      QUOR_LOG_D(MATTER_TAG, "Fail-safe expired");
      matter_send_commission_status(srv, MatterCommissioningStatusFailed);
      break;
    case DeviceEventType::kCommissioningComplete:
      QUOR_LOG_D(MATTER_TAG, "Commissioning complete");
      matter_restart_dnssd();
      matter_send_commission_status(srv, MatterCommissioningStatusComplete);
      matter_send_fabric_count_update(srv);
      break;
    default:
      break;
  }
}

namespace {
// Orange, full alpha (the light shows no alpha).
constexpr Color kIdentifyColor = {.b = 0x00, .g = 0xAA, .r = 0xFF, .a = 0xFF};
}  // namespace

// Identification of endpoint 1 as the status light's blinking, and its end.
void matter_start_blinking() { status_lights_run_preset(matter_global_srv->m_status_lights, StatusLightsPresetBlink, kIdentifyColor); }
void matter_stop_blinking() { status_lights_run_preset(matter_global_srv->m_status_lights, StatusLightsPresetOff, kIdentifyColor); }

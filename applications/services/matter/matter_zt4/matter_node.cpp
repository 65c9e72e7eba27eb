// The node's side of the service: what the host's frames change in the stack, and the stack's
// events the host hears of.
//
// The stack's server (fabric table, commissioning window) is not part of this build yet: until
// it is, the service starts the data model itself over the key-value store, the node has no
// fabric and no commissioning window, and the reset clears the configuration and the key-value
// store.
#include <app-common/zap-generated/attributes/Accessors.h>
#include <app/ConcreteAttributePath.h>
#include <app/clusters/identify-server/identify-server.h>
#include <app/clusters/on-off-server/on-off-server.h>
#include <app/util/attribute-storage.h>
#include <platform/KvsPersistentStorageDelegate.h>

#include "matter_internal.h"
#include "platform/CHIPDeviceLayer.h"
#include "platform/PlatformManager.h"
#include "quor/core/quor_log.h"
#include "status_lights/status_lights.h"

using namespace chip::DeviceLayer;
namespace OnOff = chip::app::Clusters::OnOff;
using chip::Protocols::InteractionModel::Status;

namespace {

constexpr chip::EndpointId kLightEndpoint = 1;
constexpr chip::ClusterId kOnOffCluster = 0x0006;
constexpr chip::AttributeId kOnOffAttribute = 0x0000;

void identify_start(Identify*) { matter_start_blinking(); }
void identify_stop(Identify*) { matter_stop_blinking(); }

}  // namespace

void matter_start_data_model() {
  static chip::KvsPersistentStorageDelegate* storage = new chip::KvsPersistentStorageDelegate();
  chip::app::InitDataModelHandler(storage);
  // Endpoint 1 identifies as a visible indicator: the status light blinks.
  static Identify* identify = new Identify(kLightEndpoint, identify_start, identify_stop,
                                           chip::app::Clusters::Identify::IdentifyTypeEnum::kVisibleIndicator);
  (void)identify;
}

void matter_open_commissioning_window() { QUOR_LOG_W(MATTER_TAG, "No commissioning window on this build"); }

void matter_set_on_off(bool on) {
  const chip::CommandId command = on ? OnOff::Commands::On::Id : OnOff::Commands::Off::Id;
  OnOff::OnOffServer::Instance().setOnOffValue(kLightEndpoint, command, false);
}

bool matter_get_on_off(bool& on) {
  return OnOff::OnOffServer::Instance().getOnOffValue(kLightEndpoint, &on) == Status::Success;
}

void matter_set_startup_mode(uint8_t mode) {
  namespace StartUpOnOff = OnOff::Attributes::StartUpOnOff;
  // Off 0, On 1, Toggle 2 are the attribute's own values; Last (3) and anything above is null:
  // the state before power-down comes back.
  if (mode <= MatterSwitchStartupModeToggle) {
    StartUpOnOff::Set(kLightEndpoint, static_cast<OnOff::StartUpOnOffEnum>(mode));
  } else {
    StartUpOnOff::SetNull(kLightEndpoint);
  }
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

void MatterPostAttributeChangeCallback(const chip::app::ConcreteAttributePath& path, uint8_t, uint16_t size,
                                       uint8_t* value) {
  MatterSrv* srv = matter_global_srv;
  if (srv == nullptr || srv->m_intercom_ch == nullptr) return;
  if (path.mClusterId != kOnOffCluster || path.mAttributeId != kOnOffAttribute || size < 1) return;
  matter_send_state_update(srv, value[0] != 0);
}

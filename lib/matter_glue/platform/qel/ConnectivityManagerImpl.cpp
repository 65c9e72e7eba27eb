// Wi-Fi state changes as the stack's connectivity events.
#include "platform/qel/ConnectivityManagerImpl.h"

#include "lib/support/logging/CHIPLogging.h"
#include "network/network.h"
#include "platform/PlatformManager.h"
#include "quor/core/quor_pubsub.h"
#include "quor/core/quor_record.h"
#include "wire/wifi.h"

namespace chip {
namespace DeviceLayer {

// The one instance of the manager. `_Init` subscribes it to the Wi-Fi record with itself as the
// callback context.
ConnectivityManagerImpl ConnectivityManagerImpl::sInstance;

namespace {

constexpr char kRecordNetwork[] = "network";
constexpr char kRecordWifi[] = "wifi";

// A refused post drops the rest of the group: the loop may not run (a start-up that failed
// leaves the queue undrained), and the Wi-Fi service's thread must not halt the device for it.
bool post(ChipDeviceEvent& event) {
  const CHIP_ERROR err = PlatformMgr().PostEvent(&event);
  if (err == CHIP_NO_ERROR) return true;
  ChipLogError(DeviceLayer, "Failed to post event %d: %" CHIP_ERROR_FORMAT, static_cast<int>(event.Type),
               static_cast<unsigned long>(err.AsInteger()));
  // A false result stops the `&&` chain in `WifiEvent`, so later events in the same group are
  // never posted.
  return false;
}

}  // namespace

CHIP_ERROR ConnectivityManagerImpl::_Init() {
  quor_record_open(kRecordNetwork);
  network_init_current_thread();
  mIsConnected = false;
  mWifiPubSub = static_cast<QuorPubSub*>(quor_record_open(kRecordWifi));
  // `this` comes back as `context` in `WifiEvent`, which runs on the publishing thread rather than
  // the Matter thread.
  mPubSubSub = quor_pubsub_subscribe(mWifiPubSub, WifiEvent, this);
  return CHIP_NO_ERROR;
}

void ConnectivityManagerImpl::_OnPlatformEvent(const ChipDeviceEvent* event) {
  ChipLogDetail(DeviceLayer, "Platform event of type %hu", event->Type);
}

void ConnectivityManagerImpl::WifiEvent(const void* message, void* context) {
  auto* self = static_cast<ConnectivityManagerImpl*>(context);
  // The published message is read as a single byte holding the backend state.
  const uint8_t state = *static_cast<const uint8_t*>(message);
  ChipLogDetail(DeviceLayer, "ConnectivityManagerImpl::WifiEvent(%d)", state);

  // `mIsConnected` and the posts are touched from the Wi-Fi thread, so the stack lock is taken for
  // the whole group.
  PlatformMgr().LockChipStack();
  // Any state other than connected counts as lost. For example, reconnecting gives
  // `kConnectivity_Lost` and `kIpV6_Lost`.
  self->mIsConnected = state == WifiBackendStateConnected;
  const ConnectivityChange change = self->mIsConnected ? kConnectivity_Established : kConnectivity_Lost;

  ChipDeviceEvent wifi{};
  wifi.Type = DeviceEventType::kWiFiConnectivityChange;
  wifi.WiFiConnectivityChange.Result = change;
  ChipDeviceEvent internet{};
  internet.Type = DeviceEventType::kInternetConnectivityChange;
  // Only IPv6 is reported; IPv4 is always sent as no change.
  internet.InternetConnectivityChange.IPv4 = kConnectivity_NoChange;
  internet.InternetConnectivityChange.IPv6 = change;
  ChipDeviceEvent address{};
  address.Type = DeviceEventType::kInterfaceIpAddressChanged;
  address.InterfaceIpAddress.Type =
      self->mIsConnected ? InterfaceIpChangeType::kIpV6_Assigned : InterfaceIpChangeType::kIpV6_Lost;
  ChipDeviceEvent dnssd{};
  dnssd.Type = DeviceEventType::kDnssdRestartNeeded;

  // The events go out in the order wifi, internet, address, dnssd. A refused post skips the ones
  // after it.
  post(wifi) && post(internet) && post(address) && post(dnssd);
  PlatformMgr().UnlockChipStack();
}

}  // namespace DeviceLayer
}  // namespace chip

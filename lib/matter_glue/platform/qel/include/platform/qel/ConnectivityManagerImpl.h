#pragma once
// The stack's view of connectivity on this platform. Wi-Fi itself is the Wi-Fi service's (the
// host drives it); this manager follows the service's state on the record "wifi" and turns each
// change into the stack's connectivity events, so that the node announces itself again.
#include "platform/DeviceLayerSeams.h"

struct QuorPubSub;
struct QuorPubSubSubscription;

namespace chip {
namespace DeviceLayer {

class ConnectivityManagerImpl final : public ConnectivityManager {
 public:
  static ConnectivityManagerImpl sInstance;

  // Matter thread, during the stack's start: waits for the records "network" and "wifi".
  CHIP_ERROR Init() override { return _Init(); }
  void OnPlatformEvent(const ChipDeviceEvent* event) override { _OnPlatformEvent(event); }

  CHIP_ERROR _Init();
  void _OnPlatformEvent(const ChipDeviceEvent* event);
  // The subscription's callback, on the Wi-Fi service's thread: `message` points to the new
  // WifiBackendState byte. Takes the stack lock and posts four events.
  static void WifiEvent(const void* message, void* context);

  bool IsConnected() const { return mIsConnected; }

 private:
  QuorPubSub* mWifiPubSub = nullptr;
  QuorPubSubSubscription* mPubSubSub = nullptr;
  bool mIsConnected = false;
};

inline ConnectivityManagerImpl& ConnectivityMgrImpl() { return ConnectivityManagerImpl::sInstance; }

}  // namespace DeviceLayer
}  // namespace chip

#pragma once
// Installs this platform's managers in the device layer: the key-value store's start-up, the
// configuration and connectivity managers and the diagnostic data provider. Call once, on the
// thread that then starts the stack, before InitChipStack (which initialises them; the
// connectivity manager waits for the records "network" and "wifi", the others for "nvm").
// The platform manager alone runs without them (its own tests do).
#include "platform/DeviceLayerSeams.h"

namespace chip {
namespace DeviceLayer {

void InstallQelDeviceLayerManagers();

}  // namespace DeviceLayer
}  // namespace chip

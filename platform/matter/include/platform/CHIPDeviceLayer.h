#pragma once
// The device layer as a whole: the platform manager, its events and the system layer.
#include <platform/CHIPDeviceEvent.h>
#include <platform/DeviceLayerSeams.h>
#include <platform/PlatformManager.h>
#include <system/SystemLayer.h>

namespace chip {
namespace DeviceLayer {

// The platform's system layer (timers and work on the stack's thread).
System::Layer& SystemLayer();

}  // namespace DeviceLayer
}  // namespace chip

#pragma once
// Event ids of the clusters of this node's endpoint tables (Matter application clusters), one
// namespace per cluster: chip::app::Clusters::<Cluster>::Events::<Name>::Id.
#include <lib/core/DataModelTypes.h>

namespace chip {
namespace app {
namespace Clusters {

namespace AccessControl {
namespace Events {
namespace AccessControlEntryChanged {
inline constexpr EventId Id = 0x00000000;
}  // namespace AccessControlEntryChanged
}  // namespace Events
}  // namespace AccessControl

namespace BasicInformation {
namespace Events {
namespace StartUp {
inline constexpr EventId Id = 0x00000000;
}  // namespace StartUp
namespace ShutDown {
inline constexpr EventId Id = 0x00000001;
}  // namespace ShutDown
namespace Leave {
inline constexpr EventId Id = 0x00000002;
}  // namespace Leave
namespace ReachableChanged {
inline constexpr EventId Id = 0x00000003;
}  // namespace ReachableChanged
}  // namespace Events
}  // namespace BasicInformation

namespace GeneralDiagnostics {
namespace Events {
namespace BootReason {
inline constexpr EventId Id = 0x00000003;
}  // namespace BootReason
}  // namespace Events
}  // namespace GeneralDiagnostics

}  // namespace Clusters
}  // namespace app
}  // namespace chip

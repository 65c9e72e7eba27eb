#pragma once
// Ids of the clusters of this node's endpoint tables (Matter application clusters), one
// namespace per cluster: chip::app::Clusters::<Cluster>::Id.
#include <lib/core/DataModelTypes.h>

namespace chip {
namespace app {
namespace Clusters {

namespace Identify {
inline constexpr ClusterId Id = 0x00000003;
}  // namespace Identify

namespace Groups {
inline constexpr ClusterId Id = 0x00000004;
}  // namespace Groups

namespace OnOff {
inline constexpr ClusterId Id = 0x00000006;
}  // namespace OnOff

namespace Descriptor {
inline constexpr ClusterId Id = 0x0000001D;
}  // namespace Descriptor

namespace AccessControl {
inline constexpr ClusterId Id = 0x0000001F;
}  // namespace AccessControl

namespace BasicInformation {
inline constexpr ClusterId Id = 0x00000028;
}  // namespace BasicInformation

namespace GeneralCommissioning {
inline constexpr ClusterId Id = 0x00000030;
}  // namespace GeneralCommissioning

namespace GeneralDiagnostics {
inline constexpr ClusterId Id = 0x00000033;
}  // namespace GeneralDiagnostics

namespace AdministratorCommissioning {
inline constexpr ClusterId Id = 0x0000003C;
}  // namespace AdministratorCommissioning

namespace OperationalCredentials {
inline constexpr ClusterId Id = 0x0000003E;
}  // namespace OperationalCredentials

namespace GroupKeyManagement {
inline constexpr ClusterId Id = 0x0000003F;
}  // namespace GroupKeyManagement

}  // namespace Clusters
}  // namespace app
}  // namespace chip

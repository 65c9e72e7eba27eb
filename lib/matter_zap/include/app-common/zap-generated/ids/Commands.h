#pragma once
// Command ids (accepted and generated) of the clusters of this node's endpoint tables (Matter application clusters), one
// namespace per cluster: chip::app::Clusters::<Cluster>::Commands::<Name>::Id.
#include <lib/core/DataModelTypes.h>

namespace chip {
namespace app {
namespace Clusters {

namespace Identify {
namespace Commands {
namespace Identify {
inline constexpr CommandId Id = 0x00000000;
}  // namespace Identify
namespace TriggerEffect {
inline constexpr CommandId Id = 0x00000040;
}  // namespace TriggerEffect
}  // namespace Commands
}  // namespace Identify

namespace Groups {
namespace Commands {
namespace AddGroup {
inline constexpr CommandId Id = 0x00000000;
}  // namespace AddGroup
namespace ViewGroup {
inline constexpr CommandId Id = 0x00000001;
}  // namespace ViewGroup
namespace GetGroupMembership {
inline constexpr CommandId Id = 0x00000002;
}  // namespace GetGroupMembership
namespace RemoveGroup {
inline constexpr CommandId Id = 0x00000003;
}  // namespace RemoveGroup
namespace RemoveAllGroups {
inline constexpr CommandId Id = 0x00000004;
}  // namespace RemoveAllGroups
namespace AddGroupIfIdentifying {
inline constexpr CommandId Id = 0x00000005;
}  // namespace AddGroupIfIdentifying
namespace AddGroupResponse {
inline constexpr CommandId Id = 0x00000000;
}  // namespace AddGroupResponse
namespace ViewGroupResponse {
inline constexpr CommandId Id = 0x00000001;
}  // namespace ViewGroupResponse
namespace GetGroupMembershipResponse {
inline constexpr CommandId Id = 0x00000002;
}  // namespace GetGroupMembershipResponse
namespace RemoveGroupResponse {
inline constexpr CommandId Id = 0x00000003;
}  // namespace RemoveGroupResponse
}  // namespace Commands
}  // namespace Groups

namespace OnOff {
namespace Commands {
namespace Off {
inline constexpr CommandId Id = 0x00000000;
}  // namespace Off
namespace On {
inline constexpr CommandId Id = 0x00000001;
}  // namespace On
namespace Toggle {
inline constexpr CommandId Id = 0x00000002;
}  // namespace Toggle
namespace OffWithEffect {
inline constexpr CommandId Id = 0x00000040;
}  // namespace OffWithEffect
namespace OnWithRecallGlobalScene {
inline constexpr CommandId Id = 0x00000041;
}  // namespace OnWithRecallGlobalScene
namespace OnWithTimedOff {
inline constexpr CommandId Id = 0x00000042;
}  // namespace OnWithTimedOff
}  // namespace Commands
}  // namespace OnOff

namespace GeneralCommissioning {
namespace Commands {
namespace ArmFailSafe {
inline constexpr CommandId Id = 0x00000000;
}  // namespace ArmFailSafe
namespace ArmFailSafeResponse {
inline constexpr CommandId Id = 0x00000001;
}  // namespace ArmFailSafeResponse
namespace SetRegulatoryConfig {
inline constexpr CommandId Id = 0x00000002;
}  // namespace SetRegulatoryConfig
namespace SetRegulatoryConfigResponse {
inline constexpr CommandId Id = 0x00000003;
}  // namespace SetRegulatoryConfigResponse
namespace CommissioningComplete {
inline constexpr CommandId Id = 0x00000004;
}  // namespace CommissioningComplete
namespace CommissioningCompleteResponse {
inline constexpr CommandId Id = 0x00000005;
}  // namespace CommissioningCompleteResponse
}  // namespace Commands
}  // namespace GeneralCommissioning

namespace GeneralDiagnostics {
namespace Commands {
namespace TestEventTrigger {
inline constexpr CommandId Id = 0x00000000;
}  // namespace TestEventTrigger
namespace TimeSnapshot {
inline constexpr CommandId Id = 0x00000001;
}  // namespace TimeSnapshot
namespace TimeSnapshotResponse {
inline constexpr CommandId Id = 0x00000002;
}  // namespace TimeSnapshotResponse
}  // namespace Commands
}  // namespace GeneralDiagnostics

namespace AdministratorCommissioning {
namespace Commands {
namespace OpenCommissioningWindow {
inline constexpr CommandId Id = 0x00000000;
}  // namespace OpenCommissioningWindow
namespace RevokeCommissioning {
inline constexpr CommandId Id = 0x00000002;
}  // namespace RevokeCommissioning
}  // namespace Commands
}  // namespace AdministratorCommissioning

namespace OperationalCredentials {
namespace Commands {
namespace AttestationRequest {
inline constexpr CommandId Id = 0x00000000;
}  // namespace AttestationRequest
namespace AttestationResponse {
inline constexpr CommandId Id = 0x00000001;
}  // namespace AttestationResponse
namespace CertificateChainRequest {
inline constexpr CommandId Id = 0x00000002;
}  // namespace CertificateChainRequest
namespace CertificateChainResponse {
inline constexpr CommandId Id = 0x00000003;
}  // namespace CertificateChainResponse
namespace CSRRequest {
inline constexpr CommandId Id = 0x00000004;
}  // namespace CSRRequest
namespace CSRResponse {
inline constexpr CommandId Id = 0x00000005;
}  // namespace CSRResponse
namespace AddNOC {
inline constexpr CommandId Id = 0x00000006;
}  // namespace AddNOC
namespace UpdateNOC {
inline constexpr CommandId Id = 0x00000007;
}  // namespace UpdateNOC
namespace NOCResponse {
inline constexpr CommandId Id = 0x00000008;
}  // namespace NOCResponse
namespace UpdateFabricLabel {
inline constexpr CommandId Id = 0x00000009;
}  // namespace UpdateFabricLabel
namespace RemoveFabric {
inline constexpr CommandId Id = 0x0000000A;
}  // namespace RemoveFabric
namespace AddTrustedRootCertificate {
inline constexpr CommandId Id = 0x0000000B;
}  // namespace AddTrustedRootCertificate
}  // namespace Commands
}  // namespace OperationalCredentials

namespace GroupKeyManagement {
namespace Commands {
namespace KeySetWrite {
inline constexpr CommandId Id = 0x00000000;
}  // namespace KeySetWrite
namespace KeySetRead {
inline constexpr CommandId Id = 0x00000001;
}  // namespace KeySetRead
namespace KeySetReadResponse {
inline constexpr CommandId Id = 0x00000002;
}  // namespace KeySetReadResponse
namespace KeySetRemove {
inline constexpr CommandId Id = 0x00000003;
}  // namespace KeySetRemove
namespace KeySetReadAllIndices {
inline constexpr CommandId Id = 0x00000004;
}  // namespace KeySetReadAllIndices
namespace KeySetReadAllIndicesResponse {
inline constexpr CommandId Id = 0x00000005;
}  // namespace KeySetReadAllIndicesResponse
}  // namespace Commands
}  // namespace GroupKeyManagement

}  // namespace Clusters
}  // namespace app
}  // namespace chip

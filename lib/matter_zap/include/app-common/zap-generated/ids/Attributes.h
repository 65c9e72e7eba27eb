#pragma once
// Attribute ids of the clusters of this node's endpoint tables (Matter application clusters), one
// namespace per cluster: chip::app::Clusters::<Cluster>::Attributes::<Name>::Id.
#include <lib/core/DataModelTypes.h>

namespace chip {
namespace app {
namespace Clusters {

namespace Identify {
namespace Attributes {
namespace IdentifyTime {
inline constexpr AttributeId Id = 0x00000000;
}  // namespace IdentifyTime
namespace IdentifyType {
inline constexpr AttributeId Id = 0x00000001;
}  // namespace IdentifyType
namespace GeneratedCommandList {
inline constexpr AttributeId Id = 0x0000FFF8;
}  // namespace GeneratedCommandList
namespace AcceptedCommandList {
inline constexpr AttributeId Id = 0x0000FFF9;
}  // namespace AcceptedCommandList
namespace EventList {
inline constexpr AttributeId Id = 0x0000FFFA;
}  // namespace EventList
namespace AttributeList {
inline constexpr AttributeId Id = 0x0000FFFB;
}  // namespace AttributeList
namespace FeatureMap {
inline constexpr AttributeId Id = 0x0000FFFC;
}  // namespace FeatureMap
namespace ClusterRevision {
inline constexpr AttributeId Id = 0x0000FFFD;
}  // namespace ClusterRevision
}  // namespace Attributes
}  // namespace Identify

namespace Groups {
namespace Attributes {
namespace NameSupport {
inline constexpr AttributeId Id = 0x00000000;
}  // namespace NameSupport
namespace GeneratedCommandList {
inline constexpr AttributeId Id = 0x0000FFF8;
}  // namespace GeneratedCommandList
namespace AcceptedCommandList {
inline constexpr AttributeId Id = 0x0000FFF9;
}  // namespace AcceptedCommandList
namespace EventList {
inline constexpr AttributeId Id = 0x0000FFFA;
}  // namespace EventList
namespace AttributeList {
inline constexpr AttributeId Id = 0x0000FFFB;
}  // namespace AttributeList
namespace FeatureMap {
inline constexpr AttributeId Id = 0x0000FFFC;
}  // namespace FeatureMap
namespace ClusterRevision {
inline constexpr AttributeId Id = 0x0000FFFD;
}  // namespace ClusterRevision
}  // namespace Attributes
}  // namespace Groups

namespace OnOff {
namespace Attributes {
namespace OnOff {
inline constexpr AttributeId Id = 0x00000000;
}  // namespace OnOff
namespace GlobalSceneControl {
inline constexpr AttributeId Id = 0x00004000;
}  // namespace GlobalSceneControl
namespace OnTime {
inline constexpr AttributeId Id = 0x00004001;
}  // namespace OnTime
namespace OffWaitTime {
inline constexpr AttributeId Id = 0x00004002;
}  // namespace OffWaitTime
namespace StartUpOnOff {
inline constexpr AttributeId Id = 0x00004003;
}  // namespace StartUpOnOff
namespace GeneratedCommandList {
inline constexpr AttributeId Id = 0x0000FFF8;
}  // namespace GeneratedCommandList
namespace AcceptedCommandList {
inline constexpr AttributeId Id = 0x0000FFF9;
}  // namespace AcceptedCommandList
namespace EventList {
inline constexpr AttributeId Id = 0x0000FFFA;
}  // namespace EventList
namespace AttributeList {
inline constexpr AttributeId Id = 0x0000FFFB;
}  // namespace AttributeList
namespace FeatureMap {
inline constexpr AttributeId Id = 0x0000FFFC;
}  // namespace FeatureMap
namespace ClusterRevision {
inline constexpr AttributeId Id = 0x0000FFFD;
}  // namespace ClusterRevision
}  // namespace Attributes
}  // namespace OnOff

namespace Descriptor {
namespace Attributes {
namespace DeviceTypeList {
inline constexpr AttributeId Id = 0x00000000;
}  // namespace DeviceTypeList
namespace ServerList {
inline constexpr AttributeId Id = 0x00000001;
}  // namespace ServerList
namespace ClientList {
inline constexpr AttributeId Id = 0x00000002;
}  // namespace ClientList
namespace PartsList {
inline constexpr AttributeId Id = 0x00000003;
}  // namespace PartsList
namespace GeneratedCommandList {
inline constexpr AttributeId Id = 0x0000FFF8;
}  // namespace GeneratedCommandList
namespace AcceptedCommandList {
inline constexpr AttributeId Id = 0x0000FFF9;
}  // namespace AcceptedCommandList
namespace EventList {
inline constexpr AttributeId Id = 0x0000FFFA;
}  // namespace EventList
namespace AttributeList {
inline constexpr AttributeId Id = 0x0000FFFB;
}  // namespace AttributeList
namespace FeatureMap {
inline constexpr AttributeId Id = 0x0000FFFC;
}  // namespace FeatureMap
namespace ClusterRevision {
inline constexpr AttributeId Id = 0x0000FFFD;
}  // namespace ClusterRevision
}  // namespace Attributes
}  // namespace Descriptor

namespace AccessControl {
namespace Attributes {
namespace Acl {
inline constexpr AttributeId Id = 0x00000000;
}  // namespace Acl
namespace SubjectsPerAccessControlEntry {
inline constexpr AttributeId Id = 0x00000002;
}  // namespace SubjectsPerAccessControlEntry
namespace TargetsPerAccessControlEntry {
inline constexpr AttributeId Id = 0x00000003;
}  // namespace TargetsPerAccessControlEntry
namespace AccessControlEntriesPerFabric {
inline constexpr AttributeId Id = 0x00000004;
}  // namespace AccessControlEntriesPerFabric
namespace GeneratedCommandList {
inline constexpr AttributeId Id = 0x0000FFF8;
}  // namespace GeneratedCommandList
namespace AcceptedCommandList {
inline constexpr AttributeId Id = 0x0000FFF9;
}  // namespace AcceptedCommandList
namespace EventList {
inline constexpr AttributeId Id = 0x0000FFFA;
}  // namespace EventList
namespace AttributeList {
inline constexpr AttributeId Id = 0x0000FFFB;
}  // namespace AttributeList
namespace FeatureMap {
inline constexpr AttributeId Id = 0x0000FFFC;
}  // namespace FeatureMap
namespace ClusterRevision {
inline constexpr AttributeId Id = 0x0000FFFD;
}  // namespace ClusterRevision
}  // namespace Attributes
}  // namespace AccessControl

namespace BasicInformation {
namespace Attributes {
namespace DataModelRevision {
inline constexpr AttributeId Id = 0x00000000;
}  // namespace DataModelRevision
namespace VendorName {
inline constexpr AttributeId Id = 0x00000001;
}  // namespace VendorName
namespace VendorID {
inline constexpr AttributeId Id = 0x00000002;
}  // namespace VendorID
namespace ProductName {
inline constexpr AttributeId Id = 0x00000003;
}  // namespace ProductName
namespace ProductID {
inline constexpr AttributeId Id = 0x00000004;
}  // namespace ProductID
namespace NodeLabel {
inline constexpr AttributeId Id = 0x00000005;
}  // namespace NodeLabel
namespace Location {
inline constexpr AttributeId Id = 0x00000006;
}  // namespace Location
namespace HardwareVersion {
inline constexpr AttributeId Id = 0x00000007;
}  // namespace HardwareVersion
namespace HardwareVersionString {
inline constexpr AttributeId Id = 0x00000008;
}  // namespace HardwareVersionString
namespace SoftwareVersion {
inline constexpr AttributeId Id = 0x00000009;
}  // namespace SoftwareVersion
namespace SoftwareVersionString {
inline constexpr AttributeId Id = 0x0000000A;
}  // namespace SoftwareVersionString
namespace ManufacturingDate {
inline constexpr AttributeId Id = 0x0000000B;
}  // namespace ManufacturingDate
namespace PartNumber {
inline constexpr AttributeId Id = 0x0000000C;
}  // namespace PartNumber
namespace ProductURL {
inline constexpr AttributeId Id = 0x0000000D;
}  // namespace ProductURL
namespace ProductLabel {
inline constexpr AttributeId Id = 0x0000000E;
}  // namespace ProductLabel
namespace SerialNumber {
inline constexpr AttributeId Id = 0x0000000F;
}  // namespace SerialNumber
namespace LocalConfigDisabled {
inline constexpr AttributeId Id = 0x00000010;
}  // namespace LocalConfigDisabled
namespace UniqueID {
inline constexpr AttributeId Id = 0x00000012;
}  // namespace UniqueID
namespace CapabilityMinima {
inline constexpr AttributeId Id = 0x00000013;
}  // namespace CapabilityMinima
namespace SpecificationVersion {
inline constexpr AttributeId Id = 0x00000015;
}  // namespace SpecificationVersion
namespace MaxPathsPerInvoke {
inline constexpr AttributeId Id = 0x00000016;
}  // namespace MaxPathsPerInvoke
namespace GeneratedCommandList {
inline constexpr AttributeId Id = 0x0000FFF8;
}  // namespace GeneratedCommandList
namespace AcceptedCommandList {
inline constexpr AttributeId Id = 0x0000FFF9;
}  // namespace AcceptedCommandList
namespace EventList {
inline constexpr AttributeId Id = 0x0000FFFA;
}  // namespace EventList
namespace AttributeList {
inline constexpr AttributeId Id = 0x0000FFFB;
}  // namespace AttributeList
namespace FeatureMap {
inline constexpr AttributeId Id = 0x0000FFFC;
}  // namespace FeatureMap
namespace ClusterRevision {
inline constexpr AttributeId Id = 0x0000FFFD;
}  // namespace ClusterRevision
}  // namespace Attributes
}  // namespace BasicInformation

namespace GeneralCommissioning {
namespace Attributes {
namespace Breadcrumb {
inline constexpr AttributeId Id = 0x00000000;
}  // namespace Breadcrumb
namespace BasicCommissioningInfo {
inline constexpr AttributeId Id = 0x00000001;
}  // namespace BasicCommissioningInfo
namespace RegulatoryConfig {
inline constexpr AttributeId Id = 0x00000002;
}  // namespace RegulatoryConfig
namespace LocationCapability {
inline constexpr AttributeId Id = 0x00000003;
}  // namespace LocationCapability
namespace SupportsConcurrentConnection {
inline constexpr AttributeId Id = 0x00000004;
}  // namespace SupportsConcurrentConnection
namespace GeneratedCommandList {
inline constexpr AttributeId Id = 0x0000FFF8;
}  // namespace GeneratedCommandList
namespace AcceptedCommandList {
inline constexpr AttributeId Id = 0x0000FFF9;
}  // namespace AcceptedCommandList
namespace EventList {
inline constexpr AttributeId Id = 0x0000FFFA;
}  // namespace EventList
namespace AttributeList {
inline constexpr AttributeId Id = 0x0000FFFB;
}  // namespace AttributeList
namespace FeatureMap {
inline constexpr AttributeId Id = 0x0000FFFC;
}  // namespace FeatureMap
namespace ClusterRevision {
inline constexpr AttributeId Id = 0x0000FFFD;
}  // namespace ClusterRevision
}  // namespace Attributes
}  // namespace GeneralCommissioning

namespace GeneralDiagnostics {
namespace Attributes {
namespace NetworkInterfaces {
inline constexpr AttributeId Id = 0x00000000;
}  // namespace NetworkInterfaces
namespace RebootCount {
inline constexpr AttributeId Id = 0x00000001;
}  // namespace RebootCount
namespace UpTime {
inline constexpr AttributeId Id = 0x00000002;
}  // namespace UpTime
namespace TestEventTriggersEnabled {
inline constexpr AttributeId Id = 0x00000008;
}  // namespace TestEventTriggersEnabled
namespace GeneratedCommandList {
inline constexpr AttributeId Id = 0x0000FFF8;
}  // namespace GeneratedCommandList
namespace AcceptedCommandList {
inline constexpr AttributeId Id = 0x0000FFF9;
}  // namespace AcceptedCommandList
namespace EventList {
inline constexpr AttributeId Id = 0x0000FFFA;
}  // namespace EventList
namespace AttributeList {
inline constexpr AttributeId Id = 0x0000FFFB;
}  // namespace AttributeList
namespace FeatureMap {
inline constexpr AttributeId Id = 0x0000FFFC;
}  // namespace FeatureMap
namespace ClusterRevision {
inline constexpr AttributeId Id = 0x0000FFFD;
}  // namespace ClusterRevision
}  // namespace Attributes
}  // namespace GeneralDiagnostics

namespace AdministratorCommissioning {
namespace Attributes {
namespace WindowStatus {
inline constexpr AttributeId Id = 0x00000000;
}  // namespace WindowStatus
namespace AdminFabricIndex {
inline constexpr AttributeId Id = 0x00000001;
}  // namespace AdminFabricIndex
namespace AdminVendorId {
inline constexpr AttributeId Id = 0x00000002;
}  // namespace AdminVendorId
namespace GeneratedCommandList {
inline constexpr AttributeId Id = 0x0000FFF8;
}  // namespace GeneratedCommandList
namespace AcceptedCommandList {
inline constexpr AttributeId Id = 0x0000FFF9;
}  // namespace AcceptedCommandList
namespace EventList {
inline constexpr AttributeId Id = 0x0000FFFA;
}  // namespace EventList
namespace AttributeList {
inline constexpr AttributeId Id = 0x0000FFFB;
}  // namespace AttributeList
namespace FeatureMap {
inline constexpr AttributeId Id = 0x0000FFFC;
}  // namespace FeatureMap
namespace ClusterRevision {
inline constexpr AttributeId Id = 0x0000FFFD;
}  // namespace ClusterRevision
}  // namespace Attributes
}  // namespace AdministratorCommissioning

namespace OperationalCredentials {
namespace Attributes {
namespace NOCs {
inline constexpr AttributeId Id = 0x00000000;
}  // namespace NOCs
namespace Fabrics {
inline constexpr AttributeId Id = 0x00000001;
}  // namespace Fabrics
namespace SupportedFabrics {
inline constexpr AttributeId Id = 0x00000002;
}  // namespace SupportedFabrics
namespace CommissionedFabrics {
inline constexpr AttributeId Id = 0x00000003;
}  // namespace CommissionedFabrics
namespace TrustedRootCertificates {
inline constexpr AttributeId Id = 0x00000004;
}  // namespace TrustedRootCertificates
namespace CurrentFabricIndex {
inline constexpr AttributeId Id = 0x00000005;
}  // namespace CurrentFabricIndex
namespace GeneratedCommandList {
inline constexpr AttributeId Id = 0x0000FFF8;
}  // namespace GeneratedCommandList
namespace AcceptedCommandList {
inline constexpr AttributeId Id = 0x0000FFF9;
}  // namespace AcceptedCommandList
namespace EventList {
inline constexpr AttributeId Id = 0x0000FFFA;
}  // namespace EventList
namespace AttributeList {
inline constexpr AttributeId Id = 0x0000FFFB;
}  // namespace AttributeList
namespace FeatureMap {
inline constexpr AttributeId Id = 0x0000FFFC;
}  // namespace FeatureMap
namespace ClusterRevision {
inline constexpr AttributeId Id = 0x0000FFFD;
}  // namespace ClusterRevision
}  // namespace Attributes
}  // namespace OperationalCredentials

namespace GroupKeyManagement {
namespace Attributes {
namespace GroupKeyMap {
inline constexpr AttributeId Id = 0x00000000;
}  // namespace GroupKeyMap
namespace GroupTable {
inline constexpr AttributeId Id = 0x00000001;
}  // namespace GroupTable
namespace MaxGroupsPerFabric {
inline constexpr AttributeId Id = 0x00000002;
}  // namespace MaxGroupsPerFabric
namespace MaxGroupKeysPerFabric {
inline constexpr AttributeId Id = 0x00000003;
}  // namespace MaxGroupKeysPerFabric
namespace GeneratedCommandList {
inline constexpr AttributeId Id = 0x0000FFF8;
}  // namespace GeneratedCommandList
namespace AcceptedCommandList {
inline constexpr AttributeId Id = 0x0000FFF9;
}  // namespace AcceptedCommandList
namespace EventList {
inline constexpr AttributeId Id = 0x0000FFFA;
}  // namespace EventList
namespace AttributeList {
inline constexpr AttributeId Id = 0x0000FFFB;
}  // namespace AttributeList
namespace FeatureMap {
inline constexpr AttributeId Id = 0x0000FFFC;
}  // namespace FeatureMap
namespace ClusterRevision {
inline constexpr AttributeId Id = 0x0000FFFD;
}  // namespace ClusterRevision
}  // namespace Attributes
}  // namespace GroupKeyManagement

}  // namespace Clusters
}  // namespace app
}  // namespace chip

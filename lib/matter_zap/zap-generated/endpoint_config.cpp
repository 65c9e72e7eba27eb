// Generated endpoint configuration: the node's two fixed endpoints, their device types, clusters
// (server side), attribute tables with type, size, flags and defaults, command and event lists,
// and the cluster functions the flags name.
#include <app-common/zap-generated/callback.h>
#include <app-common/zap-generated/ids/Attributes.h>
#include <app-common/zap-generated/ids/Clusters.h>
#include <zap-generated/endpoint_config.h>

namespace {

using namespace chip::app::Clusters;

// Short aliases for the attribute mask flags, combined with | in the tables below.
constexpr EmberAfAttributeMask W = ATTRIBUTE_MASK_WRITABLE;
constexpr EmberAfAttributeMask NV = ATTRIBUTE_MASK_NONVOLATILE;
constexpr EmberAfAttributeMask MM = ATTRIBUTE_MASK_MIN_MAX;
// EXT marks attributes whose value is not kept in the generated table. Their entries here carry no
// default.
constexpr EmberAfAttributeMask EXT = ATTRIBUTE_MASK_EXTERNAL_STORAGE;
constexpr EmberAfAttributeMask S = ATTRIBUTE_MASK_SINGLETON;
constexpr EmberAfAttributeMask N = ATTRIBUTE_MASK_NULLABLE;

// Builds an entry in the order of EmberAfAttributeMetadata's members. The default value and bounds
// are 0 and null unless given.
constexpr EmberAfAttributeMetadata Attr(chip::AttributeId id, EmberAfAttributeType type, uint16_t size,
                                        EmberAfAttributeMask mask, uint32_t defaultValue = 0,
                                        const EmberAfAttributeMinMaxValue* minMax = nullptr) {
  return {id, type, size, mask, defaultValue, minMax};
}

// 0xFFFC and 0xFFFD are the global feature map and revision attributes. The Ext forms leave the
// value to outside storage; FeatureMap() and Revision() fix it as a default instead.
constexpr EmberAfAttributeMetadata FeatureMapExt = Attr(0xFFFC, ZCL_BITMAP32_ATTRIBUTE_TYPE, 4, EXT);
constexpr EmberAfAttributeMetadata RevisionExt = Attr(0xFFFD, ZCL_INT16U_ATTRIBUTE_TYPE, 2, EXT);
// For example, FeatureMap(1) in kOnOff stores 1 as the default, with no flags.
constexpr EmberAfAttributeMetadata FeatureMap(uint32_t value) {
  return Attr(0xFFFC, ZCL_BITMAP32_ATTRIBUTE_TYPE, 4, 0, value);
}
// The mask is optional; only BasicInformation passes S here.
constexpr EmberAfAttributeMetadata Revision(uint16_t value, EmberAfAttributeMask mask = 0) {
  return Attr(0xFFFD, ZCL_INT16U_ATTRIBUTE_TYPE, 2, mask, value);
}

// One-byte aliases for the attribute type codes, to keep the tables narrow.
constexpr uint8_t kArray = ZCL_ARRAY_ATTRIBUTE_TYPE;
constexpr uint8_t kStruct = ZCL_STRUCT_ATTRIBUTE_TYPE;
constexpr uint8_t kBool = ZCL_BOOLEAN_ATTRIBUTE_TYPE;
constexpr uint8_t kU8 = ZCL_INT8U_ATTRIBUTE_TYPE;
constexpr uint8_t kU16 = ZCL_INT16U_ATTRIBUTE_TYPE;
constexpr uint8_t kU32 = ZCL_INT32U_ATTRIBUTE_TYPE;
constexpr uint8_t kU64 = ZCL_INT64U_ATTRIBUTE_TYPE;
constexpr uint8_t kEnum8 = ZCL_ENUM8_ATTRIBUTE_TYPE;
constexpr uint8_t kBitmap8 = ZCL_BITMAP8_ATTRIBUTE_TYPE;
constexpr uint8_t kText = ZCL_CHAR_STRING_ATTRIBUTE_TYPE;
constexpr uint8_t kLongText = ZCL_LONG_CHAR_STRING_ATTRIBUTE_TYPE;
constexpr uint8_t kVendor = ZCL_VENDOR_ID_ATTRIBUTE_TYPE;
constexpr uint8_t kFabricIndex = ZCL_FABRIC_IDX_ATTRIBUTE_TYPE;

// --- Attributes ----------------------------------------------------------------------------------

constexpr EmberAfAttributeMetadata kDescriptor[] = {
    Attr(0x0000, kArray, 0, EXT), Attr(0x0001, kArray, 0, EXT), Attr(0x0002, kArray, 0, EXT),
    Attr(0x0003, kArray, 0, EXT), FeatureMapExt,                RevisionExt,
};

// The first entry is the only one here that is writable, and its value is kept outside the table.
constexpr EmberAfAttributeMetadata kAccessControl[] = {
    Attr(0x0000, kArray, 0, W | EXT), Attr(0x0002, kU16, 2, EXT), Attr(0x0003, kU16, 2, EXT),
    Attr(0x0004, kU16, 2, EXT),       FeatureMap(0),              RevisionExt,
};

// Only 0x0005 and 0x0010 lack EXT; they are writable and nonvolatile, so they are kept in the
// table. String sizes count the length prefix: one byte for kText, so 33 holds 32 characters, and
// two bytes for kLongText, so 258 holds 256. Every entry except 0x0013 and FeatureMap carries S.
constexpr EmberAfAttributeMetadata kBasicInformation[] = {
    Attr(0x0000, kU16, 2, EXT | S),         Attr(0x0001, kText, 33, EXT | S),
    Attr(0x0002, kVendor, 2, EXT | S),      Attr(0x0003, kText, 33, EXT | S),
    Attr(0x0004, kU16, 2, EXT | S),         Attr(0x0005, kText, 33, W | NV | S),
    Attr(0x0006, kText, 3, W | EXT | S),    Attr(0x0007, kU16, 2, EXT | S),
    Attr(0x0008, kText, 65, EXT | S),       Attr(0x0009, kU32, 4, EXT | S),
    Attr(0x000A, kText, 65, EXT | S),       Attr(0x000B, kText, 17, EXT | S),
    Attr(0x000C, kText, 33, EXT | S),       Attr(0x000D, kLongText, 258, EXT | S),
    Attr(0x000E, kText, 65, EXT | S),       Attr(0x000F, kText, 33, EXT | S),
    Attr(0x0010, kBool, 1, W | NV | S, 0),  Attr(0x0012, kText, 33, EXT | S),
    Attr(0x0013, kStruct, 0, EXT),          Attr(0x0015, kU32, 4, EXT | S),
    Attr(0x0016, kU16, 2, EXT | S),         FeatureMap(0),
    Revision(4, S),
};

// Only 0x0000 is stored in the table here: a writable 8-byte value with default 0, read and
// written by the Breadcrumb accessors.
constexpr EmberAfAttributeMetadata kGeneralCommissioning[] = {
    Attr(0x0000, kU64, 8, W, 0), Attr(0x0001, kStruct, 0, EXT), Attr(0x0002, kEnum8, 1, EXT),
    Attr(0x0003, kEnum8, 1, EXT), Attr(0x0004, kBool, 1, EXT),  FeatureMap(0),
    Revision(2),
};

// All entries are EXT, so this table adds nothing to the stored attribute space.
constexpr EmberAfAttributeMetadata kGeneralDiagnostics[] = {
    Attr(0x0000, kArray, 0, EXT), Attr(0x0001, kU16, 2, EXT), Attr(0x0002, kU64, 8, EXT),
    Attr(0x0008, kBool, 1, EXT),  FeatureMapExt,              RevisionExt,
};

// The entries at 0x0001 and 0x0002 are nullable as well as external.
constexpr EmberAfAttributeMetadata kAdministratorCommissioning[] = {
    Attr(0x0000, kEnum8, 1, EXT), Attr(0x0001, kFabricIndex, 1, EXT | N), Attr(0x0002, kVendor, 2, EXT | N),
    FeatureMap(0),                Revision(1),
};

// Every entry but the fixed FeatureMap and Revision is external.
constexpr EmberAfAttributeMetadata kOperationalCredentials[] = {
    Attr(0x0000, kArray, 0, EXT), Attr(0x0001, kArray, 0, EXT), Attr(0x0002, kU8, 1, EXT),
    Attr(0x0003, kU8, 1, EXT),    Attr(0x0004, kArray, 0, EXT), Attr(0x0005, kU8, 1, EXT),
    FeatureMap(0),                Revision(1),
};

// Only the first entry is writable.
constexpr EmberAfAttributeMetadata kGroupKeyManagement[] = {
    Attr(0x0000, kArray, 0, W | EXT), Attr(0x0001, kArray, 0, EXT), Attr(0x0002, kU16, 2, EXT),
    Attr(0x0003, kU16, 2, EXT),       FeatureMapExt,                RevisionExt,
};

// The entry at 0x0000 is writable with default 0; the entry at 0x0001 is read-only with default 0.
constexpr EmberAfAttributeMetadata kIdentify[] = {
    Attr(0x0000, kU16, 2, W, 0), Attr(0x0001, kEnum8, 1, 0, 0), FeatureMap(0), Revision(5),
};

// The single stored entry is a 1-byte bitmap with default 0.
constexpr EmberAfAttributeMetadata kGroups[] = {
    Attr(0x0000, kBitmap8, 1, 0, 0), FeatureMap(0), Revision(4),
};

// The fields are default 0, minimum 0 and maximum 2. With MM set on the StartUpOnOff entry, its
// value is bounded to 0 to 2.
constexpr EmberAfAttributeMinMaxValue kStartUpOnOffBounds = {0, 0, 2};
// The entry at 0x0000 is nonvolatile; 0x4000 defaults to 1; 0x4001 and 0x4002 are writable. The
// entry at 0x4003 is the 1-byte nullable enum that the StartUpOnOff accessors read and write.
constexpr EmberAfAttributeMetadata kOnOff[] = {
    Attr(0x0000, kBool, 1, NV, 0),
    Attr(0x4000, kBool, 1, 0, 1),
    Attr(0x4001, kU16, 2, W, 0),
    Attr(0x4002, kU16, 2, W, 0),
    Attr(0x4003, kEnum8, 1, W | NV | MM | N, 0, &kStartUpOnOffBounds),
    FeatureMap(1),  // Lighting
    Revision(6),
};

// --- Commands and events -------------------------------------------------------------------------

constexpr chip::CommandId kNone = kInvalidCommandId;
// The command lists end at kNone because EmberAfCluster takes no count for them. Here the requests
// 0x00, 0x02 and 0x04 are accepted, and their responses 0x01, 0x03 and 0x05 are generated.
constexpr chip::CommandId kGeneralCommissioningAccepted[] = {0x00, 0x02, 0x04, kNone};
constexpr chip::CommandId kGeneralCommissioningGenerated[] = {0x01, 0x03, 0x05, kNone};
constexpr chip::CommandId kGeneralDiagnosticsAccepted[] = {0x00, 0x01, kNone};
constexpr chip::CommandId kGeneralDiagnosticsGenerated[] = {0x02, kNone};
// Only 0x00 and 0x02 are accepted, matching Commands.h, which has no 0x01. No generated list is
// passed for this cluster.
constexpr chip::CommandId kAdministratorCommissioningAccepted[] = {0x00, 0x02, kNone};
constexpr chip::CommandId kOperationalCredentialsAccepted[] = {0x00, 0x02, 0x04, 0x06, 0x07, 0x09, 0x0A, 0x0B, kNone};
constexpr chip::CommandId kOperationalCredentialsGenerated[] = {0x01, 0x03, 0x05, 0x08, kNone};
constexpr chip::CommandId kGroupKeyManagementAccepted[] = {0x00, 0x01, 0x03, 0x04, kNone};
constexpr chip::CommandId kGroupKeyManagementGenerated[] = {0x02, 0x05, kNone};
constexpr chip::CommandId kIdentifyAccepted[] = {0x00, 0x40, kNone};
// Groups uses the numbers 0x00 to 0x03 on both sides; only the list a number is in tells request
// from response.
constexpr chip::CommandId kGroupsAccepted[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, kNone};
constexpr chip::CommandId kGroupsGenerated[] = {0x00, 0x01, 0x02, 0x03, kNone};
// This list must match the cases in OnOffDispatch.cpp.
constexpr chip::CommandId kOnOffAccepted[] = {0x00, 0x01, 0x02, 0x40, 0x41, 0x42, kNone};

// Event lists have no end marker. Their lengths are passed by hand as eventCount in kRootClusters
// (1, 4 and 1), so changing an array means changing that count too.
constexpr chip::EventId kAccessControlEvents[] = {0x00};
constexpr chip::EventId kBasicInformationEvents[] = {0x00, 0x01, 0x02, 0x03};
constexpr chip::EventId kGeneralDiagnosticsEvents[] = {0x03};

// --- Clusters ------------------------------------------------------------------------------------

constexpr EmberAfClusterFunctions kIdentifyFunctions = {emberAfIdentifyClusterServerInitCallback,
                                                        MatterIdentifyClusterServerAttributeChangedCallback, nullptr};
// The function slots are, in order, init, attribute-changed and shutdown. The cluster masks in
// kLightClusters must name exactly the slots that are filled.
constexpr EmberAfClusterFunctions kGroupsFunctions = {emberAfGroupsClusterServerInitCallback, nullptr, nullptr};
constexpr EmberAfClusterFunctions kOnOffFunctions = {emberAfOnOffClusterServerInitCallback, nullptr,
                                                     MatterOnOffClusterServerShutdownCallback};

// A is deduced from the array reference, so the attribute count always matches the table. The mask
// defaults to server-only, with no functions, command lists or events.
template <size_t A>
constexpr EmberAfCluster Cluster(chip::ClusterId id, const EmberAfAttributeMetadata (&attributes)[A],
                                 EmberAfClusterMask mask = CLUSTER_MASK_SERVER,
                                 const EmberAfClusterFunctions* functions = nullptr,
                                 const chip::CommandId* accepted = nullptr, const chip::CommandId* generated = nullptr,
                                 const chip::EventId* events = nullptr, uint16_t eventCount = 0) {
  // eventCount is not derived like A and must match the events array.
  return {id, attributes, static_cast<uint16_t>(A), mask, functions, accepted, generated, events, eventCount};
}

// The root endpoint has eight clusters. Only three pass event lists, and only five pass command
// lists.
constexpr EmberAfCluster kRootClusters[] = {
    Cluster(Descriptor::Id, kDescriptor),
    Cluster(AccessControl::Id, kAccessControl, CLUSTER_MASK_SERVER, nullptr, nullptr, nullptr, kAccessControlEvents, 1),
    Cluster(BasicInformation::Id, kBasicInformation, CLUSTER_MASK_SERVER, nullptr, nullptr, nullptr,
            kBasicInformationEvents, 4),
    Cluster(GeneralCommissioning::Id, kGeneralCommissioning, CLUSTER_MASK_SERVER, nullptr,
            kGeneralCommissioningAccepted, kGeneralCommissioningGenerated),
    Cluster(GeneralDiagnostics::Id, kGeneralDiagnostics, CLUSTER_MASK_SERVER, nullptr, kGeneralDiagnosticsAccepted,
            kGeneralDiagnosticsGenerated, kGeneralDiagnosticsEvents, 1),
    Cluster(AdministratorCommissioning::Id, kAdministratorCommissioning, CLUSTER_MASK_SERVER, nullptr,
            kAdministratorCommissioningAccepted),
    Cluster(OperationalCredentials::Id, kOperationalCredentials, CLUSTER_MASK_SERVER, nullptr,
            kOperationalCredentialsAccepted, kOperationalCredentialsGenerated),
    Cluster(GroupKeyManagement::Id, kGroupKeyManagement, CLUSTER_MASK_SERVER, nullptr, kGroupKeyManagementAccepted,
            kGroupKeyManagementGenerated),
};

// The light endpoint has four clusters. The Descriptor entry reuses kDescriptor from the root
// endpoint, so both endpoints share one attribute table.
constexpr EmberAfCluster kLightClusters[] = {
    Cluster(Identify::Id, kIdentify,
            CLUSTER_MASK_SERVER | CLUSTER_MASK_INIT_FUNCTION | CLUSTER_MASK_ATTRIBUTE_CHANGED_FUNCTION,
            &kIdentifyFunctions, kIdentifyAccepted),
    Cluster(Groups::Id, kGroups, CLUSTER_MASK_SERVER | CLUSTER_MASK_INIT_FUNCTION, &kGroupsFunctions, kGroupsAccepted,
            kGroupsGenerated),
    Cluster(OnOff::Id, kOnOff, CLUSTER_MASK_SERVER | CLUSTER_MASK_INIT_FUNCTION | CLUSTER_MASK_SHUTDOWN_FUNCTION,
            &kOnOffFunctions, kOnOffAccepted),
    Cluster(Descriptor::Id, kDescriptor),
};

// Cluster counts come from the array sizes (8 and 4) and are narrowed to uint8_t.
constexpr EmberAfEndpointType kEndpointTypes[] = {
    {kRootClusters, static_cast<uint8_t>(sizeof(kRootClusters) / sizeof(kRootClusters[0]))},
    {kLightClusters, static_cast<uint8_t>(sizeof(kLightClusters) / sizeof(kLightClusters[0]))},
};

// Each endpoint lists one device type, and the count 1 in kGeneratedFixedEndpoints must match.
constexpr EmberAfDeviceType kRootNode[] = {{0x0016, 1}};
constexpr EmberAfDeviceType kOnOffLight[] = {{0x0100, 1}};

// Checked at compile time, so a stored attribute that overflows the 256-entry room fails the build
// rather than running.
static_assert(kEndpointTypes[0].TableSize() + kEndpointTypes[1].TableSize() <= kGeneratedAttributeTableSize,
              "the attribute table's room is too small for the generated attributes");
// 8 + 4 = 12. A cluster added to either endpoint needs kGeneratedClusterInstanceCount raised, or
// the build fails.
static_assert(kEndpointTypes[0].clusterCount + kEndpointTypes[1].clusterCount == kGeneratedClusterInstanceCount,
              "one data version per cluster instance");

}  // namespace

// Endpoint ids 0 and 1 each point at their cluster list and device-type list. Their order follows
// kGeneratedFixedEndpointCount, which is 2.
const EmberAfFixedEndpoint kGeneratedFixedEndpoints[kGeneratedFixedEndpointCount] = {
    {0, &kEndpointTypes[0], kRootNode, 1, chip::kInvalidEndpointId},
    {1, &kEndpointTypes[1], kOnOffLight, 1, chip::kInvalidEndpointId},
};

#pragma once
// Typed reads and writes of table attributes through the data model engine (emberAfReadAttribute
// / emberAfWriteAttribute with the attribute's type code); the result is the engine's status.
// Matter thread with the stack lock held.
#include <app-common/zap-generated/cluster-objects.h>
#include <app-common/zap-generated/ids/Attributes.h>
#include <app/data-model/Nullable.h>
#include <lib/core/DataModelTypes.h>
#include <protocols/interaction_model/StatusCode.h>

namespace chip {
namespace app {
namespace Clusters {

using AccessorStatus = Protocols::InteractionModel::Status;

namespace Identify {
namespace Attributes {
namespace IdentifyTime {
AccessorStatus Get(EndpointId endpoint, uint16_t* value);
AccessorStatus Set(EndpointId endpoint, uint16_t value);
}  // namespace IdentifyTime
namespace IdentifyType {
AccessorStatus Get(EndpointId endpoint, IdentifyTypeEnum* value);
AccessorStatus Set(EndpointId endpoint, IdentifyTypeEnum value);
}  // namespace IdentifyType
}  // namespace Attributes
}  // namespace Identify

namespace Groups {
namespace Attributes {
namespace NameSupport {
AccessorStatus Get(EndpointId endpoint, uint8_t* value);
AccessorStatus Set(EndpointId endpoint, uint8_t value);
}  // namespace NameSupport
namespace FeatureMap {
AccessorStatus Get(EndpointId endpoint, uint32_t* value);
AccessorStatus Set(EndpointId endpoint, uint32_t value);
}  // namespace FeatureMap
}  // namespace Attributes
}  // namespace Groups

namespace OnOff {
namespace Attributes {
namespace OnOff {
AccessorStatus Get(EndpointId endpoint, bool* value);
AccessorStatus Set(EndpointId endpoint, bool value);
}  // namespace OnOff
namespace GlobalSceneControl {
AccessorStatus Get(EndpointId endpoint, bool* value);
AccessorStatus Set(EndpointId endpoint, bool value);
}  // namespace GlobalSceneControl
namespace OnTime {
AccessorStatus Get(EndpointId endpoint, uint16_t* value);
AccessorStatus Set(EndpointId endpoint, uint16_t value);
}  // namespace OnTime
namespace OffWaitTime {
AccessorStatus Get(EndpointId endpoint, uint16_t* value);
AccessorStatus Set(EndpointId endpoint, uint16_t value);
}  // namespace OffWaitTime
namespace StartUpOnOff {
// Null when the stored byte is 0xFF (the null encoding).
AccessorStatus Get(EndpointId endpoint, DataModel::Nullable<StartUpOnOffEnum>& value);
// 0xFF (the null encoding) is refused with ConstraintError: use SetNull.
AccessorStatus Set(EndpointId endpoint, StartUpOnOffEnum value);
AccessorStatus SetNull(EndpointId endpoint);
AccessorStatus Set(EndpointId endpoint, const DataModel::Nullable<StartUpOnOffEnum>& value);
}  // namespace StartUpOnOff
namespace FeatureMap {
AccessorStatus Get(EndpointId endpoint, uint32_t* value);
}  // namespace FeatureMap
}  // namespace Attributes
}  // namespace OnOff

namespace GeneralCommissioning {
namespace Attributes {
namespace Breadcrumb {
AccessorStatus Get(EndpointId endpoint, uint64_t* value);
AccessorStatus Set(EndpointId endpoint, uint64_t value);
}  // namespace Breadcrumb
}  // namespace Attributes
}  // namespace GeneralCommissioning

}  // namespace Clusters
}  // namespace app
}  // namespace chip

// Generated typed accessors: each a read or write of the attribute through the engine with the
// attribute's type code, in the table's little-endian form.
#include <app-common/zap-generated/attributes/Accessors.h>
#include <app/util/attribute-storage.h>

#include <type_traits>

namespace chip {
namespace app {
namespace Clusters {
namespace {

using Protocols::InteractionModel::Status;

// Reads exactly sizeof(T) bytes into a zeroed buffer and assembles them little-endian. The
// engine's status is returned unchanged on failure. A null value pointer is only checked after a
// successful read and gives Failure without writing anything.
template <typename T>
Status Read(EndpointId endpoint, ClusterId cluster, AttributeId attribute, T* value) {
  // Only integer, bool and enum targets compile. String, array and struct attributes need other
  // code.
  static_assert(std::is_integral_v<T> || std::is_enum_v<T>);
  // The buffer size passed to the engine caps the read at the width of T.
  uint8_t bytes[sizeof(T)] = {};
  const Status status = emberAfReadAttribute(endpoint, cluster, attribute, bytes, sizeof bytes);
  if (status != Status::Success) return status;
  if (value == nullptr) return Status::Failure;
  uint64_t raw = 0;
  // The loop walks from the last byte to the first, so bytes[0] becomes the lowest byte. For
  // example, {0x34, 0x12} for a uint16_t gives 0x1234. The 64-bit raw value holds even the 8-byte
  // Breadcrumb.
  for (size_t i = sizeof(T); i > 0; --i) raw = (raw << 8) | bytes[i - 1];
  // Any nonzero stored byte, such as 0x02, reads as true.
  if constexpr (std::is_same_v<T, bool>) {
    *value = raw != 0;
  } else {
    *value = static_cast<T>(raw);
  }
  return Status::Success;
}

// Lays the value out little-endian in sizeof(T) bytes and hands the engine the attribute's type
// code. For example, OnTime 0x1234 is written as {0x34, 0x12}. Callers narrow bool and enum values
// to uint8_t so that exactly one byte is written.
template <typename T>
Status Write(EndpointId endpoint, ClusterId cluster, AttributeId attribute, T value, EmberAfAttributeType type) {
  uint8_t bytes[sizeof(T)];
  uint64_t raw = static_cast<uint64_t>(value);
  // Each step stores the low byte of raw and shifts the next byte down.
  for (size_t i = 0; i < sizeof(T); ++i, raw >>= 8) bytes[i] = static_cast<uint8_t>(raw);
  return emberAfWriteAttribute(endpoint, cluster, attribute, bytes, type);
}

}  // namespace

namespace Identify::Attributes {
Status IdentifyTime::Get(EndpointId endpoint, uint16_t* value) {
  return Read(endpoint, Identify::Id, IdentifyTime::Id, value);
}
Status IdentifyTime::Set(EndpointId endpoint, uint16_t value) {
  return Write(endpoint, Identify::Id, IdentifyTime::Id, value, ZCL_INT16U_ATTRIBUTE_TYPE);
}
Status IdentifyType::Get(EndpointId endpoint, IdentifyTypeEnum* value) {
  return Read(endpoint, Identify::Id, IdentifyType::Id, value);
}
Status IdentifyType::Set(EndpointId endpoint, IdentifyTypeEnum value) {
  // The enum is narrowed to uint8_t so that a single byte is written, matching the 1-byte
  // IdentifyType entry in kIdentify.
  return Write(endpoint, Identify::Id, IdentifyType::Id, static_cast<uint8_t>(value), ZCL_ENUM8_ATTRIBUTE_TYPE);
}
}  // namespace Identify::Attributes

namespace Groups::Attributes {
Status NameSupport::Get(EndpointId endpoint, uint8_t* value) {
  return Read(endpoint, Groups::Id, NameSupport::Id, value);
}
Status NameSupport::Set(EndpointId endpoint, uint8_t value) {
  // NameSupport is a 1-byte bitmap in kGroups, so the value is passed as uint8_t with the bitmap8
  // type code.
  return Write(endpoint, Groups::Id, NameSupport::Id, value, ZCL_BITMAP8_ATTRIBUTE_TYPE);
}
Status FeatureMap::Get(EndpointId endpoint, uint32_t* value) {
  return Read(endpoint, Groups::Id, FeatureMap::Id, value);
}
Status FeatureMap::Set(EndpointId endpoint, uint32_t value) {
  return Write(endpoint, Groups::Id, FeatureMap::Id, value, ZCL_BITMAP32_ATTRIBUTE_TYPE);
}
}  // namespace Groups::Attributes

namespace OnOff::Attributes {
// Read's bool branch turns any nonzero stored byte into true.
Status OnOff::Get(EndpointId endpoint, bool* value) { return Read(endpoint, Clusters::OnOff::Id, OnOff::Id, value); }
Status OnOff::Set(EndpointId endpoint, bool value) {
  // The bool is narrowed to a single byte, 0 or 1, matching the 1-byte boolean entry in kOnOff.
  return Write(endpoint, Clusters::OnOff::Id, OnOff::Id, static_cast<uint8_t>(value), ZCL_BOOLEAN_ATTRIBUTE_TYPE);
}
Status GlobalSceneControl::Get(EndpointId endpoint, bool* value) {
  return Read(endpoint, Clusters::OnOff::Id, GlobalSceneControl::Id, value);
}
Status GlobalSceneControl::Set(EndpointId endpoint, bool value) {
  return Write(endpoint, Clusters::OnOff::Id, GlobalSceneControl::Id, static_cast<uint8_t>(value),
               ZCL_BOOLEAN_ATTRIBUTE_TYPE);
}
Status OnTime::Get(EndpointId endpoint, uint16_t* value) {
  return Read(endpoint, Clusters::OnOff::Id, OnTime::Id, value);
}
Status OnTime::Set(EndpointId endpoint, uint16_t value) {
  return Write(endpoint, Clusters::OnOff::Id, OnTime::Id, value, ZCL_INT16U_ATTRIBUTE_TYPE);
}
Status OffWaitTime::Get(EndpointId endpoint, uint16_t* value) {
  return Read(endpoint, Clusters::OnOff::Id, OffWaitTime::Id, value);
}
Status OffWaitTime::Set(EndpointId endpoint, uint16_t value) {
  return Write(endpoint, Clusters::OnOff::Id, OffWaitTime::Id, value, ZCL_INT16U_ATTRIBUTE_TYPE);
}

// StartUpOnOff stores one byte, with 0xFF as its null marker. For example, a stored 0x01 gives a
// non-null enum value of 1, while 0xFF gives null. A failed read leaves value untouched.
Status StartUpOnOff::Get(EndpointId endpoint, DataModel::Nullable<StartUpOnOffEnum>& value) {
  uint8_t raw = 0;
  const Status status = Read(endpoint, Clusters::OnOff::Id, StartUpOnOff::Id, &raw);
  if (status != Status::Success) return status;
  if (raw == 0xFF) {
    value.SetNull();
  } else {
    value.SetNonNull(static_cast<StartUpOnOffEnum>(raw));
  }
  return Status::Success;
}
Status StartUpOnOff::Set(EndpointId endpoint, StartUpOnOffEnum value) {
  // 0xFF is rejected because it is the null marker; clear the value with SetNull instead.
  if (static_cast<uint8_t>(value) == 0xFF) return Status::ConstraintError;
  return Write(endpoint, Clusters::OnOff::Id, StartUpOnOff::Id, static_cast<uint8_t>(value), ZCL_ENUM8_ATTRIBUTE_TYPE);
}
Status StartUpOnOff::SetNull(EndpointId endpoint) {
  // Writes the null marker directly. The kOnOff entry carries the N flag for this.
  return Write(endpoint, Clusters::OnOff::Id, StartUpOnOff::Id, uint8_t{0xFF}, ZCL_ENUM8_ATTRIBUTE_TYPE);
}
Status StartUpOnOff::Set(EndpointId endpoint, const DataModel::Nullable<StartUpOnOffEnum>& value) {
  // A non-null value of 0xFF goes through Set and is therefore refused with ConstraintError.
  return value.IsNull() ? SetNull(endpoint) : Set(endpoint, value.Value());
}
// The On/Off FeatureMap has a getter only; its value is fixed by FeatureMap(1) in the table.
Status FeatureMap::Get(EndpointId endpoint, uint32_t* value) {
  return Read(endpoint, Clusters::OnOff::Id, FeatureMap::Id, value);
}
}  // namespace OnOff::Attributes

namespace GeneralCommissioning::Attributes {
// Breadcrumb is the 8-byte entry in kGeneralCommissioning; Read assembles all eight bytes into the
// uint64_t.
Status Breadcrumb::Get(EndpointId endpoint, uint64_t* value) {
  return Read(endpoint, GeneralCommissioning::Id, Breadcrumb::Id, value);
}
Status Breadcrumb::Set(EndpointId endpoint, uint64_t value) {
  // All eight bytes are written, lowest first.
  return Write(endpoint, GeneralCommissioning::Id, Breadcrumb::Id, value, ZCL_INT64U_ATTRIBUTE_TYPE);
}
}  // namespace GeneralCommissioning::Attributes

}  // namespace Clusters
}  // namespace app
}  // namespace chip

#pragma once
// The data model's identifiers. Cluster, attribute, command and event ids are 32-bit "MEI"s: a
// vendor prefix in the high 16 bits and the id within it in the low 16 (standard ones have prefix
// 0).
#include <cstdint>

namespace chip {

using EndpointId = uint16_t;
using ClusterId = uint32_t;
using AttributeId = uint32_t;
using CommandId = uint32_t;
using EventId = uint32_t;
using DeviceTypeId = uint32_t;
using DataVersion = uint32_t;
using FabricIndex = uint8_t;
using NodeId = uint64_t;
using GroupId = uint16_t;

constexpr EndpointId kInvalidEndpointId = 0xFFFF;
constexpr FabricIndex kUndefinedFabricIndex = 0;
constexpr FabricIndex kMinValidFabricIndex = 1;
constexpr FabricIndex kMaxValidFabricIndex = 254;

constexpr bool IsValidFabricIndex(FabricIndex index) {
  return index >= kMinValidFabricIndex && index <= kMaxValidFabricIndex;
}

// The halves of an id as log lines print them ("0x0000_0006").
constexpr uint16_t MeiPrefix(uint32_t id) { return static_cast<uint16_t>(id >> 16); }
constexpr uint16_t MeiSuffix(uint32_t id) { return static_cast<uint16_t>(id & 0xFFFF); }

}  // namespace chip

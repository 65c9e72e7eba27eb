/*
 * Defines the Identify cluster's enums and its two command structs. Each struct reports its
 * command id and the Identify cluster id, and moves its fields through DataModel::EncodeFields and
 * DecodeFields as field 0 and, for TriggerEffect, field 1. Both commands use one struct for Type
 * and DecodableType.
 */
#pragma once
// Identify (0x0003): its enums and commands.
#include <app-common/zap-generated/ids/Clusters.h>
#include <app-common/zap-generated/ids/Commands.h>
#include <app/data-model/StructFields.h>

namespace chip {
namespace app {
namespace Clusters {
namespace Identify {

enum class IdentifyTypeEnum : uint8_t {
  kNone = 0,
  kLightOutput = 1,
  kVisibleIndicator = 2,
  kAudibleBeep = 3,
  kDisplay = 4,
  kActuator = 5,
};

// The codes are not contiguous; a range test such as value <= kOkay would miss kChannelChange
// (0x0B) and both stop codes (0xFE, 0xFF), so compare against the named enumerators instead.
enum class EffectIdentifierEnum : uint8_t {
  kBlink = 0x00,
  kBreathe = 0x01,
  kOkay = 0x02,
  kChannelChange = 0x0B,
  kFinishEffect = 0xFE,
  kStopEffect = 0xFF,
};

enum class EffectVariantEnum : uint8_t {
  kDefault = 0,
};

namespace Commands {

namespace Identify {
struct Type {
  static constexpr CommandId GetCommandId() { return Id; }
  static constexpr ClusterId GetClusterId() { return Clusters::Identify::Id; }

  uint16_t identifyTime = 0;

  CHIP_ERROR Encode(TLV::TLVWriter& writer, TLV::Tag tag) const {
    return DataModel::EncodeFields(writer, tag, DataModel::Field(0, identifyTime));
  }
  CHIP_ERROR Decode(TLV::TLVReader& reader) { return DataModel::DecodeFields(reader, DataModel::Field(0, identifyTime)); }
};
using DecodableType = Type;
}  // namespace Identify

namespace TriggerEffect {
struct Type {
  static constexpr CommandId GetCommandId() { return Id; }
  static constexpr ClusterId GetClusterId() { return Clusters::Identify::Id; }

  // A default-built TriggerEffect therefore encodes as kBlink with kDefault, both 0.
  EffectIdentifierEnum effectIdentifier = EffectIdentifierEnum::kBlink;
  EffectVariantEnum effectVariant = EffectVariantEnum::kDefault;

  CHIP_ERROR Encode(TLV::TLVWriter& writer, TLV::Tag tag) const {
    return DataModel::EncodeFields(writer, tag, DataModel::Field(0, effectIdentifier), DataModel::Field(1, effectVariant));
  }
  CHIP_ERROR Decode(TLV::TLVReader& reader) {
    return DataModel::DecodeFields(reader, DataModel::Field(0, effectIdentifier), DataModel::Field(1, effectVariant));
  }
};
using DecodableType = Type;
}  // namespace TriggerEffect

}  // namespace Commands
}  // namespace Identify
}  // namespace Clusters
}  // namespace app
}  // namespace chip

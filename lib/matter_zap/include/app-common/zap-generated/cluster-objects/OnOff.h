/*
 * Defines the On/Off cluster's enums, its feature and control bits, and its command structs. The
 * four commands without fields share EmptyCommand and differ only in the command id it returns.
 * OffWithEffect and OnWithTimedOff are written out, and their fields go through
 * DataModel::EncodeFields and DecodeFields numbered from 0 in declaration order. Every command
 * aliases DecodableType to Type, so one struct serves both the sender and the receiver.
 */
#pragma once
// On/Off (0x0006): its enums, features and commands.
#include <app-common/zap-generated/ids/Clusters.h>
#include <app-common/zap-generated/ids/Commands.h>
#include <app/data-model/StructFields.h>

namespace chip {
namespace app {
namespace Clusters {
namespace OnOff {

enum class StartUpOnOffEnum : uint8_t {
  kOff = 0,
  kOn = 1,
  kToggle = 2,
  // This sits just past kToggle, so 3 is the first code that is none of kOff, kOn or kToggle.
  kUnknownEnumValue = 3,
};

// It shares its name with Identify's EffectIdentifierEnum but lives in OnOff, so code that names
// both must qualify them.
enum class EffectIdentifierEnum : uint8_t {
  kDelayedAllOff = 0,
  kDyingLight = 1,
};

enum class Feature : uint32_t {
  kLighting = 0x1,
};

// OnOffControlBitmap
constexpr uint8_t kAcceptOnlyWhenOn = 0x1;

namespace Commands {

// The commands without fields.
template <CommandId kId>
struct EmptyCommand {
  static constexpr CommandId GetCommandId() { return kId; }
  static constexpr ClusterId GetClusterId() { return Clusters::OnOff::Id; }
  CHIP_ERROR Encode(TLV::TLVWriter& writer, TLV::Tag tag) const { return DataModel::EncodeFields(writer, tag); }
  CHIP_ERROR Decode(TLV::TLVReader& reader) { return DataModel::DecodeFields(reader); }
};

namespace Off {
using Type = EmptyCommand<Id>;
using DecodableType = Type;
}  // namespace Off
namespace On {
using Type = EmptyCommand<Id>;
using DecodableType = Type;
}  // namespace On
namespace Toggle {
using Type = EmptyCommand<Id>;
using DecodableType = Type;
}  // namespace Toggle
namespace OnWithRecallGlobalScene {
using Type = EmptyCommand<Id>;
using DecodableType = Type;
}  // namespace OnWithRecallGlobalScene

namespace OffWithEffect {
struct Type {
  static constexpr CommandId GetCommandId() { return Id; }
  static constexpr ClusterId GetClusterId() { return Clusters::OnOff::Id; }

  EffectIdentifierEnum effectIdentifier = EffectIdentifierEnum::kDelayedAllOff;
  // A plain byte rather than an enum, so any variant from 0 to 255 decodes.
  uint8_t effectVariant = 0;

  CHIP_ERROR Encode(TLV::TLVWriter& writer, TLV::Tag tag) const {
    return DataModel::EncodeFields(writer, tag, DataModel::Field(0, effectIdentifier), DataModel::Field(1, effectVariant));
  }
  CHIP_ERROR Decode(TLV::TLVReader& reader) {
    return DataModel::DecodeFields(reader, DataModel::Field(0, effectIdentifier), DataModel::Field(1, effectVariant));
  }
};
using DecodableType = Type;
}  // namespace OffWithEffect

namespace OnWithTimedOff {
struct Type {
  static constexpr CommandId GetCommandId() { return Id; }
  static constexpr ClusterId GetClusterId() { return Clusters::OnOff::Id; }

  uint8_t onOffControl = 0;
  uint16_t onTime = 0;
  uint16_t offWaitTime = 0;

  // The fields are numbered onOffControl 0, onTime 1, offWaitTime 2, and Decode uses the same
  // numbers; reordering one list without the other would swap the two times.
  CHIP_ERROR Encode(TLV::TLVWriter& writer, TLV::Tag tag) const {
    return DataModel::EncodeFields(writer, tag, DataModel::Field(0, onOffControl), DataModel::Field(1, onTime),
                                   DataModel::Field(2, offWaitTime));
  }
  CHIP_ERROR Decode(TLV::TLVReader& reader) {
    return DataModel::DecodeFields(reader, DataModel::Field(0, onOffControl), DataModel::Field(1, onTime),
                                   DataModel::Field(2, offWaitTime));
  }
};
using DecodableType = Type;
}  // namespace OnWithTimedOff

}  // namespace Commands
}  // namespace OnOff
}  // namespace Clusters
}  // namespace app
}  // namespace chip

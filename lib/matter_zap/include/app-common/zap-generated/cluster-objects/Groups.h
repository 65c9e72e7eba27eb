/*
 * Defines the Groups cluster's command and response types. Each struct reports its command id and
 * the Groups cluster id, and its Encode and Decode pass its fields to DataModel::EncodeFields and
 * DecodeFields numbered 0, 1, 2 in declaration order. Three templates keyed on the command id hold
 * the layouts that several commands share, and each command namespace aliases Type, what a sender
 * fills, and DecodableType, what a receiver reads, to one of them. The two list-bearing types
 * split Type from DecodableType, because a sent list is a DataModel::List and a received one is a
 * DecodableList.
 */
#pragma once
// Groups (0x0004): its bitmaps, features, commands and responses.
#include <app-common/zap-generated/ids/Clusters.h>
#include <app-common/zap-generated/ids/Commands.h>
#include <app/data-model/StructFields.h>

namespace chip {
namespace app {
namespace Clusters {
namespace Groups {

// NameSupportBitmap
constexpr uint8_t kGroupNamesSupported = 0x80;

enum class Feature : uint32_t {
  kGroupNames = 0x1,
};

// Longest group name, in bytes.
constexpr size_t kMaxGroupNameLength = 16;

namespace Commands {

// kId is used only to report the command id, so ViewGroup and RemoveGroup share one layout yet are
// separate instantiations when their ids differ.
template <CommandId kId>
struct GroupIdCommand {
  static constexpr CommandId GetCommandId() { return kId; }
  static constexpr ClusterId GetClusterId() { return Clusters::Groups::Id; }

  GroupId groupID = 0;

  CHIP_ERROR Encode(TLV::TLVWriter& writer, TLV::Tag tag) const {
    // Field number 0 here must match the number in Decode; if either one changes alone, a round
    // trip would no longer find groupID.
    return DataModel::EncodeFields(writer, tag, DataModel::Field(0, groupID));
  }
  CHIP_ERROR Decode(TLV::TLVReader& reader) { return DataModel::DecodeFields(reader, DataModel::Field(0, groupID)); }
};

template <CommandId kId>
struct GroupIdAndNameCommand {
  static constexpr CommandId GetCommandId() { return kId; }
  static constexpr ClusterId GetClusterId() { return Clusters::Groups::Id; }

  GroupId groupID = 0;
  // A CharSpan views the bytes it was decoded from and does not own them, so it stays valid only
  // as long as that buffer does.
  CharSpan groupName;

  CHIP_ERROR Encode(TLV::TLVWriter& writer, TLV::Tag tag) const {
    return DataModel::EncodeFields(writer, tag, DataModel::Field(0, groupID), DataModel::Field(1, groupName));
  }
  CHIP_ERROR Decode(TLV::TLVReader& reader) {
    return DataModel::DecodeFields(reader, DataModel::Field(0, groupID), DataModel::Field(1, groupName));
  }
};

// A response with a status and the group.
template <CommandId kId>
struct StatusAndGroupResponse {
  static constexpr CommandId GetCommandId() { return kId; }
  static constexpr ClusterId GetClusterId() { return Clusters::Groups::Id; }

  // A raw byte rather than an enum, so any status from 0 to 255 decodes.
  uint8_t status = 0;
  GroupId groupID = 0;

  CHIP_ERROR Encode(TLV::TLVWriter& writer, TLV::Tag tag) const {
    return DataModel::EncodeFields(writer, tag, DataModel::Field(0, status), DataModel::Field(1, groupID));
  }
  CHIP_ERROR Decode(TLV::TLVReader& reader) {
    return DataModel::DecodeFields(reader, DataModel::Field(0, status), DataModel::Field(1, groupID));
  }
};

namespace AddGroup {
using Type = GroupIdAndNameCommand<Id>;
using DecodableType = Type;
}  // namespace AddGroup
namespace ViewGroup {
using Type = GroupIdCommand<Id>;
using DecodableType = Type;
}  // namespace ViewGroup
namespace RemoveGroup {
using Type = GroupIdCommand<Id>;
using DecodableType = Type;
}  // namespace RemoveGroup
namespace AddGroupIfIdentifying {
using Type = GroupIdAndNameCommand<Id>;
using DecodableType = Type;
}  // namespace AddGroupIfIdentifying

namespace RemoveAllGroups {
// With no fields, Encode writes an empty structure under tag and Decode expects one.
struct Type {
  static constexpr CommandId GetCommandId() { return Id; }
  static constexpr ClusterId GetClusterId() { return Clusters::Groups::Id; }
  CHIP_ERROR Encode(TLV::TLVWriter& writer, TLV::Tag tag) const { return DataModel::EncodeFields(writer, tag); }
  CHIP_ERROR Decode(TLV::TLVReader& reader) { return DataModel::DecodeFields(reader); }
};
using DecodableType = Type;
}  // namespace RemoveAllGroups

namespace GetGroupMembership {
// Type holds a List of const GroupId that points at ids owned by the caller, which must outlive
// Encode, and only DecodableType can Decode, reading the ids from the TLV as its DecodableList is
// walked.
struct Type {
  static constexpr CommandId GetCommandId() { return Id; }
  static constexpr ClusterId GetClusterId() { return Clusters::Groups::Id; }
  DataModel::List<const GroupId> groupList;
  CHIP_ERROR Encode(TLV::TLVWriter& writer, TLV::Tag tag) const {
    return DataModel::EncodeFields(writer, tag, DataModel::Field(0, groupList));
  }
};
struct DecodableType {
  DataModel::DecodableList<GroupId> groupList;
  CHIP_ERROR Decode(TLV::TLVReader& reader) { return DataModel::DecodeFields(reader, DataModel::Field(0, groupList)); }
};
}  // namespace GetGroupMembership

namespace AddGroupResponse {
using Type = StatusAndGroupResponse<Id>;
using DecodableType = Type;
}  // namespace AddGroupResponse
namespace RemoveGroupResponse {
using Type = StatusAndGroupResponse<Id>;
using DecodableType = Type;
}  // namespace RemoveGroupResponse

namespace ViewGroupResponse {
// Its fields 0 and 1 match StatusAndGroupResponse, and groupName is added as field 2, so it is
// written out rather than built from that template.
struct Type {
  static constexpr CommandId GetCommandId() { return Id; }
  static constexpr ClusterId GetClusterId() { return Clusters::Groups::Id; }

  uint8_t status = 0;
  GroupId groupID = 0;
  CharSpan groupName;

  CHIP_ERROR Encode(TLV::TLVWriter& writer, TLV::Tag tag) const {
    return DataModel::EncodeFields(writer, tag, DataModel::Field(0, status), DataModel::Field(1, groupID),
                                   DataModel::Field(2, groupName));
  }
  CHIP_ERROR Decode(TLV::TLVReader& reader) {
    return DataModel::DecodeFields(reader, DataModel::Field(0, status), DataModel::Field(1, groupID),
                                   DataModel::Field(2, groupName));
  }
};
using DecodableType = Type;
}  // namespace ViewGroupResponse

namespace GetGroupMembershipResponse {
struct Type {
  static constexpr CommandId GetCommandId() { return Id; }
  static constexpr ClusterId GetClusterId() { return Clusters::Groups::Id; }

  // capacity is Nullable, so null is a value of its own, distinct from a capacity of 0.
  DataModel::Nullable<uint8_t> capacity;
  DataModel::List<const GroupId> groupList;

  CHIP_ERROR Encode(TLV::TLVWriter& writer, TLV::Tag tag) const {
    return DataModel::EncodeFields(writer, tag, DataModel::Field(0, capacity), DataModel::Field(1, groupList));
  }
};
struct DecodableType {
  DataModel::Nullable<uint8_t> capacity;
  DataModel::DecodableList<GroupId> groupList;
  CHIP_ERROR Decode(TLV::TLVReader& reader) {
    return DataModel::DecodeFields(reader, DataModel::Field(0, capacity), DataModel::Field(1, groupList));
  }
};
}  // namespace GetGroupMembershipResponse

}  // namespace Commands
}  // namespace Groups
}  // namespace Clusters
}  // namespace app
}  // namespace chip

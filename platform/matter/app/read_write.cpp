// Reading and writing attributes for a controller: the path is checked, the cluster's attribute
// access interface is asked first, then the attribute table's value is converted to or from TLV
// by its type code. The global attributes (command, event and attribute lists) come from the
// tables.
#include <app/AttributeAccessInterface.h>
#include <app/InteractionModel.h>
#include <app/util/attribute-storage.h>

#include <cstring>

#include "attribute_storage_internal.h"

namespace chip {
namespace app {

using Protocols::InteractionModel::Status;
using namespace storage;

namespace {

// Ids of the three global list attributes. They have no entry in the cluster's attribute table, so
// Locate reports them as UnsupportedAttribute and the callers answer them from the cluster's lists
// instead.
constexpr AttributeId kGeneratedCommandList = 0xFFF8;
constexpr AttributeId kAcceptedCommandList = 0xFFF9;
constexpr AttributeId kAttributeList = 0xFFFB;

bool IsGlobalList(AttributeId id) {
  return id == kGeneratedCommandList || id == kAcceptedCommandList || id == kAttributeList;
}

// A status carried as an error (CHIP_IM_GLOBAL_STATUS) keeps its own code; any other error becomes
// Failure, and CHIP_NO_ERROR becomes Success.
Status FromError(CHIP_ERROR error) { return Protocols::InteractionModel::ErrorToStatus(error); }

// A null list pointer gives an empty array. Otherwise ids are written up to the kInvalidCommandId
// terminator, which is not itself written.
CHIP_ERROR EncodeCommandList(TLV::TLVWriter& writer, TLV::Tag tag, const CommandId* list) {
  TLV::TLVType outer;
  ReturnErrorOnFailure(writer.StartContainer(tag, TLV::kTLVType_Array, outer));
  for (const CommandId* id = list; id != nullptr && *id != kInvalidCommandId; ++id) {
    ReturnErrorOnFailure(writer.Put(TLV::AnonymousTag(), *id));
  }
  return writer.EndContainer(outer);
}

// For the attribute list, the table's attributes come first and the three global ids are appended.
// A cluster with 3 attributes gives an array of 6 ids.
CHIP_ERROR EncodeGlobalList(const EmberAfCluster& cluster, AttributeId id, TLV::TLVWriter& writer, TLV::Tag tag) {
  if (id == kGeneratedCommandList) return EncodeCommandList(writer, tag, cluster.generatedCommandList);
  if (id == kAcceptedCommandList) return EncodeCommandList(writer, tag, cluster.acceptedCommandList);
  TLV::TLVType outer;
  ReturnErrorOnFailure(writer.StartContainer(tag, TLV::kTLVType_Array, outer));
  for (uint16_t a = 0; a < cluster.attributeCount; ++a) {
    ReturnErrorOnFailure(writer.Put(TLV::AnonymousTag(), cluster.attributes[a].attributeId));
  }
  for (AttributeId global : {kGeneratedCommandList, kAcceptedCommandList, kAttributeList}) {
    ReturnErrorOnFailure(writer.Put(TLV::AnonymousTag(), global));
  }
  return writer.EndContainer(outer);
}

// Null is checked before the type, so a nullable attribute's null encoding is read as TLV null for
// every type.
CHIP_ERROR EncodeTableValue(const EmberAfAttributeMetadata& metadata, const uint8_t* data, TLV::TLVWriter& writer,
                            TLV::Tag tag) {
  if (metadata.IsNullable() && IsNullValue(metadata, data)) return writer.PutNull(tag);
  const EmberAfAttributeType type = metadata.attributeType;
  if (IsStringType(type)) {
    const uint16_t prefix = IsLongStringType(type) ? 2 : 1;
    const uint16_t length = StringLength(metadata, data);
    // A stored length that does not fit the attribute's room is an internal error. It is not
    // clipped.
    if (length > metadata.size - prefix) return CHIP_ERROR_INTERNAL;
    if (IsCharStringType(type)) return writer.PutString(tag, reinterpret_cast<const char*>(data + prefix), length);
    return writer.PutBytes(tag, data + prefix, length);
  }
  if (type == ZCL_BOOLEAN_ATTRIBUTE_TYPE) return writer.PutBoolean(tag, data[0] != 0);
  // Integers are read at the attribute's byte size, sign-extended for signed types.
  if (IsSignedType(type)) return writer.Put(tag, ReadSigned(data, metadata.size));
  return writer.Put(tag, ReadUnsigned(data, metadata.size));
}

// The table's form of the TLV value, into `data` (the attribute's size).
Status DecodeTableValue(const EmberAfAttributeMetadata& metadata, TLV::TLVReader& reader, uint8_t* data) {
  const EmberAfAttributeType type = metadata.attributeType;
  // Zeroing first means the bytes past a short string and the unused space are zero, not leftover
  // stack contents.
  std::memset(data, 0, metadata.size);
  // Null is only accepted for a nullable attribute. It is stored as that type's null encoding.
  if (reader.GetType() == TLV::kTLVType_Null) {
    if (!metadata.IsNullable()) return Status::ConstraintError;
    if (IsStringType(type)) {
      WriteUnsigned(data, IsLongStringType(type) ? 2 : 1, 0xFFFF);
    } else if (IsSignedType(type)) {
      // For a signed type, null is the lowest value, only the top bit set. For size 2 that is
      // 0x8000, or -32768.
      WriteUnsigned(data, metadata.size, uint64_t{1} << (metadata.size * 8 - 1));
    } else {
      // For unsigned types and other non-string types, null is all ones.
      std::memset(data, 0xFF, metadata.size);
    }
    return Status::Success;
  }
  if (IsStringType(type)) {
    const bool text = IsCharStringType(type);
    if (reader.GetType() != (text ? TLV::kTLVType_UTF8String : TLV::kTLVType_ByteString)) return Status::InvalidDataType;
    const uint16_t prefix = IsLongStringType(type) ? 2 : 1;
    const uint32_t length = reader.GetLength();
    // The check uses the TLV length against the room after the prefix. A 33-byte attribute with a
    // 1-byte prefix takes up to 32 bytes.
    if (length > static_cast<uint32_t>(metadata.size - prefix)) return Status::ConstraintError;
    WriteUnsigned(data, prefix, length);
    // The buffer size passed is the room, which the length check above has already shown is
    // enough.
    return reader.GetBytes(data + prefix, metadata.size - prefix) == CHIP_NO_ERROR ? Status::Success
                                                                                   : Status::InvalidDataType;
  }
  if (type == ZCL_BOOLEAN_ATTRIBUTE_TYPE) {
    bool value = false;
    if (reader.Get(value) != CHIP_NO_ERROR) return Status::InvalidDataType;
    data[0] = value ? 1 : 0;
    return Status::Success;
  }
  // Only sizes 1 to 8 can hold an integer, so anything else is not a type this conversion can
  // write.
  if (metadata.size == 0 || metadata.size > 8) return Status::InvalidDataType;
  const unsigned bits = metadata.size * 8u;
  if (IsSignedType(type)) {
    int64_t value = 0;
    if (reader.GetType() != TLV::kTLVType_SignedInteger && reader.GetType() != TLV::kTLVType_UnsignedInteger) {
      return Status::InvalidDataType;
    }
    // Getting into int64_t fails for an unsigned TLV value above INT64_MAX, which is answered as
    // out of range.
    if (reader.Get(value) != CHIP_NO_ERROR) return Status::ConstraintError;
    if (bits < 64) {
      // For 2 bytes, high is 32767, so the range -32767 to 32767 is accepted. -32768 is refused
      // because it is the null encoding.
      const int64_t high = (int64_t{1} << (bits - 1)) - 1;
      // The lowest value is the null encoding: not a value a controller can write.
      if (value > high || value <= -high - 1) return Status::ConstraintError;
    }
    WriteUnsigned(data, metadata.size, static_cast<uint64_t>(value));
    return Status::Success;
  }
  uint64_t value = 0;
  if (reader.GetType() != TLV::kTLVType_UnsignedInteger && reader.GetType() != TLV::kTLVType_SignedInteger) {
    return Status::InvalidDataType;
  }
  // A negative signed TLV value cannot be got as uint64_t, so it fails here as ConstraintError.
  if (reader.Get(value) != CHIP_NO_ERROR) return Status::ConstraintError;
  // All ones is the null encoding: a nullable attribute takes it only as TLV null.
  const uint64_t ones = bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
  // For 1 byte, ones is 0xFF. 256 is always refused, while 255 is refused only when the attribute
  // is nullable.
  if (value > ones || (metadata.IsNullable() && value == ones)) return Status::ConstraintError;
  WriteUnsigned(data, metadata.size, value);
  return Status::Success;
}

}  // namespace

Status ReadAttribute(const Access::SubjectDescriptor& subject, const ConcreteReadAttributePath& path,
                     TLV::TLVWriter& writer, TLV::Tag tag) {
  AttributeLocation location;
  Status found = Locate(path.mEndpointId, path.mClusterId, path.mAttributeId, location);
  // Uses location.cluster even though Locate reported UnsupportedAttribute, so Locate must have
  // filled in the cluster for an existing endpoint and cluster.
  if (found == Status::UnsupportedAttribute && IsGlobalList(path.mAttributeId)) {
    return FromError(EncodeGlobalList(*location.cluster, path.mAttributeId, writer, tag));
  }
  if (found != Status::Success) return found;

  // The attribute access interface comes before the table. If it returns success without trying to
  // encode, it declines, and the table value is used instead.
  if (AttributeAccessInterface* access = AttributeAccessInterfaceRegistry::Instance().Get(path.mEndpointId, path.mClusterId)) {
    AttributeValueEncoder encoder(writer, tag, subject);
    const CHIP_ERROR error = access->Read(path, encoder);
    if (error != CHIP_NO_ERROR || encoder.TriedEncode()) return FromError(error);
  }
  // An EXT attribute whose cluster code is not there (yet) has no value to give.
  if (location.data == nullptr) return Status::UnsupportedRead;
  return FromError(EncodeTableValue(*location.metadata, location.data, writer, tag));
}

Status WriteAttribute(const Access::SubjectDescriptor& subject, const ConcreteDataAttributePath& path,
                      TLV::TLVReader& value) {
  AttributeLocation location;
  const Status found = Locate(path.mEndpointId, path.mClusterId, path.mAttributeId, location);
  if (found == Status::UnsupportedAttribute && IsGlobalList(path.mAttributeId)) return Status::UnsupportedWrite;
  if (found != Status::Success) return found;
  // The writable flag is checked here before any cluster code runs, because emberAfWriteAttribute
  // does not check it.
  if (!location.metadata->IsWritable()) return Status::UnsupportedWrite;

  if (AttributeAccessInterface* access = AttributeAccessInterfaceRegistry::Instance().Get(path.mEndpointId, path.mClusterId)) {
    AttributeValueDecoder decoder(value, subject);
    const CHIP_ERROR error = access->Write(path, decoder);
    // As with reads, an interface that returns success without decoding passes the write on to the
    // table.
    if (error != CHIP_NO_ERROR || decoder.TriedDecode()) return FromError(error);
  }
  if (location.data == nullptr) return Status::UnsupportedWrite;

  // The stack buffer is as large as the whole generated table, so any table attribute fits. The
  // size guard below covers metadata that says otherwise.
  uint8_t data[kGeneratedAttributeTableSize];
  if (location.metadata->size > sizeof(data)) return Status::Failure;
  const Status decoded = DecodeTableValue(*location.metadata, value, data);
  if (decoded != Status::Success) return decoded;
  // Range, type and null checks against the attribute's metadata happen inside
  // emberAfWriteAttribute, as does the change handling.
  return emberAfWriteAttribute(path.mEndpointId, path.mClusterId, path.mAttributeId, data,
                               location.metadata->attributeType);
}

Status WriteAttribute(const Access::SubjectDescriptor& subject, const ConcreteDataAttributePath& path, ByteSpan value) {
  TLV::TLVReader reader;
  reader.Init(value);
  // An empty or malformed span is answered with InvalidAction, not InvalidDataType.
  if (reader.Next() != CHIP_NO_ERROR) return Status::InvalidAction;
  return WriteAttribute(subject, path, reader);
}

}  // namespace app
}  // namespace chip

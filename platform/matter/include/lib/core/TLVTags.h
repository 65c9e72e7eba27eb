#pragma once
// Matter TLV tags: anonymous, context-specific (0..255 inside a structure), or a profile tag
// (vendor and profile number, 32-bit tag number). The Matter common profile is profile 0 of
// vendor 0.
#include <cstdint>

namespace chip {
namespace TLV {

// Profile identifier: vendor id in the high 16 bits, profile number in the low 16.
constexpr uint32_t kCommonProfileId = 0;
// A reader or writer without an implicit profile.
constexpr uint32_t kProfileIdNotSpecified = 0xFFFFFFFFu;

class Tag {
 public:
  enum class Kind : uint8_t { kAnonymous, kContext, kProfile };

  constexpr Tag() = default;

  constexpr Kind GetKind() const { return mKind; }
  constexpr uint32_t ProfileId() const { return mProfileId; }
  constexpr uint32_t TagNumber() const { return mNumber; }

  constexpr bool operator==(const Tag& other) const {
    return mKind == other.mKind && mProfileId == other.mProfileId && mNumber == other.mNumber;
  }
  constexpr bool operator!=(const Tag& other) const { return !(*this == other); }

  friend constexpr Tag AnonymousTag();
  friend constexpr Tag ContextTag(uint8_t number);
  friend constexpr Tag ProfileTag(uint32_t profileId, uint32_t number);

 private:
  constexpr Tag(Kind kind, uint32_t profileId, uint32_t number)
      : mKind(kind), mProfileId(profileId), mNumber(number) {}

  Kind mKind = Kind::kAnonymous;
  uint32_t mProfileId = 0;
  uint32_t mNumber = 0;
};

constexpr Tag AnonymousTag() { return Tag(); }
constexpr Tag ContextTag(uint8_t number) { return Tag(Tag::Kind::kContext, 0, number); }
constexpr Tag ProfileTag(uint32_t profileId, uint32_t number) {
  return Tag(Tag::Kind::kProfile, profileId, number);
}
constexpr Tag ProfileTag(uint16_t vendorId, uint16_t profileNum, uint32_t number) {
  return ProfileTag((static_cast<uint32_t>(vendorId) << 16) | profileNum, number);
}
constexpr Tag CommonTag(uint32_t number) { return ProfileTag(kCommonProfileId, number); }

constexpr bool IsContextTag(Tag tag) { return tag.GetKind() == Tag::Kind::kContext; }
constexpr bool IsProfileTag(Tag tag) { return tag.GetKind() == Tag::Kind::kProfile; }
constexpr uint32_t TagNumFromTag(Tag tag) { return tag.TagNumber(); }
constexpr uint32_t ProfileIdFromTag(Tag tag) { return tag.ProfileId(); }
constexpr uint16_t VendorIdFromTag(Tag tag) { return static_cast<uint16_t>(tag.ProfileId() >> 16); }
constexpr uint16_t ProfileNumFromTag(Tag tag) { return static_cast<uint16_t>(tag.ProfileId()); }

}  // namespace TLV
}  // namespace chip

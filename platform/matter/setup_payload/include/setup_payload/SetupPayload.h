#pragma once
// What a commissioner needs to find and authenticate a device: the contents of its QR code and
// of its manual pairing code.
#include <lib/core/CHIPError.h>
#include <lib/support/BitFlags.h>

#include <cstdint>
#include <optional>

namespace chip {

enum class CommissioningFlow : uint8_t {
  kStandard = 0,            // the device is ready to be commissioned when powered
  kUserActionRequired = 1,  // a person must do something on the device first
  kCustom = 2,              // the vendor's own steps
};

// How the device can be discovered for commissioning.
enum class RendezvousInformationFlag : uint8_t {
  kNone = 0,
  kSoftAP = 1 << 0,
  kBLE = 1 << 1,
  kOnNetwork = 1 << 2,
};
using RendezvousInformationFlags = BitFlags<RendezvousInformationFlag>;

// The 12-bit discriminator, or only its top four bits (all a manual code carries).
class SetupDiscriminator {
 public:
  static constexpr uint16_t kLongMask = 0xFFF;
  static constexpr uint8_t kShortShift = 8;

  void SetLongValue(uint16_t value) {
    mValue = value;
    mIsShort = false;
  }
  void SetShortValue(uint8_t value) {
    mValue = value;
    mIsShort = true;
  }
  uint16_t GetLongValue() const { return mValue; }
  uint8_t GetShortValue() const {
    return mIsShort ? static_cast<uint8_t>(mValue) : static_cast<uint8_t>(mValue >> kShortShift);
  }
  bool IsShortDiscriminator() const { return mIsShort; }
  bool operator==(const SetupDiscriminator& other) const {
    return mIsShort == other.mIsShort && mValue == other.mValue;
  }

 private:
  uint16_t mValue = 0;
  bool mIsShort = false;
};

struct PayloadContents {
  uint8_t version = 0;
  uint16_t vendorID = 0;
  uint16_t productID = 0;
  CommissioningFlow commissioningFlow = CommissioningFlow::kStandard;
  std::optional<RendezvousInformationFlags> rendezvousInformation;
  SetupDiscriminator discriminator;
  uint32_t setUpPINCode = 0;

  // Every field in range for a QR code: version 0, a valid passcode, a 12-bit discriminator,
  // known rendezvous flags (at least one), a known flow.
  bool isValidQRCodePayload() const;
  // Valid for a manual code: a valid passcode and a known flow.
  bool isValidManualCode() const;
  // 1..99999998, and none of 11111111 ... 99999999, 12345678, 87654321.
  static bool IsValidSetupPIN(uint32_t setupPIN);
  bool operator==(const PayloadContents& other) const;
};

class SetupPayload : public PayloadContents {};

// The prefix of a QR code's text.
constexpr char kQRCodePrefix[] = "MT:";

}  // namespace chip

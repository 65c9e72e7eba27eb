/*
 * Turns a payload into the decimal manual pairing code and back. The generator packs the flow bit,
 * the four-bit short discriminator and the 27-bit passcode into groups of 1, 5 and 4 digits. Off
 * the standard flow it then adds five-digit vendor and product ids, and it closes with
 * VerhoeffCheckDigit over everything written so far. The parser strips separators and checks the
 * digit count and the check digit before it unpacks the same groups in the same order, so both
 * sides must change together.
 */
#include <lib/support/CodeUtils.h>
#include <setup_payload/ManualSetupPayloadGenerator.h>

namespace chip {

namespace {

// The Verhoeff scheme: multiplication in the dihedral group D5.
constexpr uint8_t kMultiply[10][10] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 0, 6, 7, 8, 9, 5}, {2, 3, 4, 0, 1, 7, 8, 9, 5, 6},
    {3, 4, 0, 1, 2, 8, 9, 5, 6, 7}, {4, 0, 1, 2, 3, 9, 5, 6, 7, 8}, {5, 9, 8, 7, 6, 0, 4, 3, 2, 1},
    {6, 5, 9, 8, 7, 1, 0, 4, 3, 2}, {7, 6, 5, 9, 8, 2, 1, 0, 4, 3}, {8, 7, 6, 5, 9, 3, 2, 1, 0, 4},
    {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}};
// Position i of the digits (from the right, the check digit at 0) goes through this permutation
// i times; its order is 8.
constexpr uint8_t kPermutation[10] = {1, 5, 7, 6, 2, 8, 3, 0, 9, 4};

// Reduces `times` mod 8, so each digit costs at most seven lookups; the static_assert checks that
// eight passes give back the digit unchanged.
constexpr uint8_t Permute(unsigned times, uint8_t digit) {
  for (unsigned i = 0; i < times % 8; ++i) digit = kPermutation[digit];
  return digit;
}
static_assert(Permute(8, 3) == 3 && Permute(8, 7) == 7 && Permute(4, 7) == 8);
constexpr uint8_t kInverse[10] = {0, 4, 3, 2, 1, 5, 6, 7, 8, 9};

// Counts include the check digit: 1 + 5 + 4 + 1 = 11, plus 5 + 5 for the ids = 21.
constexpr size_t kShortCodeDigits = 11;
constexpr size_t kLongCodeDigits = 21;
// The passcode's low 14 bits share the five-digit group with two discriminator bits (16 bits, at
// most 65535); its other 13 bits fill the four-digit group.
constexpr uint32_t kPasscodeLowBits = 14;

// Writes `value` as exactly `digits` decimal digits.
void PutDecimal(char* out, size_t& n, uint32_t value, size_t digits) {
  // Fills from the last digit back, so leading zeros are kept; a value wider than `digits` would
  // lose its high digits, so each caller keeps its field within width.
  for (size_t i = digits; i-- > 0;) {
    out[n + i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  n += digits;
}

uint32_t TakeDecimal(const char* digits, size_t& n, size_t count) {
  uint32_t value = 0;
  // Assumes every character is a decimal digit, which the parser has already checked.
  for (size_t i = 0; i < count; ++i) value = value * 10 + static_cast<uint32_t>(digits[n + i] - '0');
  n += count;
  return value;
}

}  // namespace

char VerhoeffCheckDigit(CharSpan digits) {
  uint8_t c = 0;
  // Starts at 1 because the check digit will sit at position 0 once it is appended; counting from
  // the right keeps positions the same for both lengths.
  size_t position = 1;
  for (size_t i = digits.size(); i-- > 0; ++position) {
    const char d = digits[i];
    if (d < '0' || d > '9') return 0;
    c = kMultiply[c][Permute(static_cast<unsigned>(position), static_cast<uint8_t>(d - '0'))];
  }
  return static_cast<char>('0' + kInverse[c]);
}

CHIP_ERROR ManualSetupPayloadGenerator::payloadDecimalStringRepresentation(MutableCharSpan& out) const {
  VerifyOrReturnError(mPayload.isValidManualCode(), CHIP_ERROR_INVALID_ARGUMENT);
  // Only the standard flow gives the short code; the two other flows carry vendor and product ids.
  const bool withIds = mPayload.commissioningFlow != CommissioningFlow::kStandard;
  const size_t length = withIds ? kLongCodeDigits : kShortCodeDigits;
  // Checked before any write, so a refused call leaves the buffer untouched; a non-standard flow
  // needs 22 chars.
  VerifyOrReturnError(out.size() >= length + 1, CHIP_ERROR_BUFFER_TOO_SMALL);

  const uint32_t shortDiscriminator = mPayload.discriminator.GetShortValue();
  const uint32_t passcode = mPayload.setUpPINCode;
  char* text = out.data();
  size_t n = 0;
  // Worked example with discriminator 3840 and passcode 20202021 on the standard flow, where
  // 20202021 = 1233*16384 + 549. The first digit is 15>>2 = 3, the middle group is (3<<14)|549 =
  // 49701, and the high group is 1233. With check digit 2 this gives 34970112332.
  PutDecimal(text, n, (withIds ? 1u << 2 : 0u) | (shortDiscriminator >> 2), 1);
  PutDecimal(text, n, ((shortDiscriminator & 0x3) << kPasscodeLowBits) | (passcode & ((1u << kPasscodeLowBits) - 1)), 5);
  PutDecimal(text, n, passcode >> kPasscodeLowBits, 4);
  if (withIds) {
    PutDecimal(text, n, mPayload.vendorID, 5);
    PutDecimal(text, n, mPayload.productID, 5);
  }
  // The check digit covers every digit before it, ids included; ++n then counts it, and the NUL
  // lands in the slot the size check reserved.
  text[n] = VerhoeffCheckDigit(CharSpan(text, n));
  text[++n] = '\0';
  out.reduce_size(n);
  return CHIP_NO_ERROR;
}

CHIP_ERROR ManualSetupPayloadParser::populatePayload(SetupPayload& payload) const {
  char digits[kLongCodeDigits];
  size_t count = 0;
  for (char c : mText) {
    if (c == '-' || c == ' ') continue;
    VerifyOrReturnError(c >= '0' && c <= '9', CHIP_ERROR_INVALID_ARGUMENT);
    // Checked per digit, so a 22nd digit fails before it would be stored past the array.
    VerifyOrReturnError(count < kLongCodeDigits, CHIP_ERROR_INVALID_STRING_LENGTH);
    digits[count++] = c;
  }
  VerifyOrReturnError(count == kShortCodeDigits || count == kLongCodeDigits, CHIP_ERROR_INVALID_STRING_LENGTH);
  // Verified before any field is decoded, so a mistyped code reports an integrity failure even if
  // its fields are also out of range.
  VerifyOrReturnError(VerhoeffCheckDigit(CharSpan(digits, count - 1)) == digits[count - 1],
                      CHIP_ERROR_INTEGRITY_CHECK_FAILED);

  size_t n = 0;
  const uint32_t first = TakeDecimal(digits, n, 1);
  const bool withIds = (first >> 2) & 1;
  // Bit 2 of the first digit (value 4) says ids follow and must agree with the count; 8 and 9 set
  // bit 3, which the generator never writes.
  VerifyOrReturnError(first <= 7 && withIds == (count == kLongCodeDigits), CHIP_ERROR_INVALID_ARGUMENT);
  const uint32_t middle = TakeDecimal(digits, n, 5);
  const uint32_t high = TakeDecimal(digits, n, 4);
  VerifyOrReturnError(middle < (1u << (kPasscodeLowBits + 2)) && high < (1u << 13), CHIP_ERROR_INVALID_ARGUMENT);

  SetupPayload result;
  // The first digit's low two bits are the discriminator's top two, and the middle group's bits 14
  // and 15 are its low two: 3 and 49701 give (3<<2)|3 = 15.
  result.discriminator.SetShortValue(static_cast<uint8_t>(((first & 0x3) << 2) | (middle >> kPasscodeLowBits)));
  result.setUpPINCode = (high << kPasscodeLowBits) | (middle & ((1u << kPasscodeLowBits) - 1));
  VerifyOrReturnError(PayloadContents::IsValidSetupPIN(result.setUpPINCode), CHIP_ERROR_INVALID_ARGUMENT);
  if (withIds) {
    const uint32_t vendor = TakeDecimal(digits, n, 5);
    const uint32_t product = TakeDecimal(digits, n, 5);
    // Five digits reach 99999, so ids above 65535 are refused.
    VerifyOrReturnError(vendor <= UINT16_MAX && product <= UINT16_MAX, CHIP_ERROR_INVALID_ARGUMENT);
    result.vendorID = static_cast<uint16_t>(vendor);
    result.productID = static_cast<uint16_t>(product);
    // The digits only say that ids are present, so kUserActionRequired reads back as kCustom.
    result.commissioningFlow = CommissioningFlow::kCustom;
  }
  // Assigned only on success, so a failing call leaves the caller's payload as it was.
  payload = result;
  return CHIP_NO_ERROR;
}

}  // namespace chip

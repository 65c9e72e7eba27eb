#pragma once
#include <lib/core/CHIPError.h>
#include <lib/support/Span.h>
#include <setup_payload/SetupPayload.h>

namespace chip {

// The manual pairing code: 11 decimal digits, or 21 with vendor and product ids when the
// commissioning flow is not the standard one; the last digit is a Verhoeff check digit.
class ManualSetupPayloadGenerator {
 public:
  explicit ManualSetupPayloadGenerator(const SetupPayload& payload) : mPayload(payload) {}

  // Writes the NUL-terminated digits and reduces `out` to their count.
  // CHIP_ERROR_INVALID_ARGUMENT for a payload without a valid passcode or flow,
  // CHIP_ERROR_BUFFER_TOO_SMALL when the digits and NUL do not fit.
  CHIP_ERROR payloadDecimalStringRepresentation(MutableCharSpan& out) const;

 private:
  SetupPayload mPayload;
};

// The digits back to the contents (hyphens and spaces are skipped): the short discriminator,
// the passcode and, for 21 digits, vendor and product. CHIP_ERROR_INVALID_STRING_LENGTH for
// another count of digits, CHIP_ERROR_INVALID_ARGUMENT for other characters or values out of
// range, CHIP_ERROR_INTEGRITY_CHECK_FAILED for a wrong check digit.
class ManualSetupPayloadParser {
 public:
  explicit ManualSetupPayloadParser(CharSpan text) : mText(text) {}
  CHIP_ERROR populatePayload(SetupPayload& payload) const;

 private:
  CharSpan mText;
};

// The Verhoeff check digit ('0'..'9') of a string of decimal digits, or 0 when it holds
// anything else.
char VerhoeffCheckDigit(CharSpan digits);

}  // namespace chip

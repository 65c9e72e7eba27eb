#pragma once
#include <lib/core/CHIPError.h>
#include <lib/support/Span.h>
#include <setup_payload/SetupPayload.h>

namespace chip {

// A QR code's text: "MT:" and the base-38 form of the packed payload (22 characters).
class QRCodeSetupPayloadGenerator {
 public:
  explicit QRCodeSetupPayloadGenerator(const SetupPayload& payload) : mPayload(payload) {}

  // Writes the NUL-terminated text and reduces `out` to its length (NUL not counted).
  // CHIP_ERROR_INVALID_ARGUMENT for a payload that is not valid for a QR code,
  // CHIP_ERROR_BUFFER_TOO_SMALL when the text and NUL do not fit.
  CHIP_ERROR payloadBase38Representation(MutableCharSpan& out) const;

 private:
  SetupPayload mPayload;
};

// The QR text back to its contents. CHIP_ERROR_INVALID_ARGUMENT for a text without the prefix,
// with characters outside base 38 or a chunk of impossible length or value,
// CHIP_ERROR_INVALID_STRING_LENGTH for one too short for the payload. Optional data after the
// payload is not read.
class QRCodeSetupPayloadParser {
 public:
  explicit QRCodeSetupPayloadParser(CharSpan text) : mText(text) {}
  CHIP_ERROR populatePayload(SetupPayload& payload) const;

 private:
  CharSpan mText;
};

}  // namespace chip

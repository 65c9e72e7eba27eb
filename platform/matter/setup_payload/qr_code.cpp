/*
 * Packs a payload into the 88-bit QR layout, writes it as base-38 text after the prefix, and reads
 * such text back. PutBits puts the fields into an 11-byte buffer, least significant bit first, in
 * the order of the width constants. The bytes are then cut into chunks of three, and each chunk is
 * written as base-38 digits, least significant first. The parser undoes each step in the same
 * order and reads only up to the first '*'.
 */
#include <lib/support/CodeUtils.h>
#include <setup_payload/QRCodeSetupPayloadGenerator.h>

#include <cstring>

namespace chip {

namespace {

// Field widths of the packed payload, in bit order from its least significant bit.
constexpr unsigned kVersionBits = 3;
constexpr unsigned kVendorIdBits = 16;
constexpr unsigned kProductIdBits = 16;
constexpr unsigned kFlowBits = 2;
constexpr unsigned kRendezvousBits = 8;
constexpr unsigned kDiscriminatorBits = 12;
constexpr unsigned kPasscodeBits = 27;
constexpr unsigned kPaddingBits = 4;
// 3+16+16+2+8+12+27+4 = 88 bits, so kPayloadBytes is 11.
constexpr unsigned kTotalBits = kVersionBits + kVendorIdBits + kProductIdBits + kFlowBits + kRendezvousBits +
                                kDiscriminatorBits + kPasscodeBits + kPaddingBits;
static_assert(kTotalBits % 8 == 0);
constexpr size_t kPayloadBytes = kTotalBits / 8;

// A character's index in this string is its digit value, so lowercase letters are not digits.
constexpr char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-.";
constexpr unsigned kRadix = 38;
static_assert(sizeof(kAlphabet) - 1 == kRadix);

// Characters for a chunk of 1, 2 or 3 bytes.
constexpr size_t kCharsPerChunk[] = {0, 2, 4, 5};
// Each chunk gets the fewest characters that hold its bytes: 38^2 = 1444 covers one byte, 38^3 =
// 54872 falls short of 65536 so two bytes take four, and 38^5 = 79235168 covers 2^24. Eleven bytes
// make three 3-byte chunks and one 2-byte chunk: 15 + 4 = 19 characters.
constexpr size_t kPayloadChars = (kPayloadBytes / 3) * 5 + kCharsPerChunk[kPayloadBytes % 3];

// Only sets bits, so the buffer must start zeroed; bit i of value goes to absolute bit offset+i,
// and offset ends past the field.
void PutBits(uint8_t* bytes, unsigned& offset, uint32_t value, unsigned width) {
  for (unsigned i = 0; i < width; ++i, ++offset) {
    if ((value >> i) & 1) bytes[offset / 8] = static_cast<uint8_t>(bytes[offset / 8] | (1u << (offset % 8)));
  }
}

// Reads `width` bits from offset into the value's low bits and moves offset past them, the mirror
// of PutBits.
uint32_t TakeBits(const uint8_t* bytes, unsigned& offset, unsigned width) {
  uint32_t value = 0;
  for (unsigned i = 0; i < width; ++i, ++offset) value |= static_cast<uint32_t>((bytes[offset / 8] >> (offset % 8)) & 1) << i;
  return value;
}

// Linear search of the 38 entries; -1 for any other character.
int DigitOf(char c) {
  for (unsigned i = 0; i < kRadix; ++i) {
    if (kAlphabet[i] == c) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

CHIP_ERROR QRCodeSetupPayloadGenerator::payloadBase38Representation(MutableCharSpan& out) const {
  VerifyOrReturnError(mPayload.isValidQRCodePayload(), CHIP_ERROR_INVALID_ARGUMENT);
  const size_t prefixLen = sizeof(kQRCodePrefix) - 1;
  // Prefix, 19 payload characters and the NUL need 23 bytes, checked before any write.
  VerifyOrReturnError(out.size() >= prefixLen + kPayloadChars + 1, CHIP_ERROR_BUFFER_TOO_SMALL);

  // Zeroed because PutBits only sets bits; the four padding bits stay 0.
  uint8_t bytes[kPayloadBytes] = {};
  unsigned offset = 0;
  PutBits(bytes, offset, mPayload.version, kVersionBits);
  PutBits(bytes, offset, mPayload.vendorID, kVendorIdBits);
  PutBits(bytes, offset, mPayload.productID, kProductIdBits);
  PutBits(bytes, offset, static_cast<uint32_t>(mPayload.commissioningFlow), kFlowBits);
  // isValidQRCodePayload refused a payload with no rendezvous value, so the optional holds one
  // here.
  PutBits(bytes, offset, mPayload.rendezvousInformation->Raw(), kRendezvousBits);
  PutBits(bytes, offset, mPayload.discriminator.GetLongValue(), kDiscriminatorBits);
  PutBits(bytes, offset, mPayload.setUpPINCode, kPasscodeBits);
  PutBits(bytes, offset, 0, kPaddingBits);

  char* text = out.data();
  std::memcpy(text, kQRCodePrefix, prefixLen);
  size_t n = prefixLen;
  // Each chunk is read little-endian from the bytes; the last one holds the remaining two bytes.
  for (size_t i = 0; i < kPayloadBytes; i += 3) {
    const size_t chunkBytes = kPayloadBytes - i < 3 ? kPayloadBytes - i : 3;
    uint32_t chunk = 0;
    for (size_t b = 0; b < chunkBytes; ++b) chunk |= static_cast<uint32_t>(bytes[i + b]) << (8 * b);
    // Digits come out least significant first: a one-byte chunk of 200 gives kAlphabet[10] then
    // kAlphabet[5], i.e. "A5".
    for (size_t c = 0; c < kCharsPerChunk[chunkBytes]; ++c) {
      text[n++] = kAlphabet[chunk % kRadix];
      chunk /= kRadix;
    }
  }
  text[n] = '\0';
  out.reduce_size(n);
  return CHIP_NO_ERROR;
}

CHIP_ERROR QRCodeSetupPayloadParser::populatePayload(SetupPayload& payload) const {
  const size_t prefixLen = sizeof(kQRCodePrefix) - 1;
  // A text shorter than the prefix or with another prefix is refused before any character is
  // decoded, so an empty text gives INVALID_ARGUMENT.
  VerifyOrReturnError(mText.size() >= prefixLen && std::memcmp(mText.data(), kQRCodePrefix, prefixLen) == 0,
                      CHIP_ERROR_INVALID_ARGUMENT);
  // One payload; what follows a '*' (further payloads of a concatenated code) is not read.
  size_t end = prefixLen;
  while (end < mText.size() && mText[end] != '*') ++end;
  const size_t chars = end - prefixLen;
  // Fewer than 19 characters cannot fill 11 bytes.
  VerifyOrReturnError(chars >= kPayloadChars, CHIP_ERROR_INVALID_STRING_LENGTH);

  uint8_t bytes[kPayloadBytes] = {};
  size_t filled = 0;
  // Taken five at a time. Text after the 19 payload characters is decoded and checked like the
  // rest, but its bytes are dropped.
  for (size_t i = prefixLen; i < end;) {
    const size_t left = end - i;
    const size_t take = left >= 5 ? 5 : left;
    // 5 characters carry 3 bytes, 4 carry 2, 2 carry 1; 1 or 3 characters carry nothing whole.
    VerifyOrReturnError(take != 1 && take != 3, CHIP_ERROR_INVALID_ARGUMENT);
    const size_t chunkBytes = take == 5 ? 3 : take == 4 ? 2 : 1;
    uint64_t value = 0;
    // Reads the chunk from its last character back, so the first character ends up least
    // significant, as the generator wrote it.
    for (size_t c = take; c-- > 0;) {
      const int digit = DigitOf(mText[i + c]);
      VerifyOrReturnError(digit >= 0, CHIP_ERROR_INVALID_ARGUMENT);
      value = value * kRadix + static_cast<uint64_t>(digit);
    }
    // Five characters reach 38^5 - 1, so a value of 2^24 or more cannot have come from three
    // bytes.
    VerifyOrReturnError(value < (uint64_t{1} << (8 * chunkBytes)), CHIP_ERROR_INVALID_ARGUMENT);
    for (size_t b = 0; b < chunkBytes; ++b, ++filled) {
      if (filled < kPayloadBytes) bytes[filled] = static_cast<uint8_t>(value >> (8 * b));
    }
    i += take;
  }
  VerifyOrReturnError(filled >= kPayloadBytes, CHIP_ERROR_INVALID_STRING_LENGTH);

  SetupPayload result;
  unsigned offset = 0;
  result.version = static_cast<uint8_t>(TakeBits(bytes, offset, kVersionBits));
  result.vendorID = static_cast<uint16_t>(TakeBits(bytes, offset, kVendorIdBits));
  result.productID = static_cast<uint16_t>(TakeBits(bytes, offset, kProductIdBits));
  const uint32_t flow = TakeBits(bytes, offset, kFlowBits);
  // Two bits can hold 3, which names no flow; this is the only field range-checked here, and the
  // others are taken as packed.
  VerifyOrReturnError(flow <= static_cast<uint32_t>(CommissioningFlow::kCustom), CHIP_ERROR_INVALID_ARGUMENT);
  result.commissioningFlow = static_cast<CommissioningFlow>(flow);
  // Sets the optional even when every flag is 0.
  result.rendezvousInformation = RendezvousInformationFlags::FromRaw(static_cast<uint8_t>(TakeBits(bytes, offset, kRendezvousBits)));
  result.discriminator.SetLongValue(static_cast<uint16_t>(TakeBits(bytes, offset, kDiscriminatorBits)));
  result.setUpPINCode = TakeBits(bytes, offset, kPasscodeBits);
  payload = result;
  return CHIP_NO_ERROR;
}

}  // namespace chip

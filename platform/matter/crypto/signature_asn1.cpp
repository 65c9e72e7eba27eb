// ECDSA signatures between the DER ECDSA-Sig-Value (SEQUENCE { INTEGER r, INTEGER s }) and raw
// r, s of one field element each.
#include <string.h>

#include "crypto/CHIPCryptoPAL.h"
#include "der_writer.h"

namespace chip {
namespace Crypto {

namespace {

constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kInteger = 0x02;

// Reads a header at `*at` whose content must end inside `end`; strict DER lengths only.
bool read_header(const uint8_t*& at, const uint8_t* end, uint8_t tag, size_t& length) {
  if (end - at < 2 || at[0] != tag) return false;
  const uint8_t first = at[1];
  at += 2;
  if (first < 0x80) {
    length = first;
  } else if (first == 0x81) {
    // The long form only for lengths that need it.
    if (end - at < 1 || at[0] < 0x80) return false;
    length = at[0];
    at += 1;
  } else {
    return false;  // no signature of a field this size is longer
  }
  return static_cast<size_t>(end - at) >= length;
}

// One positive INTEGER of at most `fe_length` significant bytes, right-aligned into `out`.
bool read_integer(const uint8_t*& at, const uint8_t* end, size_t fe_length, uint8_t* out) {
  size_t length = 0;
  if (!read_header(at, end, kInteger, length) || length == 0) return false;
  const uint8_t* value = at;
  at += length;
  if (value[0] & 0x80) return false;  // negative
  if (value[0] == 0x00 && length > 1) {
    // A leading zero only in front of a byte with its high bit set.
    if (!(value[1] & 0x80)) return false;
    ++value;
    --length;
  }
  if (length > fe_length) return false;
  memset(out, 0, fe_length - length);
  memcpy(out + fe_length - length, value, length);
  return true;
}

// The minimal positive INTEGER for `fe_length` big-endian bytes.
void write_integer(internal::DerWriter& writer, const uint8_t* value, size_t fe_length) {
  size_t skip = 0;
  while (skip + 1 < fe_length && value[skip] == 0) ++skip;
  const bool pad = (value[skip] & 0x80) != 0;
  writer.Header(kInteger, fe_length - skip + (pad ? 1 : 0));
  if (pad) writer.Byte(0x00);
  writer.Bytes(value + skip, fe_length - skip);
}

size_t integer_length(const uint8_t* value, size_t fe_length) {
  size_t skip = 0;
  while (skip + 1 < fe_length && value[skip] == 0) ++skip;
  const size_t content = fe_length - skip + ((value[skip] & 0x80) ? 1 : 0);
  return internal::DerWriter::HeaderLength(content) + content;
}

}  // namespace

CHIP_ERROR EcdsaAsn1SignatureToRaw(size_t fe_length_bytes, const ByteSpan& asn1_sig, MutableByteSpan& out_raw_sig) {
  if (fe_length_bytes == 0 || fe_length_bytes > kP256_FE_Length || asn1_sig.data() == nullptr) {
    return CHIP_ERROR_INVALID_ARGUMENT;
  }
  if (out_raw_sig.size() < 2 * fe_length_bytes) return CHIP_ERROR_BUFFER_TOO_SMALL;
  const uint8_t* at = asn1_sig.data();
  const uint8_t* end = at + asn1_sig.size();
  size_t length = 0;
  uint8_t raw[2 * kP256_FE_Length];
  // One SEQUENCE that fills the input exactly, holding exactly two integers.
  if (!read_header(at, end, kSequence, length) || at + length != end || !read_integer(at, end, fe_length_bytes, raw) ||
      !read_integer(at, end, fe_length_bytes, raw + fe_length_bytes) || at != end) {
    return CHIP_ERROR_INVALID_ARGUMENT;
  }
  memcpy(out_raw_sig.data(), raw, 2 * fe_length_bytes);
  out_raw_sig.reduce_size(2 * fe_length_bytes);
  return CHIP_NO_ERROR;
}

CHIP_ERROR EcdsaRawSignatureToAsn1(size_t fe_length_bytes, const ByteSpan& raw_sig, MutableByteSpan& out_asn1_sig) {
  if (fe_length_bytes == 0 || fe_length_bytes > kP256_FE_Length || raw_sig.data() == nullptr ||
      raw_sig.size() != 2 * fe_length_bytes) {
    return CHIP_ERROR_INVALID_ARGUMENT;
  }
  const uint8_t* r = raw_sig.data();
  const uint8_t* s = r + fe_length_bytes;
  const size_t content = integer_length(r, fe_length_bytes) + integer_length(s, fe_length_bytes);
  internal::DerWriter writer(out_asn1_sig.data(), out_asn1_sig.size());
  writer.Header(kSequence, content);
  write_integer(writer, r, fe_length_bytes);
  write_integer(writer, s, fe_length_bytes);
  if (!writer.Ok()) return CHIP_ERROR_BUFFER_TOO_SMALL;
  out_asn1_sig.reduce_size(writer.Length());
  return CHIP_NO_ERROR;
}

}  // namespace Crypto
}  // namespace chip

// ECDSA signatures between DER and raw r, s: the integers' encodings at their edges, and DER
// from outside that is malformed in every way a short, long or lying length can be.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/CHIPCryptoPAL.h"
#include "crypto_test_support.h"

namespace {

using namespace chip::Crypto;
using chip_crypto_test::Bytes;
using chip_crypto_test::hex;

Bytes to_raw(const Bytes& der, CHIP_ERROR* error = nullptr, size_t room = 64) {
  Bytes out(room);
  chip::MutableByteSpan span(out.data(), out.size());
  const CHIP_ERROR result = EcdsaAsn1SignatureToRaw(kP256_FE_Length, chip::ByteSpan(der.data(), der.size()), span);
  if (error != nullptr) *error = result;
  if (result != CHIP_NO_ERROR) return {};
  out.resize(span.size());
  return out;
}

Bytes to_der(const Bytes& raw) {
  uint8_t out[kMax_ECDSA_Signature_Length_Der];
  chip::MutableByteSpan span(out);
  EXPECT_EQ(EcdsaRawSignatureToAsn1(kP256_FE_Length, chip::ByteSpan(raw.data(), raw.size()), span), CHIP_NO_ERROR);
  return Bytes(out, out + span.size());
}

// r and s of 32 bytes each, from a first byte and a filler.
Bytes raw_of(uint8_t r_first, uint8_t s_first, uint8_t fill = 0x11) {
  Bytes raw(64, fill);
  raw[0] = r_first;
  raw[32] = s_first;
  return raw;
}

TEST(ChipCryptoSignatureAsn1Test, IntegersTakeTheirMinimalPositiveForm) {
  const struct {
    Bytes raw;
    std::string der_prefix;  // SEQUENCE header and r's INTEGER header
    size_t der_length;
  } cases[] = {
      {raw_of(0x7f, 0x7f), "3044" "0220", 70},          // no padding
      {raw_of(0x80, 0x80), "3046" "022100", 72},        // a zero in front of the high bit: the longest
      {raw_of(0x00, 0x01), "3043" "021f", 69},          // a leading zero byte dropped
  };
  for (const auto& c : cases) {
    const Bytes der = to_der(c.raw);
    EXPECT_EQ(der.size(), c.der_length);
    const Bytes prefix = hex(c.der_prefix);
    EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), der.begin()));
    EXPECT_EQ(to_raw(der), c.raw);
  }
  // r = 0 and s = 1, all leading zeros: INTEGER 0 is one zero byte.
  Bytes tiny(64, 0);
  tiny[63] = 1;
  EXPECT_EQ(to_der(tiny), hex("3006020100020101"));
  EXPECT_EQ(to_raw(hex("3006020100020101")), tiny);
}

TEST(ChipCryptoSignatureAsn1Test, MalformedDerIsRefusedWithoutReadingPastIt) {
  const Bytes good = to_der(raw_of(0x80, 0x12));
  const struct {
    const char* what;
    Bytes der;
  } cases[] = {
      {"empty", {}},
      {"only the tag", hex("30")},
      {"not a sequence", hex("3106020101020101")},
      {"sequence longer than the input", hex("3007020101020101")},
      {"sequence shorter than the input", hex("300602010102010100")},
      {"one integer", hex("3003020101")},
      {"three integers", hex("3009020101020101020101")},
      {"integer longer than the sequence", hex("3006020501020101")},
      {"empty integer", hex("30050200020101")},
      {"negative integer", hex("3006020181020101")},
      {"needless leading zero", hex("300702020001020101")},
      {"not an integer", hex("3006030101020101")},
      {"indefinite length", hex("3080020101020101")},
      {"long form for a short length", hex("308106020101020101")},
      {"integer of 34 bytes", [] {
         Bytes der = hex("30270222");
         der.push_back(0x00);
         der.push_back(0x80);
         der.insert(der.end(), 32, 0x11);
         Bytes s = hex("020101");
         der.insert(der.end(), s.begin(), s.end());
         return der;
       }()},
      {"integer of 33 bytes without a zero in front", [] {
         Bytes der = hex("30260221");
         der.insert(der.end(), 33, 0x11);
         Bytes s = hex("020101");
         der.insert(der.end(), s.begin(), s.end());
         return der;
       }()},
      {"good but truncated", Bytes(good.begin(), good.end() - 1)},
  };
  for (const auto& c : cases) {
    // An exact-size copy on the heap, so that a read past its end is caught by the sanitizers.
    CHIP_ERROR error = CHIP_NO_ERROR;
    EXPECT_TRUE(to_raw(c.der, &error).empty()) << c.what;
    EXPECT_EQ(error, CHIP_ERROR_INVALID_ARGUMENT) << c.what;
  }
  CHIP_ERROR error = CHIP_NO_ERROR;
  to_raw(good, &error, 63);
  EXPECT_EQ(error, CHIP_ERROR_BUFFER_TOO_SMALL);
}

TEST(ChipCryptoSignatureAsn1Test, RawToDerRefusesWrongLengthsAndSmallOutputs) {
  const Bytes raw = raw_of(0x80, 0x80);
  uint8_t out[72];
  chip::MutableByteSpan span(out);
  EXPECT_EQ(EcdsaRawSignatureToAsn1(kP256_FE_Length, chip::ByteSpan(raw.data(), 63), span), CHIP_ERROR_INVALID_ARGUMENT);
  chip::MutableByteSpan small(out, 71);
  EXPECT_EQ(EcdsaRawSignatureToAsn1(kP256_FE_Length, chip::ByteSpan(raw.data(), raw.size()), small),
            CHIP_ERROR_BUFFER_TOO_SMALL);
}

}  // namespace

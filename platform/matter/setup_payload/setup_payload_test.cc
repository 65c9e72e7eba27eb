/*
 * Exercises both generators and parsers: the public test vectors, the validity rules, buffer
 * bounds, round trips over Payloads(), check-digit error detection, malformed text, and a
 * cross-check in which node runs a matter.js decoder over our codes. Payload builds each case with
 * a long discriminator and rendezvous flags. QrCode and ManualCode wrap the generators, return an
 * empty string on error and report the error through an optional out-parameter.
 */
#include <gtest/gtest.h>
#include <setup_payload/ManualSetupPayloadGenerator.h>
#include <setup_payload/QRCodeSetupPayloadGenerator.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace chip;

// Defaults to on-network discovery so most cases pass the QR rendezvous rule; version stays 0.
SetupPayload Payload(uint16_t vendor, uint16_t product, CommissioningFlow flow, uint16_t discriminator,
                     uint32_t passcode, RendezvousInformationFlags rendezvous = RendezvousInformationFlag::kOnNetwork) {
  SetupPayload p;
  p.vendorID = vendor;
  p.productID = product;
  p.commissioningFlow = flow;
  p.rendezvousInformation = rendezvous;
  p.discriminator.SetLongValue(discriminator);
  p.setUpPINCode = passcode;
  return p;
}

std::string QrCode(const SetupPayload& p, CHIP_ERROR* err = nullptr) {
  // 64 bytes is well above the 23 the QR text needs.
  char buf[64];
  MutableCharSpan span(buf);
  const CHIP_ERROR e = QRCodeSetupPayloadGenerator(p).payloadBase38Representation(span);
  if (err) *err = e;
  return e == CHIP_NO_ERROR ? std::string(span.data(), span.size()) : "";
}

std::string ManualCode(const SetupPayload& p, CHIP_ERROR* err = nullptr) {
  // 32 bytes covers the 22 a 21-digit code needs.
  char buf[32];
  MutableCharSpan span(buf);
  const CHIP_ERROR e = ManualSetupPayloadGenerator(p).payloadDecimalStringRepresentation(span);
  if (err) *err = e;
  return e == CHIP_NO_ERROR ? std::string(span.data(), span.size()) : "";
}

// Payloads that cover each field's range.
const std::vector<SetupPayload>& Payloads() {
  // Built once and shared by the round-trip and matter.js tests. Together the entries reach ids 0
  // and 0xFFFF, discriminators 0 and 0xFFF, passcodes 1 and 99999998, each flow and each
  // rendezvous flag.
  static const std::vector<SetupPayload> payloads = {
      Payload(0, 0, CommissioningFlow::kStandard, 3840, 20202021),
      Payload(0xFFF1, 0x8000, CommissioningFlow::kStandard, 0xF00, 20202021),
      Payload(0xFFF1, 0x8001, CommissioningFlow::kUserActionRequired, 0, 1),
      Payload(0xFFF4, 0xFFFF, CommissioningFlow::kCustom, 0xFFF, 99999998,
              RendezvousInformationFlags(RendezvousInformationFlag::kBLE, RendezvousInformationFlag::kOnNetwork)),
      Payload(0x1234, 0x5678, CommissioningFlow::kStandard, 0xABC, 34567890,
              RendezvousInformationFlag::kSoftAP),
  };
  return payloads;
}

TEST(SetupPayload, GivesThePublicTestVectors) {
  const SetupPayload p = Payload(0, 0, CommissioningFlow::kStandard, 3840, 20202021);
  // Short discriminator 15 gives first digit 3, then groups 49701 and 1233, then check digit 2.
  EXPECT_EQ(QrCode(p), "MT:00000CQM00KA0648G00");
  EXPECT_EQ(ManualCode(p), "34970112332");
}

TEST(SetupPayload, RefusesWhatNoCodeMayCarry) {
  const struct {
    const char* name;
    SetupPayload payload;
    bool qrValid, manualValid;
  } cases[] = {
      {"passcode 0", Payload(0, 0, CommissioningFlow::kStandard, 1, 0), false, false},
      {"passcode 11111111", Payload(0, 0, CommissioningFlow::kStandard, 1, 11111111), false, false},
      {"passcode 12345678", Payload(0, 0, CommissioningFlow::kStandard, 1, 12345678), false, false},
      {"passcode 87654321", Payload(0, 0, CommissioningFlow::kStandard, 1, 87654321), false, false},
      {"passcode 99999999", Payload(0, 0, CommissioningFlow::kStandard, 1, 99999999), false, false},
      {"passcode 2^27 - 1", Payload(0, 0, CommissioningFlow::kStandard, 1, (1u << 27) - 1), false, false},
      {"discriminator of 13 bits", Payload(0, 0, CommissioningFlow::kStandard, 0x1000, 20202021), false, false},
      {"no rendezvous", Payload(0, 0, CommissioningFlow::kStandard, 1, 20202021, RendezvousInformationFlag::kNone),
       false, true},
      {"unknown rendezvous bit", Payload(0, 0, CommissioningFlow::kStandard, 1, 20202021,
                                         RendezvousInformationFlags::FromRaw(0x08)), false, true},
      {"unknown flow", Payload(0, 0, static_cast<CommissioningFlow>(3), 1, 20202021), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CHIP_ERROR qr, manual;
    // Both generators run on every case. The no-rendezvous and unknown-bit cases show that the
    // manual code ignores rendezvous.
    QrCode(c.payload, &qr);
    ManualCode(c.payload, &manual);
    EXPECT_EQ(qr == CHIP_NO_ERROR, c.qrValid);
    EXPECT_EQ(manual == CHIP_NO_ERROR, c.manualValid);
    // Only QR failures are checked for their error code; manual failures are checked only as
    // failures.
    if (!c.qrValid) {
      EXPECT_EQ(qr, CHIP_ERROR_INVALID_ARGUMENT);
    }
  }
}

TEST(SetupPayload, NeverWritesPastTheCallersBuffer) {
  // The custom flow gives the longest manual code, 21 digits plus NUL = 22 bytes, and the QR text
  // needs 23, so every size tried is too small.
  const SetupPayload p = Payload(0xFFF1, 0x8000, CommissioningFlow::kCustom, 3840, 20202021);
  for (size_t size = 0; size < 23; ++size) {
    // One '#' past the span's end must survive, showing that a refused call wrote nothing beyond
    // the span.
    std::vector<char> buf(size + 1, '#');
    MutableCharSpan span(buf.data(), size);
    EXPECT_EQ(QRCodeSetupPayloadGenerator(p).payloadBase38Representation(span), CHIP_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(buf[size], '#');
  }
  for (size_t size = 0; size < 22; ++size) {
    std::vector<char> buf(size + 1, '#');
    MutableCharSpan span(buf.data(), size);
    EXPECT_EQ(ManualSetupPayloadGenerator(p).payloadDecimalStringRepresentation(span), CHIP_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(buf[size], '#');
  }
}

TEST(SetupPayload, CodesParseBackToTheirContents) {
  for (const SetupPayload& p : Payloads()) {
    const std::string qr = QrCode(p);
    SCOPED_TRACE(qr);
    SetupPayload fromQr;
    ASSERT_EQ(QRCodeSetupPayloadParser(CharSpan(qr.data(), qr.size())).populatePayload(fromQr), CHIP_NO_ERROR);
    // Exact equality holds because the parser fills a long discriminator and a present rendezvous,
    // as Payload does, and version stays 0.
    EXPECT_TRUE(fromQr == p);

    // A manual code carries the discriminator's top four bits, and the ids only off the
    // standard flow.
    const std::string manual = ManualCode(p);
    EXPECT_EQ(manual.size(), p.commissioningFlow == CommissioningFlow::kStandard ? 11u : 21u);
    SetupPayload fromManual;
    ASSERT_EQ(ManualSetupPayloadParser(CharSpan(manual.data(), manual.size())).populatePayload(fromManual),
              CHIP_NO_ERROR);
    EXPECT_EQ(fromManual.setUpPINCode, p.setUpPINCode);
    // The parsed short value is the long one's top four bits: 0xABC gives 0xA.
    EXPECT_EQ(fromManual.discriminator.GetShortValue(), p.discriminator.GetLongValue() >> 8);
    if (p.commissioningFlow != CommissioningFlow::kStandard) {
      EXPECT_EQ(fromManual.vendorID, p.vendorID);
      EXPECT_EQ(fromManual.productID, p.productID);
    }
  }
}

TEST(SetupPayload, ManualCodeCheckDigitCatchesTypingErrors) {
  const std::string code = "34970112332";
  SetupPayload p;
  // Separators are skipped, so these 13 characters parse as the 11-digit code.
  ASSERT_EQ(ManualSetupPayloadParser(CharSpan("3497-011-2332", 13)).populatePayload(p), CHIP_NO_ERROR);
  for (size_t i = 0; i < code.size(); ++i) {
    // Every single-digit substitution at every position must fail the check digit.
    for (char d = '0'; d <= '9'; ++d) {
      if (d == code[i]) continue;
      std::string wrong = code;
      wrong[i] = d;
      EXPECT_EQ(ManualSetupPayloadParser(CharSpan(wrong.data(), wrong.size())).populatePayload(p),
                CHIP_ERROR_INTEGRITY_CHECK_FAILED)
          << wrong;
    }
    // Adjacent transpositions of differing digits must fail too; swapping equal digits would
    // change nothing.
    if (i + 1 < code.size() && code[i] != code[i + 1]) {
      std::string swapped = code;
      std::swap(swapped[i], swapped[i + 1]);
      EXPECT_EQ(ManualSetupPayloadParser(CharSpan(swapped.data(), swapped.size())).populatePayload(p),
                CHIP_ERROR_INTEGRITY_CHECK_FAILED)
          << swapped;
    }
  }
}

TEST(SetupPayload, ParsersRefuseMalformedText) {
  const struct {
    const char* text;
    CHIP_ERROR expected;
  } qr[] = {
      {"", CHIP_ERROR_INVALID_ARGUMENT},
      {"XX:00000CQM00KA0648G00", CHIP_ERROR_INVALID_ARGUMENT},
      {"MT:00000CQM00KA0648G0", CHIP_ERROR_INVALID_STRING_LENGTH},
      {"MT:00000CQM00KA0648g00", CHIP_ERROR_INVALID_ARGUMENT},
      {"MT:.....CQM00KA0648G00", CHIP_ERROR_INVALID_ARGUMENT},  // 38^5 - 1 is more than 3 bytes
      {"MT:00000CQM00KA0648G000000", CHIP_ERROR_INVALID_ARGUMENT},  // a last chunk of 3 characters
  };
  // "g" is outside the alphabet, and "MT:00000CQM00KA0648G0" has 18 payload characters, one short
  // of 19.
  for (const auto& c : qr) {
    SetupPayload p;
    EXPECT_EQ(QRCodeSetupPayloadParser(CharSpan(c.text, std::strlen(c.text))).populatePayload(p), c.expected) << c.text;
  }
  const struct {
    const char* text;
    CHIP_ERROR expected;
  } manual[] = {
      {"3497011233", CHIP_ERROR_INVALID_STRING_LENGTH},
      {"349701123321", CHIP_ERROR_INVALID_STRING_LENGTH},
      {"3497011233x", CHIP_ERROR_INVALID_ARGUMENT},
      {"1234567890123456789012345", CHIP_ERROR_INVALID_STRING_LENGTH},
  };
  // "3497011233x" fails on its letter before the count is judged; the 25-digit text fails as its
  // 22nd digit arrives.
  for (const auto& c : manual) {
    SetupPayload p;
    EXPECT_EQ(ManualSetupPayloadParser(CharSpan(c.text, std::strlen(c.text))).populatePayload(p), c.expected) << c.text;
  }
}

// matter.js decodes our codes to the same contents. Skips with the reason where Node or the
// package is missing (scripts/fetch-matterjs installs it).
TEST(SetupPayload, MatterJsDecodesOurCodes) {
  // The directory comes from the environment variable, else the XDG cache, else ~/.cache; with
  // HOME unset the path starts at /.cache.
  const char* dirEnv = std::getenv("TALOVAR_MATTERJS_DIR");
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  const std::string dir = dirEnv && *dirEnv ? dirEnv
                          : cache && *cache ? std::string(cache) + "/talovar/matterjs"
                                            : std::string(home ? home : "") + "/.cache/talovar/matterjs";
  // node prints ok for 20.19 or newer and "old" with its version otherwise; stderr is discarded,
  // so a missing node shows as no output.
  FILE* version = popen("node -e 'const [a,b]=process.versions.node.split(\".\").map(Number);"
                        "console.log(a>20||(a==20&&b>=19)?\"ok\":\"old \"+process.version)' 2>/dev/null", "r");
  char line[512] = {};
  if (version == nullptr || std::fgets(line, sizeof line, version) == nullptr) {
    if (version) pclose(version);
    GTEST_SKIP() << "node is not installed";
  }
  pclose(version);
  // rfind at position 0 tests whether the line starts with ok.
  if (std::string(line).rfind("ok", 0) != 0) GTEST_SKIP() << "node is older than 20.19: " << line;
  if (!std::filesystem::exists(dir + "/node_modules/@matter/types/package.json")) {
    GTEST_SKIP() << "matter.js is not installed in " << dir << " (scripts/fetch-matterjs)";
  }

  // The decoder script gets the directory as one quoted argument, then each payload's QR text and
  // manual code in Payloads() order.
  std::string command = std::string("node ") + MATTERJS_DECODER + " '" + dir + "'";
  std::vector<std::string> expected;
  for (const SetupPayload& p : Payloads()) {
    command += " " + QrCode(p) + " " + ManualCode(p);
    char text[256];
    // One qr line and one manual line are expected per payload, in argument order.
    std::snprintf(text, sizeof text, "qr version=0 vendor=%u product=%u flow=%u rendezvous=%u discriminator=%u passcode=%u",
                  p.vendorID, p.productID, static_cast<unsigned>(p.commissioningFlow), p.rendezvousInformation->Raw(),
                  p.discriminator.GetLongValue(), static_cast<unsigned>(p.setUpPINCode));
    expected.push_back(text);
    // Manual lines carry the short discriminator (long >> 8), and ids only off the standard flow,
    // matching what the code holds.
    std::snprintf(text, sizeof text, "manual discriminator=%u passcode=%u", p.discriminator.GetLongValue() >> 8,
                  static_cast<unsigned>(p.setUpPINCode));
    std::string manual = text;
    if (p.commissioningFlow != CommissioningFlow::kStandard) {
      std::snprintf(text, sizeof text, " vendor=%u product=%u", p.vendorID, p.productID);
      manual += text;
    }
    expected.push_back(manual);
  }
  // stderr is merged, so any warning becomes an extra line and fails the comparison.
  FILE* decoder = popen((command + " 2>&1").c_str(), "r");
  ASSERT_NE(decoder, nullptr);
  std::vector<std::string> decoded;
  while (std::fgets(line, sizeof line, decoder) != nullptr) {
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    decoded.push_back(text);
  }
  // pclose gives the decoder's exit status; a nonzero status fails even when the lines match.
  EXPECT_EQ(pclose(decoder), 0);
  EXPECT_EQ(decoded, expected);
}

}  // namespace

/*
 * Checks the TLV writer and reader against a shared table of published encodings: the writer must
 * produce each example's bytes, and the reader, through test::Dump, must render them as the
 * expected text. The same table drives truncation, buffer-size and copy tests. Hand-built inputs
 * then cover malformed elements, skipping containers, integer range checks, implicit profile tags
 * and the writer's container rules.
 */
#include <gtest/gtest.h>
#include <lib/core/TLV.h>

#include <functional>
#include <vector>

#include "tlv_test_support.h"

namespace {

using namespace chip::TLV;
using chip::ByteSpan;
using Bytes = std::vector<uint8_t>;

// One example: a label for traces, the exact bytes, a writer routine that should emit them, and
// the text Dump should produce from them.
struct Vector {
  const char* name;
  Bytes encoding;
  std::function<CHIP_ERROR(TLVWriter&)> write;
  const char* text;  // what the reader makes of it
};

// The preserve flag is passed through to the writer. With it, int16 42 keeps its 2-byte form (01
// 2a 00); without it, int32 42 in the mixed array shrinks to 00 2a.
CHIP_ERROR Put(TLVWriter& w, Tag tag, auto value, bool preserve = false) { return w.Put(tag, value, preserve); }

// The TLV examples Matter publishes with its encoding: the writer produces exactly these bytes and the
// reader reads exactly these values.
const std::vector<Vector>& Examples() {
  // Built once on first use and shared by every test below. Text conventions: a U suffix marks an
  // unsigned value, and f: and d: show float and double bits in hex.
  static const std::vector<Vector> examples = {
      {"false", {0x08}, [](TLVWriter& w) { return w.PutBoolean(AnonymousTag(), false); }, "false"},
      {"true", {0x09}, [](TLVWriter& w) { return w.PutBoolean(AnonymousTag(), true); }, "true"},
      {"int8 42", {0x00, 0x2a}, [](TLVWriter& w) { return Put(w, AnonymousTag(), int8_t{42}); }, "42"},
      {"int8 -17", {0x00, 0xef}, [](TLVWriter& w) { return Put(w, AnonymousTag(), int8_t{-17}); }, "-17"},
      {"uint8 42", {0x04, 0x2a}, [](TLVWriter& w) { return Put(w, AnonymousTag(), uint8_t{42}); }, "42U"},
      {"int16 42", {0x01, 0x2a, 0x00}, [](TLVWriter& w) { return Put(w, AnonymousTag(), int16_t{42}, true); }, "42"},
      {"int32 -170000", {0x02, 0xf0, 0x67, 0xfd, 0xff},
       [](TLVWriter& w) { return Put(w, AnonymousTag(), int32_t{-170000}); }, "-170000"},
      {"int64 40000000000", {0x03, 0x00, 0x90, 0x2f, 0x50, 0x09, 0x00, 0x00, 0x00},
       [](TLVWriter& w) { return Put(w, AnonymousTag(), int64_t{40000000000}); }, "40000000000"},
      {"utf8 Hello!", {0x0c, 0x06, 0x48, 0x65, 0x6c, 0x6c, 0x6f, 0x21},
       [](TLVWriter& w) { return w.PutString(AnonymousTag(), "Hello!"); }, "\"Hello!\""},
      {"utf8 Tschüs", {0x0c, 0x07, 0x54, 0x73, 0x63, 0x68, 0xc3, 0xbc, 0x73},
       [](TLVWriter& w) { return w.PutString(AnonymousTag(), "Tsch\xc3\xbcs"); }, "\"Tsch\xc3\xbcs\""},
      {"octets", {0x10, 0x05, 0x00, 0x01, 0x02, 0x03, 0x04},
       [](TLVWriter& w) {
         const uint8_t b[] = {0, 1, 2, 3, 4};
         return w.PutBytes(AnonymousTag(), b, sizeof b);
       },
       "h'0001020304'"},
      {"null", {0x14}, [](TLVWriter& w) { return w.PutNull(AnonymousTag()); }, "null"},
      {"float 0.0", {0x0a, 0x00, 0x00, 0x00, 0x00}, [](TLVWriter& w) { return w.Put(AnonymousTag(), 0.0f); }, "f:00000000"},
      {"float 1/3", {0x0a, 0xab, 0xaa, 0xaa, 0x3e}, [](TLVWriter& w) { return w.Put(AnonymousTag(), 1.0f / 3); }, "f:3eaaaaab"},
      {"float 17.9", {0x0a, 0x33, 0x33, 0x8f, 0x41}, [](TLVWriter& w) { return w.Put(AnonymousTag(), 17.9f); }, "f:418f3333"},
      {"float -inf", {0x0a, 0x00, 0x00, 0x80, 0xff},
       [](TLVWriter& w) { return w.Put(AnonymousTag(), -__builtin_inff()); }, "f:ff800000"},
      {"double 1/3", {0x0b, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0xd5, 0x3f},
       [](TLVWriter& w) { return w.Put(AnonymousTag(), 1.0 / 3); }, "d:3fd5555555555555"},
      {"double 17.9", {0x0b, 0x66, 0x66, 0x66, 0x66, 0x66, 0xe6, 0x31, 0x40},
       [](TLVWriter& w) { return w.Put(AnonymousTag(), 17.9); }, "d:4031e66666666666"},
      {"empty structure", {0x15, 0x18},
       [](TLVWriter& w) {
         TLVType outer;
         ReturnErrorOnFailure(w.StartContainer(AnonymousTag(), kTLVType_Structure, outer));
         return w.EndContainer(outer);
       },
       "{ }"},
      {"structure {0 = 42, 1 = -17}", {0x15, 0x20, 0x00, 0x2a, 0x20, 0x01, 0xef, 0x18},
       [](TLVWriter& w) {
         TLVType outer;
         ReturnErrorOnFailure(w.StartContainer(AnonymousTag(), kTLVType_Structure, outer));
         ReturnErrorOnFailure(Put(w, ContextTag(0), int8_t{42}));
         ReturnErrorOnFailure(Put(w, ContextTag(1), int8_t{-17}));
         return w.EndContainer(outer);
       },
       "{ 0=42 1=-17 }"},
      {"array [0, 1, 2, 3, 4]", {0x16, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x18},
       [](TLVWriter& w) {
         TLVType outer;
         ReturnErrorOnFailure(w.StartContainer(AnonymousTag(), kTLVType_Array, outer));
         for (int8_t i = 0; i < 5; ++i) ReturnErrorOnFailure(Put(w, AnonymousTag(), i));
         return w.EndContainer(outer);
       },
       "[ 0 1 2 3 4 ]"},
      {"list [[1, 0 = 42, 2, 3, 0 = -17]]",
       {0x17, 0x00, 0x01, 0x20, 0x00, 0x2a, 0x00, 0x02, 0x00, 0x03, 0x20, 0x00, 0xef, 0x18},
       [](TLVWriter& w) {
         TLVType outer;
         ReturnErrorOnFailure(w.StartContainer(AnonymousTag(), kTLVType_List, outer));
         ReturnErrorOnFailure(Put(w, AnonymousTag(), int8_t{1}));
         ReturnErrorOnFailure(Put(w, ContextTag(0), int8_t{42}));
         ReturnErrorOnFailure(Put(w, AnonymousTag(), int8_t{2}));
         ReturnErrorOnFailure(Put(w, AnonymousTag(), int8_t{3}));
         ReturnErrorOnFailure(Put(w, ContextTag(0), int8_t{-17}));
         return w.EndContainer(outer);
       },
       "( 1 0=42 2 3 0=-17 )"},
      {"array of mixed types",
       {0x16, 0x00, 0x2a, 0x02, 0xf0, 0x67, 0xfd, 0xff, 0x15, 0x18, 0x0a, 0x33, 0x33, 0x8f, 0x41, 0x0c, 0x06, 0x48,
        0x65, 0x6c, 0x6c, 0x6f, 0x21, 0x18},
       [](TLVWriter& w) {
         TLVType outer, inner;
         ReturnErrorOnFailure(w.StartContainer(AnonymousTag(), kTLVType_Array, outer));
         ReturnErrorOnFailure(Put(w, AnonymousTag(), int32_t{42}));
         ReturnErrorOnFailure(Put(w, AnonymousTag(), int32_t{-170000}));
         ReturnErrorOnFailure(w.StartContainer(AnonymousTag(), kTLVType_Structure, inner));
         ReturnErrorOnFailure(w.EndContainer(inner));
         ReturnErrorOnFailure(w.Put(AnonymousTag(), 17.9f));
         ReturnErrorOnFailure(w.PutString(AnonymousTag(), "Hello!"));
         return w.EndContainer(outer);
       },
       "[ 42 -170000 { } f:418f3333 \"Hello!\" ]"},
      {"context tag 1", {0x24, 0x01, 0x2a}, [](TLVWriter& w) { return Put(w, ContextTag(1), uint8_t{42}); }, "1=42U"},
      {"common profile tag 1", {0x44, 0x01, 0x00, 0x2a},
       [](TLVWriter& w) { return Put(w, CommonTag(1), uint8_t{42}); }, "0::1=42U"},
      {"common profile tag 100000", {0x64, 0xa0, 0x86, 0x01, 0x00, 0x2a},
       [](TLVWriter& w) { return Put(w, CommonTag(100000), uint8_t{42}); }, "0::100000=42U"},
      {"fully qualified 2-byte tag", {0xc4, 0xf1, 0xff, 0xed, 0xde, 0x01, 0x00, 0x2a},
       [](TLVWriter& w) { return Put(w, ProfileTag(uint16_t{0xFFF1}, uint16_t{0xDEED}, 1), uint8_t{42}); },
       "4294041325::1=42U"},
      {"fully qualified 4-byte tag", {0xe4, 0xf1, 0xff, 0xed, 0xde, 0xed, 0xfe, 0x55, 0xaa, 0x2a},
       [](TLVWriter& w) {
         return Put(w, ProfileTag(uint16_t{0xFFF1}, uint16_t{0xDEED}, 0xAA55FEED), uint8_t{42});
       },
       "4294041325::2857762541=42U"},
      {"structure with fully qualified tags",
       {0xd5, 0xf1, 0xff, 0xed, 0xde, 0x01, 0x00, 0xc4, 0xf1, 0xff, 0xed, 0xde, 0x55, 0xaa, 0x2a, 0x18},
       [](TLVWriter& w) {
         TLVType outer;
         ReturnErrorOnFailure(w.StartContainer(ProfileTag(uint16_t{0xFFF1}, uint16_t{0xDEED}, 1), kTLVType_Structure, outer));
         ReturnErrorOnFailure(Put(w, ProfileTag(uint16_t{0xFFF1}, uint16_t{0xDEED}, 0xAA55), uint8_t{42}));
         return w.EndContainer(outer);
       },
       "4294041325::1={ 4294041325::43605=42U }"},
  };
  return examples;
}

// Each example gets a fresh writer and 64-byte buffer, which holds the longest encoding in the
// table.
TEST(TlvWriter, WritesThePublishedExamples) {
  for (const Vector& v : Examples()) {
    SCOPED_TRACE(v.name);
    uint8_t buf[64];
    TLVWriter writer;
    writer.Init(buf, sizeof buf);
    ASSERT_EQ(v.write(writer), CHIP_NO_ERROR);
    // Finalize must succeed too, so an example that leaves a container open fails here.
    ASSERT_EQ(writer.Finalize(), CHIP_NO_ERROR);
    EXPECT_EQ(Bytes(buf, buf + writer.GetLengthWritten()), v.encoding);
  }
}

TEST(TlvReader, ReadsThePublishedExamples) {
  for (const Vector& v : Examples()) {
    SCOPED_TRACE(v.name);
    // Dump reads the whole encoding, so any leftover or misread byte changes the text.
    EXPECT_EQ(test::Dump(v.encoding), v.text);
  }
}

// Every proper prefix of a valid encoding is an error, found inside the prefix (the sanitizer
// preset checks no byte after it is touched: each prefix lives in a buffer of its own size).
TEST(TlvReader, TruncatedInputIsAnErrorNeverAnOverread) {
  for (const Vector& v : Examples()) {
    // Lengths run from 1 to one short of the full encoding; the empty prefix is left out.
    for (size_t len = 1; len < v.encoding.size(); ++len) {
      SCOPED_TRACE(std::string(v.name) + " cut to " + std::to_string(len));
      // Copying into its own vector makes the prefix its own allocation, so reading one byte past
      // it is an out-of-bounds read.
      Bytes prefix(v.encoding.begin(), v.encoding.begin() + static_cast<std::ptrdiff_t>(len));
      const std::string text = test::Dump(prefix);
      EXPECT_NE(text.find("error 0x22"), std::string::npos) << text;  // CHIP_ERROR_TLV_UNDERRUN
    }
  }
}

TEST(TlvReader, RefusesMalformedElements) {
  const struct {
    const char* name;
    // Each input is a complete buffer; Dump must report the expected error somewhere in its text.
    Bytes input;
    CHIP_ERROR expected;  // of the first failing call while dumping
  } cases[] = {
      {"string length beyond the buffer", {0x0c, 0x05, 'a', 'b'}, CHIP_ERROR_TLV_UNDERRUN},
      {"8-byte length near 2^64", {0x13, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00}, CHIP_ERROR_TLV_UNDERRUN},
      {"8-byte length wrapping a 32-bit size", {0x13, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}, CHIP_ERROR_TLV_UNDERRUN},
      {"reserved element type", {0x19}, CHIP_ERROR_INVALID_TLV_ELEMENT},
      {"end of container at the top", {0x18}, CHIP_ERROR_INVALID_TLV_ELEMENT},
      {"tagged end of container", {0x15, 0x38, 0x00}, CHIP_ERROR_INVALID_TLV_ELEMENT},
      {"anonymous member of a structure", {0x15, 0x04, 0x01, 0x18}, CHIP_ERROR_INVALID_TLV_TAG},
      {"tagged member of an array", {0x16, 0x24, 0x01, 0x01, 0x18}, CHIP_ERROR_INVALID_TLV_TAG},
      {"implicit tag without a profile", {0x84, 0x01, 0x00, 0x2a}, CHIP_ERROR_UNKNOWN_IMPLICIT_TLV_TAG},
      {"container never ended", {0x17, 0x04, 0x01}, CHIP_ERROR_TLV_UNDERRUN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char expected[32];
    // Builds the text Dump uses for an error, from the expected code in hex.
    std::snprintf(expected, sizeof expected, "error 0x%x", static_cast<unsigned>(c.expected.AsInteger()));
    const std::string text = test::Dump(c.input);
    EXPECT_NE(text.find(expected), std::string::npos) << text;
  }
}

TEST(TlvReader, SkipsWholeContainersAndChecksWhatItSkips) {
  // {1 = [1, 2, {}], 2 = "x"}: stepping over member 1 lands on member 2.
  const Bytes input = {0x15, 0x36, 0x01, 0x04, 0x01, 0x04, 0x02, 0x15, 0x18, 0x18, 0x2c, 0x02, 0x01, 'x', 0x18};
  TLVReader reader;
  reader.Init(input.data(), input.size());
  TLVType outer;
  ASSERT_EQ(reader.Next(kTLVType_Structure, AnonymousTag()), CHIP_NO_ERROR);
  ASSERT_EQ(reader.EnterContainer(outer), CHIP_NO_ERROR);
  // Member 1 is an array with a nested empty structure; it is not entered, so the next Next skips
  // it with the depth going 1, 2, 1, 0.
  ASSERT_EQ(reader.Next(ContextTag(1)), CHIP_NO_ERROR);
  ASSERT_EQ(reader.Next(kTLVType_UTF8String, ContextTag(2)), CHIP_NO_ERROR);
  char text[2];
  // A 2-byte buffer holds "x" and its terminator.
  EXPECT_EQ(reader.GetString(text, sizeof text), CHIP_NO_ERROR);
  EXPECT_STREQ(text, "x");
  // One byte leaves no room for the terminator.
  EXPECT_EQ(reader.GetString(text, 1), CHIP_ERROR_BUFFER_TOO_SMALL);
  EXPECT_EQ(reader.Next(), CHIP_ERROR_END_OF_TLV);
  // The reader stays in front of the marker, so END_OF_TLV repeats until ExitContainer.
  EXPECT_EQ(reader.Next(), CHIP_ERROR_END_OF_TLV);  // stays at the end
  // Consumes the structure's marker, returning the reader to the top level.
  ASSERT_EQ(reader.ExitContainer(outer), CHIP_NO_ERROR);
  EXPECT_EQ(reader.Next(), CHIP_ERROR_END_OF_TLV);
  // Nothing is left unread once the outer structure is closed.
  EXPECT_EQ(reader.GetLengthRead(), input.size());

  // A skipped container that runs past the buffer is an error, not a jump past it.
  const Bytes cut = {0x15, 0x36, 0x01, 0x0c, 0x09, 'a'};
  reader.Init(cut.data(), cut.size());
  ASSERT_EQ(reader.Next(), CHIP_NO_ERROR);
  ASSERT_EQ(reader.EnterContainer(outer), CHIP_NO_ERROR);
  ASSERT_EQ(reader.Next(), CHIP_NO_ERROR);
  // Skipping the array reaches the short string and stops with UNDERRUN instead of moving past the
  // buffer.
  EXPECT_EQ(reader.Next(), CHIP_ERROR_TLV_UNDERRUN);
}

TEST(TlvReader, IntegersConvertOnlyWithinRange) {
  // Member 1 is int8 -1, member 2 is uint16 256 (bytes 00 01), member 3 is uint64 with all bits
  // set.
  const Bytes input = {0x15, 0x20, 0x01, 0xff, 0x25, 0x02, 0x00, 0x01, 0x27, 0x03,
                       0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x18};
  TLVReader reader;
  reader.Init(input.data(), input.size());
  TLVType outer;
  ASSERT_EQ(reader.Next(), CHIP_NO_ERROR);
  ASSERT_EQ(reader.EnterContainer(outer), CHIP_NO_ERROR);
  ASSERT_EQ(reader.Next(), CHIP_NO_ERROR);  // 1 = -1
  int8_t i8 = 0;
  uint32_t u32 = 0;
  EXPECT_EQ(reader.Get(i8), CHIP_NO_ERROR);
  EXPECT_EQ(i8, -1);
  // A negative value has no unsigned form at any width.
  EXPECT_EQ(reader.Get(u32), CHIP_ERROR_INVALID_INTEGER_VALUE);
  bool b = false;
  // Integers are never read as booleans.
  EXPECT_EQ(reader.Get(b), CHIP_ERROR_WRONG_TLV_TYPE);
  ASSERT_EQ(reader.Next(), CHIP_NO_ERROR);  // 2 = 256U
  uint8_t u8 = 0;
  uint16_t u16 = 0;
  // 256 is beyond uint8_t but fits uint16_t.
  EXPECT_EQ(reader.Get(u8), CHIP_ERROR_INVALID_INTEGER_VALUE);
  EXPECT_EQ(reader.Get(u16), CHIP_NO_ERROR);
  EXPECT_EQ(u16, 256);
  ASSERT_EQ(reader.Next(), CHIP_NO_ERROR);  // 3 = 2^64 - 1
  int64_t i64 = 0;
  uint64_t u64 = 0;
  // 2^64 - 1 is above INT64_MAX.
  EXPECT_EQ(reader.Get(i64), CHIP_ERROR_INVALID_INTEGER_VALUE);
  EXPECT_EQ(reader.Get(u64), CHIP_NO_ERROR);
  EXPECT_EQ(u64, UINT64_MAX);
}

TEST(TlvReader, ImplicitProfileTagsNeedTheProfile) {
  // 0x84 is an implicit tag with a 2-byte number, 0xa4 one with a 4-byte number; tag 100000 needs
  // the wider form (a0 86 01 00).
  const Bytes input = {0x84, 0x01, 0x00, 0x2a, 0xa4, 0xa0, 0x86, 0x01, 0x00, 0x2b};
  // The third argument gives Dump an implicit profile, and the tags print as that profile's 32-bit
  // id in decimal.
  EXPECT_EQ(test::Dump(input.data(), input.size(), 0xFFF1DEED), "4294041325::1=42U 4294041325::100000=43U");
  // And the writer uses the implicit form for that profile.
  uint8_t buf[16];
  TLVWriter writer;
  writer.Init(buf, sizeof buf);
  writer.ImplicitProfileId = 0xFFF1DEED;
  // The writer picks the 2-byte implicit form for tag 1 and the 4-byte form for 100000, matching
  // the input bytes exactly.
  ASSERT_EQ(writer.Put(ProfileTag(0xFFF1DEED, 1), uint8_t{42}), CHIP_NO_ERROR);
  ASSERT_EQ(writer.Put(ProfileTag(0xFFF1DEED, 100000), uint8_t{43}), CHIP_NO_ERROR);
  EXPECT_EQ(Bytes(buf, buf + writer.GetLengthWritten()), input);
}

TEST(TlvWriter, NeverWritesPastItsBuffer) {
  for (const Vector& v : Examples()) {
    // Every capacity smaller than the encoding, including 0, must fail.
    for (size_t size = 0; size < v.encoding.size(); ++size) {
      SCOPED_TRACE(std::string(v.name) + " into " + std::to_string(size));
      // Four guard bytes of 0xA5 sit past the space the writer is told about; they must stay
      // unchanged.
      Bytes buf(size + 4, 0xA5);
      TLVWriter writer;
      writer.Init(buf.data(), size);
      CHIP_ERROR err = v.write(writer);
      // The shortfall may show only at Finalize, so its error counts too.
      if (err == CHIP_NO_ERROR) err = writer.Finalize();
      EXPECT_EQ(err, CHIP_ERROR_BUFFER_TOO_SMALL);
      EXPECT_LE(writer.GetLengthWritten(), size);
      EXPECT_EQ(Bytes(buf.begin() + static_cast<std::ptrdiff_t>(size), buf.end()), Bytes(4, 0xA5));
    }
  }
}

TEST(TlvWriter, KeepsTheContainersRules) {
  uint8_t buf[32];
  TLVWriter writer;
  writer.Init(buf, sizeof buf);
  TLVType outer, inner;
  ASSERT_EQ(writer.StartContainer(AnonymousTag(), kTLVType_Structure, outer), CHIP_NO_ERROR);
  // Structure members must be tagged; the refused put writes nothing, as the final dump shows.
  EXPECT_EQ(writer.PutNull(AnonymousTag()), CHIP_ERROR_INVALID_TLV_TAG);
  ASSERT_EQ(writer.StartContainer(ContextTag(1), kTLVType_Array, inner), CHIP_NO_ERROR);
  // Array members must be anonymous.
  EXPECT_EQ(writer.PutNull(ContextTag(2)), CHIP_ERROR_INVALID_TLV_TAG);
  // Finalize refuses while containers are still open, and the containers stay usable afterwards.
  EXPECT_EQ(writer.Finalize(), CHIP_ERROR_TLV_CONTAINER_OPEN);
  ASSERT_EQ(writer.EndContainer(inner), CHIP_NO_ERROR);
  ASSERT_EQ(writer.EndContainer(outer), CHIP_NO_ERROR);
  // Both containers are already closed, so a third EndContainer has nothing to end.
  EXPECT_EQ(writer.EndContainer(outer), CHIP_ERROR_INCORRECT_STATE);
  EXPECT_EQ(writer.Finalize(), CHIP_NO_ERROR);
  EXPECT_EQ(test::Dump(buf, writer.GetLengthWritten()), "{ 1=[ ] }");
}

TEST(TlvCopy, ReadingAndRewritingKeepsEveryValue) {
  for (const Vector& v : Examples()) {
    SCOPED_TRACE(v.name);
    TLVReader reader;
    reader.Init(v.encoding.data(), v.encoding.size());
    uint8_t buf[64];
    TLVWriter writer;
    writer.Init(buf, sizeof buf);
    // test::Copy reads every element and writes it again through the writer.
    ASSERT_EQ(test::Copy(reader, writer), CHIP_NO_ERROR);
    // Compares the rendered text rather than the bytes, so the test checks that every value
    // survives.
    EXPECT_EQ(test::Dump(buf, writer.GetLengthWritten()), v.text);
  }
}

}  // namespace

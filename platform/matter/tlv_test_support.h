/*
 * Turns TLV-encoded bytes into a one-line text form, and re-encodes them through a writer. Dump
 * and Copy both call Next in a loop and keep a vector of saved outer container types as an
 * explicit stack. Entering a container pushes a slot that EnterContainer fills. An END_OF_TLV seen
 * while that stack is non-empty marks the end of the current container, and the slot is popped
 * through ExitContainer. TagText and ValueText format only the element the reader currently sits
 * on, so they are meaningful only after a successful Next.
 */
#pragma once
// Test helpers over the TLV reader and writer (host code): a text form of what a reader sees,
// and a copy of everything a reader accepts through a writer. Both walk without recursion.
#include <lib/core/TLV.h>
#include <lib/support/CodeUtils.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace chip::TLV::test {

// Context tags print as "N=" and profile tags as "P::N=", both in decimal; profile 2 tag 5 gives
// "2::5=". Anonymous tags print nothing, so the value follows with no prefix. The longest form is
// two 10-digit numbers plus "::", "=" and the terminator, which is 24 bytes and fits in 40.
inline std::string TagText(Tag tag) {
  char text[40];
  switch (tag.GetKind()) {
    case Tag::Kind::kAnonymous: return "";
    case Tag::Kind::kContext: std::snprintf(text, sizeof text, "%" PRIu32 "=", tag.TagNumber()); break;
    case Tag::Kind::kProfile:
      std::snprintf(text, sizeof text, "%" PRIu32 "::%" PRIu32 "=", tag.ProfileId(), tag.TagNumber());
      break;
  }
  return text;
}

// The current element's value as text ("42", "-17", "true", "\"Hello!\"", "h'0001'", "f:3eaaaaab",
// "d:3fd5555555555555", "null", "{" / "[" / "(" for containers).
inline std::string ValueText(const TLVReader& reader) {
  // 64 bytes holds the widest output: a 20-digit signed integer or "d:" plus 16 hex digits.
  char text[64];
  switch (reader.GetType()) {
    case kTLVType_SignedInteger: {
      int64_t v = 0;
      reader.Get(v);
      std::snprintf(text, sizeof text, "%" PRId64, v);
      return text;
    }
    case kTLVType_UnsignedInteger: {
      uint64_t v = 0;
      reader.Get(v);
      // The "U" suffix keeps unsigned 42 ("42U") distinct from signed 42 in the dump.
      std::snprintf(text, sizeof text, "%" PRIu64 "U", v);
      return text;
    }
    case kTLVType_Boolean: {
      bool v = false;
      reader.Get(v);
      return v ? "true" : "false";
    }
    case kTLVType_FloatingPointNumber:
      // Floating-point values print as their raw IEEE bit pattern so tests can compare them
      // exactly. memcpy moves the bits into a same-sized integer without aliasing. A 32-bit
      // element prints 8 hex digits; any other width is read as a double and prints 16.
      if (reader.GetElementType() == TLVElementType::FloatingPointNumber32) {
        float f = 0;
        uint32_t bits = 0;
        reader.Get(f);
        std::memcpy(&bits, &f, sizeof bits);
        std::snprintf(text, sizeof text, "f:%08" PRIx32, bits);
      } else {
        double d = 0;
        uint64_t bits = 0;
        reader.Get(d);
        std::memcpy(&bits, &d, sizeof bits);
        std::snprintf(text, sizeof text, "d:%016" PRIx64, bits);
      }
      return text;
    case kTLVType_UTF8String: {
      CharSpan s;
      reader.Get(s);
      // A zero-length span may carry a null pointer, and that pointer is never handed to the
      // std::string constructor.
      return "\"" + std::string(s.data() == nullptr ? "" : std::string(s.data(), s.size())) + "\"";
    }
    case kTLVType_ByteString: {
      ByteSpan b;
      reader.Get(b);
      std::string out = "h'";
      // Each byte prints as two lowercase hex digits, so a 3-byte string gives six digits between
      // the quotes.
      for (uint8_t byte : b) {
        std::snprintf(text, sizeof text, "%02x", byte);
        out += text;
      }
      return out + "'";
    }
    case kTLVType_Null: return "null";
    case kTLVType_Structure: return "{";
    case kTLVType_Array: return "[";
    case kTLVType_List: return "(";
    default: return "?";
  }
}

// Everything a reader sees in `data`, elements separated by spaces, or the first error as
// "error 0x..". Containers close with "}", "]", ")".
inline std::string Dump(const uint8_t* data, size_t size, uint32_t implicitProfile = kProfileIdNotSpecified) {
  TLVReader reader;
  reader.Init(data, size);
  // Set on the reader so that tags encoded against the implicit profile resolve to this profile id
  // while reading.
  reader.ImplicitProfileId = implicitProfile;
  // Holds one saved outer type per open container, so its size is the current nesting depth.
  std::vector<TLVType> outer;
  std::string out;
  for (;;) {
    CHIP_ERROR err = reader.Next();
    // The container type is read before ExitContainer restores the outer one, so the closer
    // matches the container just left. If ExitContainer fails, its error falls through to the
    // error report below.
    if (err == CHIP_ERROR_END_OF_TLV && !outer.empty()) {
      const TLVType closing = reader.GetContainerType();
      err = reader.ExitContainer(outer.back());
      outer.pop_back();
      if (err == CHIP_NO_ERROR) {
        out += closing == kTLVType_Structure ? "} " : closing == kTLVType_Array ? "] " : ") ";
        continue;
      }
    }
    // END_OF_TLV with no open container is the normal end of the input.
    if (err == CHIP_ERROR_END_OF_TLV) break;
    char text[32];
    if (err != CHIP_NO_ERROR) {
      // Text gathered so far is kept in front of the error, so a dump that fails partway still
      // shows every element read before the failure.
      std::snprintf(text, sizeof text, "error 0x%" PRIx32, err.AsInteger());
      return out + text;
    }
    // A container prints its opener here, and its members follow as separate space-separated
    // elements.
    out += TagText(reader.GetTag()) + ValueText(reader) + " ";
    if (TLVTypeIsContainer(reader.GetType())) {
      // A placeholder is pushed first, and EnterContainer writes the saved outer type into that
      // slot.
      outer.push_back(kTLVType_NotSpecified);
      reader.EnterContainer(outer.back());
    }
  }
  // Drops the trailing space; input with no elements gives "".
  if (!out.empty()) out.pop_back();
  return out;
}

inline std::string Dump(const std::vector<uint8_t>& data) { return Dump(data.data(), data.size()); }

// Writes every element `reader` (freshly initialised) reads into `writer`, integers and string
// lengths in their smallest form. Returns the reader's first error other than the end, or the
// writer's.
inline CHIP_ERROR Copy(TLVReader& reader, TLVWriter& writer) {
  // The reader's and the writer's saved outer types are separate values, so each side has its own
  // stack; both stacks grow and shrink together.
  std::vector<TLVType> readerOuter, writerOuter;
  for (;;) {
    CHIP_ERROR err = reader.Next();
    // Leaving a container: the reader exits first, then the writer closes its matching container.
    if (err == CHIP_ERROR_END_OF_TLV && !readerOuter.empty()) {
      ReturnErrorOnFailure(reader.ExitContainer(readerOuter.back()));
      readerOuter.pop_back();
      ReturnErrorOnFailure(writer.EndContainer(writerOuter.back()));
      writerOuter.pop_back();
      continue;
    }
    // At the top-level end, Finalize reports an error if any writer container is still open.
    if (err == CHIP_ERROR_END_OF_TLV) return writer.Finalize();
    ReturnErrorOnFailure(err);
    const Tag tag = reader.GetTag();
    switch (reader.GetType()) {
      case kTLVType_SignedInteger: {
        int64_t v = 0;
        ReturnErrorOnFailure(reader.Get(v));
        ReturnErrorOnFailure(writer.Put(tag, v));
        break;
      }
      case kTLVType_UnsignedInteger: {
        uint64_t v = 0;
        ReturnErrorOnFailure(reader.Get(v));
        ReturnErrorOnFailure(writer.Put(tag, v));
        break;
      }
      case kTLVType_Boolean: {
        bool v = false;
        ReturnErrorOnFailure(reader.Get(v));
        ReturnErrorOnFailure(writer.PutBoolean(tag, v));
        break;
      }
      case kTLVType_FloatingPointNumber:
        // A 32-bit element is read and written as a float, so its width survives the copy instead
        // of growing to 8 bytes.
        if (reader.GetElementType() == TLVElementType::FloatingPointNumber32) {
          float v = 0;
          ReturnErrorOnFailure(reader.Get(v));
          ReturnErrorOnFailure(writer.Put(tag, v));
        } else {
          double v = 0;
          ReturnErrorOnFailure(reader.Get(v));
          ReturnErrorOnFailure(writer.Put(tag, v));
        }
        break;
      case kTLVType_UTF8String: {
        CharSpan v;
        ReturnErrorOnFailure(reader.Get(v));
        ReturnErrorOnFailure(writer.PutString(tag, v));
        break;
      }
      case kTLVType_ByteString: {
        ByteSpan v;
        ReturnErrorOnFailure(reader.Get(v));
        ReturnErrorOnFailure(writer.Put(tag, v));
        break;
      }
      case kTLVType_Null:
        ReturnErrorOnFailure(writer.PutNull(tag));
        break;
      // Every type not handled above is treated as a container. Its type is read before
      // EnterContainer moves the reader inside, and the writer opens a container with the same tag
      // and type.
      default: {
        const TLVType type = reader.GetType();
        readerOuter.push_back(kTLVType_NotSpecified);
        writerOuter.push_back(kTLVType_NotSpecified);
        ReturnErrorOnFailure(reader.EnterContainer(readerOuter.back()));
        ReturnErrorOnFailure(writer.StartContainer(tag, type, writerOuter.back()));
        break;
      }
    }
  }
}

}  // namespace chip::TLV::test

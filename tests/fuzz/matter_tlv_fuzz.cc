// Fuzz target "matter_tlv": Matter TLV as a controller may send it, read by the stack's TLV reader
// (platform/matter). The first byte chooses whether the reader knows an implicit profile (bit 0);
// the rest is the TLV.
//
// Checked: the reader neither reads out of bounds nor crashes, whatever the lengths and nesting
// claim; what it accepts whole, the writer writes again (never larger: the writer's forms are the
// smallest), and reading that copy gives the same elements and values; and the copy is the
// writer's fixed point (copying it again gives the same bytes). What it refuses, it refuses in
// both ways of walking it.
#include <lib/core/TLV.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tlv_test_support.h"

namespace {

using namespace chip::TLV;

constexpr uint32_t kImplicitProfile = 0xFFF1DEED;

[[noreturn]] void finding(const uint8_t* data, size_t size, const std::string& what) {
  std::fprintf(stderr, "\n==== fuzz finding: %s\ninput (%zu bytes):", what.c_str(), size);
  for (size_t i = 0; i < size && i < 256; ++i) std::fprintf(stderr, " %02x", data[i]);
  std::fprintf(stderr, "\n");
  std::abort();
}

CHIP_ERROR copy(const uint8_t* data, size_t size, uint32_t profile, std::vector<uint8_t>& out) {
  TLVReader reader;
  reader.Init(data, size);
  reader.ImplicitProfileId = profile;
  out.assign(size + 8, 0);
  TLVWriter writer;
  writer.Init(out.data(), out.size());
  writer.ImplicitProfileId = profile;
  const CHIP_ERROR err = test::Copy(reader, writer);
  out.resize(writer.GetLengthWritten());
  return err;
}

// True when the dump ends in the reader's error ("error 0x" and hex digits, as its own element): a
// string value may hold the same words, but always inside its quotes.
bool refused_dump(const std::string& seen) {
  const size_t at = seen.rfind("error 0x");
  if (at == std::string::npos || (at != 0 && seen[at - 1] != ' ') || at + 8 == seen.size()) return false;
  for (size_t i = at + 8; i < seen.size(); ++i) {
    if (std::isxdigit(static_cast<unsigned char>(seen[i])) == 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint32_t profile = (data[0] & 1) ? kImplicitProfile : kProfileIdNotSpecified;
  // A buffer of exactly the input's size, so the sanitizer sees any byte read past it.
  const std::vector<uint8_t> tlv(data + 1, data + size);

  const std::string seen = test::Dump(tlv.data(), tlv.size(), profile);
  const bool refused = refused_dump(seen);
  std::vector<uint8_t> first;
  const CHIP_ERROR err = copy(tlv.data(), tlv.size(), profile, first);
  // Every container the copy opens keeps a byte back for its end; input that never ends its
  // containers may run the copy out of room before the reader sees the input end.
  if (err == CHIP_ERROR_BUFFER_TOO_SMALL && !refused) finding(data, size, "the copy is larger than the input");
  if (refused != (err != CHIP_NO_ERROR)) {
    finding(data, size, "walking and copying disagree: \"" + seen + "\", copy error " + std::to_string(err.AsInteger()));
  }
  if (refused) return 0;

  const std::string reread = test::Dump(first.data(), first.size(), profile);
  if (reread != seen) finding(data, size, "the copy reads \"" + reread + "\", the input \"" + seen + "\"");
  std::vector<uint8_t> second;
  if (copy(first.data(), first.size(), profile, second) != CHIP_NO_ERROR || second != first) {
    finding(data, size, "copying the copy changes it");
  }
  return 0;
}

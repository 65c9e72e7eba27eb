/*
 * Tests the Ble wire header in four parts: the packed header layout against hand-written bytes,
 * the frame check, the value-pack check, and the walk over a pack. Frames and packs are built byte
 * by byte by helpers rather than through the header's structs, so a wrong offset or width in a
 * struct shows up as a failed case. Each refused case keeps every field but one valid, because the
 * checks return at the first rule that fails.
 */
#include "wire/ble.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Lays out a header with result 1 and num 7, then the data; data_size is the data's length plus
// size_delta cast to 32 bits, so empty data with -1 gives 0xFFFFFFFF.
Bytes frame(uint8_t source, uint8_t frame_type, uint8_t command, uint16_t service_index, Bytes data,
            int size_delta = 0) {
  Bytes out = {1, command, static_cast<uint8_t>(service_index), static_cast<uint8_t>(service_index >> 8),
               7, 0, 0, 0, source, frame_type};
  const uint32_t size = static_cast<uint32_t>(static_cast<int>(data.size()) + size_delta);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// data_size says 5 with no data behind it; only the header is copied, so the layout is tested
// apart from the size check.
TEST(BleWireLayout, HeaderFieldsSitWhereTheHostPutsThem) {
  const Bytes bytes = {1, 4, 0x02, 0x00, 0x78, 0x56, 0x34, 0x12, 2, 1, 0x05, 0, 0, 0};
  BleIntercomFrameHeader header;
  memcpy(&header, bytes.data(), sizeof header);
  EXPECT_EQ(header.result, 1);
  EXPECT_EQ(header.command, BleServiceCommandUpdate);
  EXPECT_EQ(header.service_index, BleServiceIndexNordicUart);
  EXPECT_EQ(header.num, 0x12345678u);
  EXPECT_EQ(header.source, BleIntercomFrameSourceService);
  EXPECT_EQ(header.frame_type, BleIntercomFrameTypeRequest);
  EXPECT_EQ(header.data_size, 5u);
}

struct FrameCase {
  const char* what;
  Bytes message;
  BleFrameCheck expected;
};

TEST(BleWireCheck, AcceptsOnlyFramesThatKeepTheRules) {
  // 990 data bytes make a 1004-byte frame, the largest allowed; one byte more makes 1005, which is
  // too long.
  const Bytes big(BleIntercomFrameDataSizeMax, 0);
  const Bytes too_big(BleIntercomFrameDataSizeMax + 1, 0);
  // System frames never look at service_index, so "system name" passes with index 9.
  // ble_frame_check tests the frame type before the source, so the source cases use a valid frame
  // type to reach the source rule.
  const FrameCase cases[] = {
      {"system init, no data", frame(1, 1, BleCommandInit, 0, {}), BleFrameCheckOk},
      {"system name", frame(1, 1, BleCommandSetDeviceName, 9, {'a', 0}), BleFrameCheckOk},
      {"system response to SetStatus", frame(1, 2, BleCommandSetStatus, 0, {}), BleFrameCheckOk},
      {"service update, largest", frame(2, 1, BleServiceCommandUpdate, 4, big), BleFrameCheckOk},
      {"empty", {}, BleFrameCheckTooShort},
      {"13 bytes", Bytes(13, 1), BleFrameCheckTooShort},
      {"1005 bytes", frame(2, 1, BleServiceCommandUpdate, 0, too_big), BleFrameCheckTooLong},
      {"data size one short", frame(1, 1, BleCommandInit, 0, {1, 2}, -1), BleFrameCheckSizeMismatch},
      {"data size one long", frame(1, 1, BleCommandInit, 0, {1, 2}, 1), BleFrameCheckSizeMismatch},
      {"data size huge", frame(1, 1, BleCommandInit, 0, {}, -1), BleFrameCheckSizeMismatch},
      {"source unknown", frame(0, 1, BleCommandInit, 0, {}), BleFrameCheckUnknownSource},
      {"source 3", frame(3, 1, BleCommandInit, 0, {}), BleFrameCheckUnknownSource},
      {"frame type unknown", frame(1, 0, BleCommandInit, 0, {}), BleFrameCheckUnknownFrameType},
      {"frame type 3", frame(2, 3, BleServiceCommandInit, 0, {}), BleFrameCheckUnknownFrameType},
      {"system command 0", frame(1, 1, 0, 0, {}), BleFrameCheckUnknownCommand},
      {"system command 9", frame(1, 1, BleCommandCount, 0, {}), BleFrameCheckUnknownCommand},
      {"service command 0", frame(2, 1, 0, 0, {}), BleFrameCheckUnknownCommand},
      {"service command 5", frame(2, 1, BleServiceCommandCount, 0, {}), BleFrameCheckUnknownCommand},
      {"service index 5", frame(2, 1, BleServiceCommandInit, 5, {}), BleFrameCheckUnknownService},
      {"service index 0xFFFF", frame(2, 1, BleServiceCommandInit, 0xFFFF, {}), BleFrameCheckUnknownService},
  };
  for (const FrameCase& c : cases) {
    EXPECT_EQ(ble_frame_check(c.message.data(), c.message.size()), c.expected) << c.what;
  }
}

// One entry: index, value size as given, frame type, sequence number, then the value bytes.
Bytes entry(uint16_t index, uint8_t frame_type, Bytes value, int size_override = -1) {
  const uint16_t size = size_override >= 0 ? static_cast<uint16_t>(size_override) : static_cast<uint16_t>(value.size());
  Bytes out = {static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(size),
               static_cast<uint8_t>(size >> 8), frame_type, 3, 0, 0, 0};
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

// The count is written as given, whatever the number of entries that follow, and `padding` zero
// bytes go after the last entry, as in device-built packs.
Bytes pack(uint32_t count, std::initializer_list<Bytes> entries, size_t padding = 0) {
  Bytes out = {static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count >> 16),
               static_cast<uint8_t>(count >> 24)};
  for (const Bytes& e : entries) out.insert(out.end(), e.begin(), e.end());
  out.insert(out.end(), padding, 0);
  return out;
}

struct PackCase {
  const char* what;
  Bytes pack;
  BleServiceDataCheck expected;
};

TEST(BleWireCheck, ValuePacksStayInsideTheirBytesAndTheService) {
  // Every pack is checked for a service of 3 characteristics, so index 3 is the first out of
  // range. "value size 0xFFFF" reports an overrun rather than a bad value size, because room is
  // checked before the value rules; 256 bytes do fit, so that case reaches the size rule. "count
  // 2^32-1" passes its one real entry and then fails on the missing second header.
  const PackCase cases[] = {
      {"no entries", pack(0, {}), BleServiceDataCheckOk},
      {"two requests", pack(2, {entry(0, 1, {'a'}), entry(2, 1, {1, 2, 3})}), BleServiceDataCheckOk},
      {"acknowledgements padded", pack(3, {entry(0, 2, {}), entry(1, 2, {}), entry(2, 2, {})}, 40),
       BleServiceDataCheckOk},
      {"255-byte value", pack(1, {entry(1, 1, Bytes(255, 7))}), BleServiceDataCheckOk},
      {"three bytes", Bytes{1, 0, 0}, BleServiceDataCheckTooShort},
      {"count above the entries", pack(2, {entry(0, 1, {'a'})}), BleServiceDataCheckEntryOverrun},
      {"count 2^32-1", pack(0xFFFFFFFF, {entry(0, 1, {'a'})}), BleServiceDataCheckEntryOverrun},
      {"value past the end", pack(1, {entry(0, 1, {'a'}, 2)}), BleServiceDataCheckEntryOverrun},
      {"value size 0xFFFF", pack(1, {entry(0, 1, {'a'}, 0xFFFF)}), BleServiceDataCheckEntryOverrun},
      {"half an entry header", Bytes{1, 0, 0, 0, 0, 0, 1, 0}, BleServiceDataCheckEntryOverrun},
      {"index 3 of 3", pack(1, {entry(3, 1, {'a'})}), BleServiceDataCheckIndexOutOfRange},
      {"bad second entry", pack(2, {entry(0, 1, {'a'}), entry(9, 1, {'b'})}), BleServiceDataCheckIndexOutOfRange},
      {"entry type 0", pack(1, {entry(0, 0, {})}), BleServiceDataCheckBadFrameType},
      {"empty request", pack(1, {entry(0, 1, {})}), BleServiceDataCheckBadValueSize},
      {"256-byte request", pack(1, {entry(0, 1, Bytes(256, 1))}), BleServiceDataCheckBadValueSize},
  };
  for (const PackCase& c : cases) {
    EXPECT_EQ(ble_service_data_check(c.pack.data(), c.pack.size(), 3), c.expected) << c.what;
  }
}

TEST(BleWireCheck, WalkVisitsEntriesInOrderOnlyOnceTheWholePackPassed) {
  struct Seen {
    std::vector<uint16_t> indexes;
    std::vector<size_t> offsets;
  } seen;
  // Returning true lets the walk go on to every entry.
  auto visit = [](const BleCharacteristicDataHeader* e, size_t offset, void* context) {
    auto* s = static_cast<Seen*>(context);
    s->indexes.push_back(e->index);
    s->offsets.push_back(offset);
    return true;
  };
  const Bytes good = pack(2, {entry(2, 1, {1, 2}), entry(0, 2, {})});
  EXPECT_EQ(ble_service_data_walk(good.data(), good.size(), 3, visit, &seen), BleServiceDataCheckOk);
  EXPECT_EQ(seen.indexes, (std::vector<uint16_t>{2, 0}));
  // The first value starts after the 4-byte count and a 9-byte entry header, at 13; its 2 bytes
  // end at 15, so the second value starts at 15 + 9 = 24.
  EXPECT_EQ(seen.offsets, (std::vector<size_t>{13, 24}));
  seen = {};
  // The second entry's index 5 is at or above 3, which the first pass finds before any visit, so
  // nothing is recorded, not even the valid first entry.
  const Bytes bad = pack(2, {entry(2, 1, {1, 2}), entry(5, 1, {1})});
  EXPECT_EQ(ble_service_data_walk(bad.data(), bad.size(), 3, visit, &seen), BleServiceDataCheckIndexOutOfRange);
  EXPECT_TRUE(seen.indexes.empty());
}

}  // namespace

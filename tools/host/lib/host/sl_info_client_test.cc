/*
 * Tests SlInfoClient's reassembly, its refusal of malformed messages, the bound on an unended
 * report, and both renderings. The frames are built with the wire library's own setter.
 */
#include "host/sl_info_client.h"

#include <gtest/gtest.h>
#include <wire/sl_info.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace {

using talovar::host::InfoProperty;
using talovar::host::SlInfoClient;
using Bytes = std::vector<uint8_t>;

// Builds the exact bytes of one frame through sl_info_frame_set, so the tests use the same layout
// as the device.
Bytes frame(const std::string& key, const std::string& value, bool last) {
  SlInfoIntercomFrame f;
  sl_info_frame_set(&f, key.c_str(), value.c_str(), last);
  const auto* p = reinterpret_cast<const uint8_t*>(&f);
  return Bytes(p, p + sizeof f);
}

TEST(SlInfoClientTest, AReportIsCompleteWithItsLastFrameAndKeepsTheOrder) {
  SlInfoClient client;
  client.receive(frame("sl_wifi_mac", "02:17:00:00:00:01", false));
  client.receive(frame("sl_ble_mac", "02:17:00:00:00:02", false));
  EXPECT_FALSE(client.complete());
  // A 200-character value comes back as 128 characters, because the setter truncates it to fit the
  // frame.
  client.receive(frame("sl_mbr_variant", std::string(200, 'x'), true));
  ASSERT_TRUE(client.complete());
  const std::vector<InfoProperty> expected = {{"sl_wifi_mac", "02:17:00:00:00:01"},
                                              {"sl_ble_mac", "02:17:00:00:00:02"},
                                              {"sl_mbr_variant", std::string(128, 'x')}};
  EXPECT_EQ(*client.report(), expected);
  EXPECT_EQ(client.refused(), 0u);
}

// Malformed messages are skipped without touching the report being assembled.
TEST(SlInfoClientTest, MalformedFramesAreRefusedAndCounted) {
  SlInfoClient client;
  client.receive(frame("a", "1", false));
  Bytes unterminated = frame("b", "2", false);
  // Overwriting bytes 129 to 257 with 'v' removes the value's terminator but keeps the length
  // right, so only the terminator check can reject this frame.
  std::fill(unterminated.begin() + 129, unterminated.begin() + 258, 'v');
  // One byte short, one byte long, empty, and unterminated: four refusals. The last of them sets
  // last_problem.
  const Bytes cases[] = {Bytes(258, 'k'), Bytes(260, 0), Bytes{}, unterminated};
  for (const Bytes& bad : cases) client.receive(bad);
  client.receive(frame("c", "3", true));
  EXPECT_EQ(client.refused(), std::size(cases));
  EXPECT_EQ(client.last_problem(), "value without terminator");
  const std::vector<InfoProperty> expected = {{"a", "1"}, {"c", "3"}};
  ASSERT_TRUE(client.complete());
  EXPECT_EQ(*client.report(), expected);
}

// A device that never marks a frame last cannot make the host keep more than the bound.
TEST(SlInfoClientTest, AReportWithoutAnEndIsDroppedAtTheBound) {
  SlInfoClient client;
  // The loop sends 257 frames. The first 256 fill the bound, and the 257th drops them and is
  // refused, so "after" starts a report of one.
  for (size_t i = 0; i < SlInfoClient::kMaxProperties + 1; ++i) client.receive(frame("k" + std::to_string(i), "v", false));
  EXPECT_EQ(client.refused(), 1u);
  client.receive(frame("after", "v", true));
  ASSERT_TRUE(client.complete());
  EXPECT_EQ(client.report()->size(), 1u);
}

TEST(SlInfoClientTest, TableAlignsValuesAndJsonKeepsTheOrder) {
  const std::vector<InfoProperty> report = {{"sl_wifi_mac", "02:17:00:00:00:01"},
                                            {"sl_m4_debug", "tr\x1b[2Jue"},
                                            {"zz", "\xff"}};
  // The escape byte becomes '?', so no terminal sequence survives, while 0xFF passes through
  // untouched. "zz" is padded with nine spaces to the 11-byte key width.
  EXPECT_EQ(talovar::host::info_table(report),
            "sl_wifi_mac  02:17:00:00:00:01\n"
            "sl_m4_debug  tr?[2Jue\n"
            "zz           \xff\n");
  const auto parsed = nlohmann::ordered_json::parse(talovar::host::info_json(report));
  ASSERT_EQ(parsed.size(), 3u);
  EXPECT_EQ(parsed.begin().key(), "sl_wifi_mac");
  // JSON keeps the control character: the dump escapes it and parsing restores it.
  EXPECT_EQ(parsed["sl_m4_debug"], "tr\x1b[2Jue");
  // Invalid UTF-8 becomes U+FFFD, encoded as EF BF BD.
  EXPECT_EQ(parsed["zz"], "\xef\xbf\xbd");
}

}  // namespace

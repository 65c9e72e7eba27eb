/*
 * Tests two things. First, that 4-byte input events decode to the expected text and JSON. Second,
 * that InputClient cuts a byte stream into events across uneven receive() calls, skipping and
 * counting a malformed event.
 */
#include "host/input_client.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace talovar::host {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct DecodeCase {
  Bytes bytes;
  const char* text;
  const char* json;
};

TEST(InputEvent, DecodesToTextAndJson) {
  // Bytes 2 and 3 carry the encoder delta low byte first: {3, 0} gives +3, and {0xFE, 0xFF} is
  // 0xFFFE, which is -2.
  const DecodeCase cases[] = {
      {{0, 0, 0, 0}, "button ok press", R"({"device":"button","button":"ok","action":"press"})"},
      {{0, 0, 2, 1}, "button start release",
       R"({"device":"button","button":"start","action":"release"})"},
      {{1, 0, 3, 0}, "switch apps", R"({"device":"switch","position":"apps"})"},
      {{2, 0, 3, 0}, "encoder +3", R"({"device":"encoder","delta":3})"},
      {{2, 0, 0xFE, 0xFF}, "encoder -2", R"({"device":"encoder","delta":-2})"},
  };
  for (const DecodeCase& c : cases) {
    const auto event = InputEvent::decode(c.bytes);
    ASSERT_TRUE(event) << c.text;
    EXPECT_EQ(event->text(), c.text);
    // Scripts read it as JSON: it must parse, and mean the same.
    EXPECT_EQ(nlohmann::json::parse(event->json()), nlohmann::json::parse(c.json)) << c.text;
  }
}

TEST(InputClient, CutsEventsOutOfTheStreamWhereverFramesEndAndSkipsMalformedOnes) {
  std::vector<std::string> seen;
  InputClient client([&](const InputEvent& e) { seen.push_back(e.text()); });
  // Three events and a malformed one (device 7), split unevenly.
  const Bytes stream = {0, 0, 1, 0, 7, 0, 0, 0, 1, 0, 4, 0, 2, 0, 0xFF, 0xFF};
  // Three bytes are short of one event, so nothing may reach the handler yet.
  client.receive(std::span(stream).first(3));
  EXPECT_TRUE(seen.empty());
  // Bytes 3 to 12 finish the first event, hold the malformed one and the switch, and start the
  // encoder event, which the last call completes.
  client.receive(std::span(stream).subspan(3, 10));
  client.receive(std::span(stream).subspan(13));
  EXPECT_EQ(seen, (std::vector<std::string>{"button back press", "switch settings", "encoder -1"}));
  EXPECT_EQ(client.malformed(), 1u);
  EXPECT_EQ(client.last_problem(), "unknown device");
}

}  // namespace
}  // namespace talovar::host

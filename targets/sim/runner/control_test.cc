/*
 * Exercises control_reply without a socket. Accepted commands change the board once simulated time
 * runs, the LED reply carries levels and colour, and each malformed command gets "ok" false with
 * an error of a known beginning.
 */
#include "control.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "sim/board.h"
#include "sim/machine.h"

namespace {

using nlohmann::json;

// json::parse throws on output that is not JSON, which fails the test.
json reply(const std::string& line) { return json::parse(sim::control_reply(line)); }

// A CPU with nothing to run but the board's events, kept alive as the control socket keeps it.
void boot_idle() {
  sim::Machine::instance().set_external_source(true);
  sim::Machine::instance().boot([] {
    // The loop never returns, so the booted CPU stays alive to run posted work.
    for (;;) sim::Machine::instance().idle_wait();
  });
}

// control_reply is called directly here rather than through post_external. The assertions come
// after run_for, so the board's changes have had simulated time to happen.
TEST(ControlTest, CommandsMoveTheBoard) {
  boot_idle();
  EXPECT_EQ(reply(R"({"cmd":"press","button":"back","bounces":2})")["ok"], true);
  EXPECT_EQ(reply(R"({"cmd":"switch","position":"apps"})")["ok"], true);
  EXPECT_EQ(reply(R"({"cmd":"encoder","steps":-4})")["ok"], true);
  sim::Machine::instance().run_for(100 * sim::kMs);

  EXPECT_TRUE(sim::board::pressed(sim::board::Button::Back));
  EXPECT_EQ(sim::board::switch_position(), sim::board::SwitchPosition::Apps);
  EXPECT_EQ(reply(R"({"cmd":"release","button":"back"})")["ok"], true);
  sim::Machine::instance().run_for(100 * sim::kMs);
  EXPECT_FALSE(sim::board::pressed(sim::board::Button::Back));
}

// With nothing lighting it, the LED reads as all zero, "#000000", at time_ns 0.
TEST(ControlTest, LedReplyCarriesLevelsAndColour) {
  const json led = reply(R"({"cmd":"led"})");
  EXPECT_EQ(led["ok"], true);
  EXPECT_EQ(led["red"], 0.0);
  EXPECT_EQ(led["color"], "#000000");
  EXPECT_EQ(led["time_ns"], 0);
}

struct BadCase {
  const char* name;
  const char* line;
  const char* error_start;
};

// Makes gtest name a failing case by BadCase::name instead of dumping its bytes.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class ControlRejectTest : public testing::TestWithParam<BadCase> {};

TEST_P(ControlRejectTest, AnswersWithAnError) {
  const json r = reply(GetParam().line);
  EXPECT_EQ(r["ok"], false);
  // rfind(prefix, 0) can only match at position 0, so comparing with 0 tests that the error starts
  // with error_start.
  EXPECT_EQ(r["error"].get<std::string>().rfind(GetParam().error_start, 0), 0u) << r.dump();
}

// The last argument names each generated test after its case, e.g.
// Cases/ControlRejectTest.UnknownButton/StepsMissing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ControlRejectTest,
    testing::Values(BadCase{"NotJson", "press ok", "not JSON"},
                    BadCase{"NotAnObject", "[1,2]", "a command is a JSON object"},
                    BadCase{"UnknownCommand", R"({"cmd":"reboot"})", "cmd:"},
                    BadCase{"UnknownButton", R"({"cmd":"press","button":"menu"})", "button:"},
                    BadCase{"BouncesOfWrongType", R"({"cmd":"press","button":"ok","bounces":"x"})", "[json"},
                    BadCase{"StepsMissing", R"({"cmd":"encoder"})", "steps:"},
                    BadCase{"UnknownFault", R"({"cmd":"intercom","fault":"unplug"})", "fault:"}),
    [](const testing::TestParamInfo<BadCase>& info) { return info.param.name; });

}  // namespace

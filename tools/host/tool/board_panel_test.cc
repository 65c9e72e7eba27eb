/*
 * Checks BoardPanel's key mapping, tap timing, split escape sequences, leaving keys and drawing.
 * Each test uses one fixed time point, so tap deadlines can be checked exactly.
 */
#include "board_panel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talovar::host_tool {
namespace {

using nlohmann::json;
using Clock = BoardPanel::Clock;

// Compares actions by their event text, which names both the command and its argument.
std::vector<std::string> texts(const std::vector<BoardPanel::Action>& actions) {
  std::vector<std::string> out;
  for (const auto& a : actions) out.push_back(a.text);
  return out;
}

TEST(BoardPanel, KeysBecomeTheSimulatorsCommands) {
  BoardPanel panel;
  const auto now = Clock::now();
  // 'O' holds ok, '3' is the third switch position, each arrow and each of '+' and '-' turns one
  // detent, and 'x' is ignored.
  const auto actions = panel.keys("O3\033[C\033[D+-x", now);
  ASSERT_EQ(texts(actions), (std::vector<std::string>{"press ok", "switch off", "encoder +1",
                                                      "encoder -1", "encoder +1", "encoder -1"}));
  EXPECT_EQ(actions[0].command, (json{{"cmd", "press"}, {"button", "ok"}}));
  EXPECT_EQ(actions[1].command, (json{{"cmd", "switch"}, {"position", "off"}}));
  EXPECT_EQ(actions[2].command, (json{{"cmd", "encoder"}, {"steps", 1}}));
  // A held button lets go on its key.
  EXPECT_EQ(texts(panel.keys("O", now)), std::vector<std::string>{"release ok"});
  EXPECT_FALSE(panel.quit());
}

TEST(BoardPanel, ATapReleasesItselfAfterItsTime) {
  BoardPanel panel;
  const auto now = Clock::now();
  EXPECT_EQ(texts(panel.keys("s", now)), std::vector<std::string>{"press start"});
  // Pressing it again while it is down does nothing.
  EXPECT_TRUE(panel.keys("s", now).empty());
  // Half the tap time is not yet due, but exactly kTap is. After that the button is released, so
  // later calls return nothing.
  EXPECT_TRUE(panel.due(now + BoardPanel::kTap / 2).empty());
  EXPECT_EQ(texts(panel.due(now + BoardPanel::kTap)), std::vector<std::string>{"release start"});
  EXPECT_TRUE(panel.due(now + 10 * BoardPanel::kTap).empty());
}

TEST(BoardPanel, AnArrowKeySplitBetweenReadsStillTurnsTheEncoder) {
  BoardPanel panel;
  const auto now = Clock::now();
  EXPECT_TRUE(panel.keys("\033[", now).empty());
  EXPECT_FALSE(panel.quit());
  EXPECT_EQ(texts(panel.keys("C", now)), std::vector<std::string>{"encoder +1"});
}

TEST(BoardPanel, LeavingKeys) {
  // "\033x" quits because its ESC is not followed by '['.
  for (const char* keys : {"q", "\x03", "\x04", "\033", "\033x"}) {
    BoardPanel panel;
    panel.keys(keys, Clock::now());
    EXPECT_TRUE(panel.quit()) << int{keys[0]};
  }
}

TEST(BoardPanel, ShowsTheLedInItsColourAndTheLastEventsNewestFirst) {
  BoardPanel panel;
  panel.led(json{{"ok", true}, {"red", 1.0}, {"green", 0.5}, {"blue", 0.0}, {"color", "#FF8000"}});
  const auto now = Clock::now();
  // 'b' taps back and '2' picks status. Both reach done() at 1.5 s of virtual time, so the switch
  // event, added last, is listed first.
  for (const auto& action : panel.keys("b2", now)) panel.done(action, 1'500'000'000);
  const std::string screen = panel.render(40);
  // "#FF8000" becomes the background colour 255;128;0.
  EXPECT_NE(screen.find("\033[48;2;255;128;0m"), std::string::npos);
  EXPECT_NE(screen.find("#FF8000"), std::string::npos);
  EXPECT_NE(screen.find("R 100.0 %  G  50.0 %  B   0.0 %"), std::string::npos);
  const size_t newest = screen.find("1.500 s  switch status");
  const size_t older = screen.find("1.500 s  press back");
  ASSERT_NE(newest, std::string::npos) << screen;
  ASSERT_NE(older, std::string::npos) << screen;
  EXPECT_LT(newest, older);
  EXPECT_NE(screen.find("[status]"), std::string::npos);
}

}  // namespace
}  // namespace talovar::host_tool

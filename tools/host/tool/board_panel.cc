/*
 * Turns typed bytes into control-socket commands, keeps the board's controls as the panel believes
 * them, and draws the whole screen as one string. keys() and due() make Actions and change button
 * state. The caller sends each Action and passes the accepted ones to done(), the only place the
 * switch, the encoder count and the event list change. render() reads all this state without
 * changing it.
 */
#include "board_panel.h"

#include <algorithm>
#include <cstdio>

namespace talovar::host_tool {

namespace {

using nlohmann::json;

constexpr const char* kButtons[3] = {"ok", "back", "start"};
// Key '1' is index 0, so '3' selects "off"; done() finds a sent name's index again in this table.
constexpr const char* kPositions[5] = {"zemo", "status", "off", "apps", "settings"};
constexpr char kEscape = 0x1B;
constexpr char kCtrlC = 0x03;
constexpr char kCtrlD = 0x04;

// +1 reads "encoder +1" and -1 reads "encoder -1": only positive steps get a written sign, since
// to_string already gives the minus.
BoardPanel::Action encoder(int steps) {
  return {json{{"cmd", "encoder"}, {"steps", steps}},
          std::string("encoder ") + (steps > 0 ? "+" : "") + std::to_string(steps)};
}

// Accepts either case: 'F' and 'f' give 15, '8' gives 8.
int hex_digit(char c) { return c >= 'a' ? c - 'a' + 10 : (c >= 'A' ? c - 'A' + 10 : c - '0'); }

}  // namespace

// A released button is pressed by either key. release_at_ is set for holds too, but due() only
// reads it for Tapped buttons.
std::optional<BoardPanel::Action> BoardPanel::button(int index, bool tap, Clock::time_point now) {
  const std::string name = kButtons[index];
  if (buttons_[index] == Hold::Released) {
    buttons_[index] = tap ? Hold::Tapped : Hold::Held;
    release_at_[index] = now + kTap;
    return Action{json{{"cmd", "press"}, {"button", name}}, "press " + name};
  }
  // A held button lets go on either key; a tapped one goes on its own.
  if (buttons_[index] == Hold::Tapped) return std::nullopt;
  buttons_[index] = Hold::Released;
  return Action{json{{"cmd", "release"}, {"button", name}}, "release " + name};
}

std::vector<BoardPanel::Action> BoardPanel::keys(std::string_view typed, Clock::time_point now) {
  std::vector<Action> actions;
  // A sequence held back by the previous call goes first, so "\033[" then "C" reads as one right
  // arrow.
  std::string bytes = escape_ + std::string(typed);
  escape_.clear();
  // Bytes after a leaving key produce no actions.
  for (size_t i = 0; i < bytes.size() && !quit_; ++i) {
    const char c = bytes[i];
    if (c == kEscape) {
      // Only ESC '[' is kept across reads; a lone ESC that ends a read quits at once.
      if (i + 1 < bytes.size() && bytes[i + 1] == '[') {
        if (i + 2 >= bytes.size()) {
          escape_ = bytes.substr(i);  // the rest comes with the next read
          break;
        }
        // Any other final byte, such as 'A', is consumed without an action.
        if (bytes[i + 2] == 'C') actions.push_back(encoder(+1));
        if (bytes[i + 2] == 'D') actions.push_back(encoder(-1));
        i += 2;
        continue;
      }
      // Esc on its own (or with something that is no arrow key) leaves.
      quit_ = true;
      break;
    }
    switch (c) {
      case 'q':
      case kCtrlC:
      case kCtrlD:
        quit_ = true;
        break;
      case 'o':
      case 'b':
      case 's':
      case 'O':
      case 'B':
      case 'S': {
        // Setting 0x20 lowercases an ASCII letter ('O' 0x4F becomes 'o' 0x6F), so lowercase keys
        // tap and uppercase keys hold.
        const char lower = static_cast<char>(c | 0x20);
        const int index = lower == 'o' ? 0 : (lower == 'b' ? 1 : 2);
        if (auto action = button(index, c == lower, now)) actions.push_back(*action);
        break;
      }
      case '1':
      case '2':
      case '3':
      case '4':
      case '5': {
        const int position = c - '1';
        actions.push_back({json{{"cmd", "switch"}, {"position", kPositions[position]}},
                           std::string("switch ") + kPositions[position]});
        break;
      }
      case '+':
      case '=':
        actions.push_back(encoder(+1));
        break;
      case '-':
        actions.push_back(encoder(-1));
        break;
      default:
        break;
    }
  }
  return actions;
}

// Given Clock::time_point::max(), this releases every tapped button; Held buttons are never
// released here.
std::vector<BoardPanel::Action> BoardPanel::due(Clock::time_point now) {
  std::vector<Action> actions;
  for (int i = 0; i < 3; ++i) {
    if (buttons_[i] == Hold::Tapped && now >= release_at_[i]) {
      buttons_[i] = Hold::Released;
      const std::string name = kButtons[i];
      actions.push_back({json{{"cmd", "release"}, {"button", name}}, "release " + name});
    }
  }
  return actions;
}

// The caller only passes commands the simulator accepted, so the switch and encoder shown follow
// the simulator, not the keys typed.
void BoardPanel::done(const Action& action, uint64_t time_ns) {
  const std::string& cmd = action.command["cmd"].get_ref<const std::string&>();
  if (cmd == "switch") {
    const std::string& name = action.command["position"].get_ref<const std::string&>();
    for (int i = 0; i < 5; ++i) {
      if (name == kPositions[i]) switch_position_ = i;
    }
  } else if (cmd == "encoder") {
    encoder_turned_ += action.command["steps"].get<int>();
  }
  char line[96];
  // 1'500'000'000 ns prints as "     1.500 s  press back". The list keeps the newest kEventsShown
  // lines, newest first.
  std::snprintf(line, sizeof line, "%10.3f s  %s", static_cast<double>(time_ns) / 1e9,
                action.text.c_str());
  events_.push_front(line);
  while (events_.size() > kEventsShown) events_.pop_back();
}

// Missing fields fall back to zero and black.
void BoardPanel::led(const json& reply) {
  red_ = reply.value("red", 0.0);
  green_ = reply.value("green", 0.0);
  blue_ = reply.value("blue", 0.0);
  color_ = reply.value("color", std::string("#000000"));
  led_known_ = true;
}

std::string BoardPanel::render(int rows) const {
  std::vector<std::string> lines;
  lines.push_back("\033[1mTalovar 917 board\033[0m");
  lines.push_back("");
  // The LED: a block in its own colour, with the share of time each colour is lit.
  int r = 0, g = 0, b = 0;
  // Anything but '#' followed by six characters draws black; "#FF8000" gives 255, 128, 0.
  if (color_.size() == 7 && color_[0] == '#') {
    r = hex_digit(color_[1]) * 16 + hex_digit(color_[2]);
    g = hex_digit(color_[3]) * 16 + hex_digit(color_[4]);
    b = hex_digit(color_[5]) * 16 + hex_digit(color_[6]);
  }
  char block[64];
  std::snprintf(block, sizeof block, "\033[48;2;%d;%d;%dm          \033[0m", r, g, b);
  char levels[128];
  if (led_known_) {
    std::snprintf(levels, sizeof levels, "  LED %s   R %5.1f %%  G %5.1f %%  B %5.1f %%",
                  color_.c_str(), red_ * 100, green_ * 100, blue_ * 100);
  } else {
    std::snprintf(levels, sizeof levels, "  LED unknown");
  }
  lines.push_back(std::string("  ") + block);
  lines.push_back(std::string("  ") + block + levels);
  lines.push_back(std::string("  ") + block);
  lines.push_back("");
  // The controls as they stand.
  std::string buttons = "  Buttons ";
  for (int i = 0; i < 3; ++i) {
    // Tapped and Held buttons both show in reverse video.
    const bool down = buttons_[i] != Hold::Released;
    buttons += down ? "\033[7m " : " ";
    buttons += kButtons[i];
    buttons += down ? " \033[0m" : " ";
    buttons += " ";
  }
  lines.push_back(buttons);
  std::string sw = "  Switch  ";
  for (int i = 0; i < 5; ++i) {
    sw += i == switch_position_ ? std::string("[") + kPositions[i] + "]" : std::string(" ") + kPositions[i] + " ";
    sw += " ";
  }
  lines.push_back(sw);
  lines.push_back("  Encoder turned " + std::to_string(encoder_turned_) + " detents from here");
  lines.push_back("");
  lines.push_back("  Last input events (virtual time)");
  // Empty rows pad the event list so the lines below it keep their place.
  for (size_t i = 0; i < kEventsShown; ++i) {
    lines.push_back(i < events_.size() ? "    " + events_[i] : "");
  }
  lines.push_back("");
  lines.push_back("  o b s tap   O B S hold/let go   1-5 switch   <- -> encoder   q quit");
  lines.push_back(problem_.empty() ? "" : "  \033[31m" + problem_ + "\033[0m");

  std::string screen = "\033[H";
  // The screen has 22 lines, so a 20-row terminal loses the key help and problem lines. A row
  // count below 1 still draws the title.
  const int shown = std::min(static_cast<int>(lines.size()), std::max(rows, 1));
  for (int i = 0; i < shown; ++i) {
    screen += lines[static_cast<size_t>(i)];
    // Each line's end is cleared here, and everything below is cleared at the end, so a shorter
    // redraw leaves no old text behind.
    screen += "\033[K\r\n";
  }
  screen += "\033[J";
  return screen;
}

}  // namespace talovar::host_tool

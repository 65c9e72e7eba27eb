// The board panel's model and drawing, without I/O: what a key does to the board, what the
// simulator's replies change, and the screen for a terminal of a given size.
//
// Keys:  o b s        tap Ok, Back, Start (press, release 150 ms later)
//        O B S        hold or let go of Ok, Back, Start
//        1 .. 5       move the mode switch: zemo, status, off, apps, settings
//        <- ->  - +   turn the encoder one detent back or forward
//        q, Esc, Ctrl-C, Ctrl-D   leave
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talovar::host_tool {

class BoardPanel {
 public:
  using Clock = std::chrono::steady_clock;

  // How long a tapped button stays pressed.
  static constexpr std::chrono::milliseconds kTap{150};
  // Input events kept on screen.
  static constexpr size_t kEventsShown = 8;

  struct Action {
    nlohmann::json command;  // for the control socket
    std::string text;        // for the list of events, e.g. "press ok"
  };

  // What the typed bytes ask for, in order (an arrow key is an escape sequence of 3 bytes; a
  // sequence split between reads is completed by the next call). Sets quit() for a leaving key.
  std::vector<Action> keys(std::string_view typed, Clock::time_point now);
  // Releases of tapped buttons that are due now.
  std::vector<Action> due(Clock::time_point now);
  bool quit() const { return quit_; }

  // The simulator did `action` at virtual time `time_ns`.
  void done(const Action& action, uint64_t time_ns);
  // A reply to {"cmd":"led"}.
  void led(const nlohmann::json& reply);
  // A problem to show in the status line (empty clears it).
  void problem(std::string text) { problem_ = std::move(text); }

  // The whole screen for a terminal of `rows` lines, drawn from the top left, each line cleared
  // to its end. Lines are not cut to the width: the caller turns line wrapping off.
  std::string render(int rows) const;

 private:
  enum class Hold { Released, Held, Tapped };
  std::optional<Action> button(int index, bool tap, Clock::time_point now);

  bool quit_ = false;
  std::string escape_;  // an escape sequence begun in an earlier read
  Hold buttons_[3] = {Hold::Released, Hold::Released, Hold::Released};
  Clock::time_point release_at_[3];
  int switch_position_ = 0;
  int encoder_turned_ = 0;
  double red_ = 0, green_ = 0, blue_ = 0;
  std::string color_ = "#000000";
  bool led_known_ = false;
  std::deque<std::string> events_;
  std::string problem_;
};

}  // namespace talovar::host_tool

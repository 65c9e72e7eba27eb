// What a trace sees of every frame that crosses the link, in both directions.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "host/time.h"

namespace talovar::host {

enum class FrameDirection { ToDevice, FromDevice };

struct FrameEvent {
  FrameDirection direction;
  TimeNs time;  // when the frame started out, or when its last byte arrived
  std::uint8_t channel_id;
  std::string_view channel_name;
  std::uint16_t data_size;                // as on the wire; may be out of range in a corrupt frame
  bool check_ok;                          // data_size within bounds and the check matches
  std::string summary;                    // one line: the decode, or what is wrong
  std::span<const std::uint8_t> payload;  // valid during the call only
};

using FrameObserver = std::function<void(const FrameEvent&)>;

}  // namespace talovar::host

// The host's end of channel SlInfo (wire/sl_info.h): the device information report, put back
// together from its frames.
//
//   SlInfoClient info;
//   session.open_channel(IntercomChannelIdSlInfo, [&](auto payload) { info.receive(payload); });
//   ... once info.complete(): info.report()
//
// Each channel message must be exactly one 259-byte frame; anything else is refused, counted
// and skipped. A report is complete with the frame marked last; frames after that start the
// next report. At most kMaxProperties frames are kept while waiting for the last one: a device
// that never marks one cannot grow the host's memory without bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace talovar::host {

struct InfoProperty {
  std::string key;
  std::string value;

  bool operator==(const InfoProperty&) const = default;
};

class SlInfoClient {
 public:
  static constexpr std::size_t kMaxProperties = 256;

  // One message received on the channel. Any thread.
  void receive(std::span<const std::uint8_t> payload);

  // Whether a whole report has arrived, and the latest one.
  bool complete() const;
  std::optional<std::vector<InfoProperty>> report() const;

  std::size_t refused() const;
  std::string last_problem() const;

 private:
  void refuse(std::string problem);

  mutable std::mutex mutex_;
  std::vector<InfoProperty> partial_;
  std::optional<std::vector<InfoProperty>> complete_;
  std::size_t refused_ = 0;
  std::string last_problem_;
};

// For people: one line per property, the keys padded to the longest.
std::string info_table(const std::vector<InfoProperty>& report);
// For scripts: one JSON object of the properties in the report's order, with a line feed.
std::string info_json(const std::vector<InfoProperty>& report);

}  // namespace talovar::host

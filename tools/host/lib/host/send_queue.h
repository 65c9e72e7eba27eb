// Sends waiting for the transmitter. Each send is cut into frames of at most 1019 bytes; the
// sends take turns frame by frame in the order they queued, as threads do that contend for
// the device's transmitter, so one long transfer does not hold up every other channel.
#pragma once

#include <wire/intercom_frame.h>

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "host/time.h"

namespace talovar::host {

// Called once per send with the number of bytes handed to the link (all of them, or fewer
// when the deadline passed or the link ended first; 0 when the peer never opened the channel).
using SendDone = std::function<void(std::size_t sent)>;

using ReadyChannels = std::bitset<IntercomChannelIdMax>;

class SendQueue {
 public:
  // `wait_for_ready`: the send starts only once the peer has announced the channel (service
  // channels); meta frames go without.
  void push(std::uint8_t channel_id, std::vector<std::uint8_t> data, TimeNs deadline,
            bool wait_for_ready, SendDone done);

  // The next frame to write at `now`, if any send may go: its payload is counted as handed
  // over.
  std::optional<IntercomFrame> next_frame(TimeNs now, const ReadyChannels& ready);
  // Ends the sends whose deadline is reached.
  void expire(TimeNs now);
  // Ends every send (the link is gone).
  void cancel_all();
  // The ended sends' callbacks, bound to their counts, to run once the caller's state is
  // consistent (they may queue new sends).
  std::vector<std::function<void()>> take_finished();

  TimeNs next_deadline() const;
  bool empty() const { return waiting_.empty(); }

 private:
  struct Request {
    std::uint8_t channel_id;
    std::vector<std::uint8_t> data;
    std::size_t sent = 0;
    TimeNs deadline;
    bool wait_for_ready;
    SendDone done;
  };

  void finish(Request& request);

  std::deque<Request> waiting_;
  std::vector<std::function<void()>> finished_;
};

}  // namespace talovar::host

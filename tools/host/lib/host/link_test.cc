// Two host cores wired back to back on a virtual timeline. The protocol is symmetric, so each
// plays the device for the other.
#include "host/link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "host/frame_codec.h"

namespace talovar::host {
namespace {

// Both ends carry this 8-character control string unless a test gives another.
constexpr const char* kHash = "1a2b3c4d";

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// Protocol defaults except the control string.
LinkConfig config(std::string control = kHash) {
  LinkConfig c;
  c.control_string = std::move(control);
  return c;
}

struct Received {
  TimeNs time;
  std::vector<std::uint8_t> payload;
};

// One end: a link, the bytes it wrote that the wire has not carried yet, what it observed.
struct End {
  // The sink returns how many bytes it took; returning 0 while not accepting makes the link keep
  // the frame and start its send timeout.
  explicit End(LinkConfig c)
      : link(std::move(c), [this](std::span<const std::uint8_t> bytes) -> std::size_t {
          if (!accepting) return 0;
          out.insert(out.end(), bytes.begin(), bytes.end());
          written += bytes.size();
          return bytes.size();
        }) {
    link.set_frame_observer([this](const FrameEvent& e) { frames.push_back(e); });
    // clock is set by Wire before either link starts, and the status observer first fires in
    // start(), so the pointer is valid by then.
    link.set_status_observer([this](const LinkStatus& s) { states.push_back({s.state, *clock}); });
  }

  // Frames seen in one direction on one channel, in the order they were observed.
  std::vector<FrameEvent> frames_on(FrameDirection direction, unsigned channel) const {
    std::vector<FrameEvent> found;
    for (const auto& f : frames) {
      if (f.direction == direction && f.channel_id == channel) found.push_back(f);
    }
    return found;
  }
  // When the link first entered `state`, or kNever.
  TimeNs entered(LinkState state) const {
    // states holds every transition in order, so the first match is the earliest entry.
    for (const auto& [s, t] : states) {
      if (s == state) return t;
    }
    return kNever;
  }

  Link link;
  bool accepting = true;  // false: the transport takes nothing (the peer holds CTS)
  std::vector<std::uint8_t> out;
  std::size_t written = 0;
  std::vector<FrameEvent> frames;
  std::vector<std::pair<LinkState, TimeNs>> states;
  // Points at Wire::now, so observer records share the virtual timeline.
  const TimeNs* clock = nullptr;
};

class Wire {
 public:
  explicit Wire(LinkConfig a_config = config(), LinkConfig b_config = config())
      : a(std::move(a_config)), b(std::move(b_config)) {
    a.clock = &now;
    b.clock = &now;
  }

  // The first RTS reading is taken at start, so the level must be known by then.
  void start(End& end) {
    // Each end sees the other end's RTS. Reading it at now before start() makes the first presence
    // reading correct.
    end.link.set_peer_present(&end == &a ? rts_of_b(now) : rts_of_a(now));
    end.link.start(now);
  }
  void start_both() {
    start(a);
    start(b);
  }

  // Runs both ends until `end`: bytes cross the wire at once, each end is polled at the
  // deadlines it asks for.
  void run_until(TimeNs end) {
    // The cap turns a link that keeps asking for the same instant into a test failure instead of a
    // hang.
    for (int steps = 0; steps < 10'000'000; ++steps) {
      // RTS is a function of time, so it is sampled again at every step before the polls.
      a.link.set_peer_present(rts_of_b(now));
      b.link.set_peer_present(rts_of_a(now));
      // Both ends are polled at the same instant. next is the earlier of the times they ask for,
      // possibly kNever.
      const TimeNs next = std::min(a.link.poll(now), b.link.poll(now));
      // Delivered bytes can make either end write or change its deadlines, so the loop runs again
      // at the same time before advancing.
      if (carry()) continue;
      // Time stops exactly at end, even when no end asked to be polled before it, so run_for()
      // durations add up exactly.
      if (next > end) {
        now = end;
        return;
      }
      // The max keeps now from going backwards if an end returns a deadline that has already
      // passed.
      now = std::max(now, next);
    }
    FAIL() << "the links never went idle";
  }
  void run_for(TimeNs duration) { run_until(now + duration); }

  void connect() {
    start_both();
    // 20 ms leaves room for the 9 ms presence test and the handshake.
    run_for(20 * kMillisecond);
    ASSERT_TRUE(a.link.status().ok()) << a.link.status().describe();
    ASSERT_TRUE(b.link.status().ok()) << b.link.status().describe();
  }

  // Sends from `from` and records when and with what count it completed.
  void send(End& from, IntercomChannelId id, std::vector<std::uint8_t> data, TimeNs timeout) {
    from.link.send(
        id, std::move(data), time_after(now, timeout),
        [this](std::size_t sent) {
          // The completion records the virtual time when done ran, which shows whether it ran at a
          // deadline or inside send().
          completions.push_back({now, sent});
        },
        now);
  }

  // By default each end sees the other's RTS asserted all the time.
  std::function<bool(TimeNs)> rts_of_a = [](TimeNs) { return true; };
  std::function<bool(TimeNs)> rts_of_b = [](TimeNs) { return true; };
  TimeNs now = 0;
  End a;
  End b;
  std::vector<std::pair<TimeNs, std::size_t>> completions;

 private:
  bool carry() {
    bool moved = false;
    // The out buffer is swapped out before delivery. Bytes the receiving end writes while handling
    // it go into its own buffer and cross on the next pass.
    for (auto [from, to] : {std::pair(&a, &b), std::pair(&b, &a)}) {
      if (from->out.empty()) continue;
      std::vector<std::uint8_t> bytes;
      bytes.swap(from->out);
      to->link.on_bytes(bytes, now);
      moved = true;
    }
    return moved;
  }
};

// The callback captures the clock by reference, so each payload is stamped with the time of
// delivery.
void collect(End& end, IntercomChannelId id, std::vector<Received>& into, const TimeNs& clock) {
  end.link.open_channel(
      id,
      [&into, &clock](std::span<const std::uint8_t> payload) {
        into.push_back({clock, {payload.begin(), payload.end()}});
      },
      clock);
}

// Presence needs a net count of ten readings, one per millisecond, starting at 0. Always asserted:
// readings 0 to 9, so 9 ms. From 5 ms: readings 5 to 14, so 14 ms. In the third case, 5 present
// minus 3 absent leaves 2, and 8 more readings from 8 ms end at 15 ms.
TEST(LinkPresence, CountsReadingsOncePerMillisecond) {
  const TimeNs ms = kMillisecond;
  const struct {
    const char* name;
    std::function<bool(TimeNs)> rts;
    TimeNs presence_at;
  } cases[] = {
      {"asserted from the start", [](TimeNs) { return true; }, 9 * ms},
      // The count does not go below zero: five absent readings cost nothing later.
      {"asserted from 5 ms", [ms](TimeNs t) { return t >= 5 * ms; }, 14 * ms},
      // ...but absent readings after present ones do count against them.
      {"5 present, 3 absent, then present", [ms](TimeNs t) { return t < 5 * ms || t >= 8 * ms; },
       15 * ms},
      {"alternating every millisecond", [ms](TimeNs t) { return (t / ms) % 2 == 0; }, kNever},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Wire wire;
    wire.rts_of_b = c.rts;
    // Only a is started; b's RTS comes from rts_of_b alone.
    wire.start(wire.a);
    wire.run_until(3 * kSecond);
    EXPECT_EQ(wire.a.entered(LinkState::Handshake), c.presence_at);
    if (c.presence_at == kNever) {
      // Alternating readings never reach the count, and the link fails when the 2000 ms sync
      // budget runs out.
      EXPECT_EQ(wire.a.entered(LinkState::Failed), 2000 * ms);
      EXPECT_EQ(wire.a.link.status().text, "no presence");
      EXPECT_EQ(wire.a.written, 0u);  // not a single handshake byte
    }
  }
}

TEST(LinkHandshake, TwoEndsWithTheSameControlStringSync) {
  Wire wire;
  wire.start_both();
  wire.run_for(20 * kMillisecond);
  EXPECT_EQ(wire.a.link.status().text, "ok");
  EXPECT_EQ(wire.b.link.status().text, "ok");
  // Bytes cross instantly, so the handshake finishes at the same 9 ms instant the presence test
  // ends.
  EXPECT_EQ(wire.a.entered(LinkState::Operational), 9 * kMillisecond);
}

TEST(LinkHandshake, StrayByteBeforeTheHandshakeIsSkipped) {
  Wire wire;
  wire.start(wire.a);
  // A byte during the presence test and 0xFF on b's side must not disturb the handshake that
  // follows.
  wire.a.link.on_bytes(bytes_of("Z"), 0);  // noise on the line while presence is tested
  wire.run_for(3 * kMillisecond);
  wire.start(wire.b);  // the other end comes up later
  wire.b.link.on_bytes(std::vector<std::uint8_t>{0xFF}, wire.now);
  wire.run_for(30 * kMillisecond);
  EXPECT_TRUE(wire.a.link.status().ok()) << wire.a.link.status().describe();
  EXPECT_TRUE(wire.b.link.status().ok()) << wire.b.link.status().describe();
}

TEST(LinkHandshake, DifferentControlStringsFailWhenTheBudgetRunsOut) {
  // The strings differ only in their last character, hence "character 8 of 8". The failure still
  // waits for the end of the 2000 ms budget.
  Wire wire(config("1a2b3c4d"), config("1a2b3c4e"));
  wire.start_both();
  wire.run_for(3 * kSecond);
  for (End* end : {&wire.a, &wire.b}) {
    const LinkStatus& status = end->link.status();
    EXPECT_EQ(status.error, LinkError::HandshakeFailed);
    EXPECT_EQ(status.text, "handshake failed: version mismatch");
    EXPECT_NE(status.detail.find("character 8 of 8"), std::string::npos) << status.detail;
    EXPECT_EQ(end->entered(LinkState::Failed), 2000 * kMillisecond);
  }
}

TEST(LinkChannels, ChannelOpenedBeforeTheHandshakeIsAnnouncedOnceOperational) {
  Wire wire;
  std::vector<Received> got;
  collect(wire.a, IntercomChannelIdCli, got, wire.now);
  EXPECT_FALSE(wire.b.link.channel_ready(IntercomChannelIdCli));
  wire.connect();
  // a's announcement was queued before operation and reaches b once the link is up.
  EXPECT_TRUE(wire.b.link.channel_ready(IntercomChannelIdCli));
  EXPECT_FALSE(wire.b.link.channel_ready(IntercomChannelIdBle));
  EXPECT_FALSE(wire.a.link.channel_ready(IntercomChannelIdCli));  // b never opened it
  const auto announced = wire.a.frames_on(FrameDirection::ToDevice, IntercomChannelIdMax);
  ASSERT_FALSE(announced.empty());
  // The announcement is the first meta frame a writes, ahead of its first heartbeat.
  EXPECT_EQ(announced.front().summary, "ChannelReady Cli");
}

TEST(LinkChannels, LongSendIsCutIntoFramesOfAtMost1019Bytes) {
  Wire wire;
  std::vector<Received> got;
  collect(wire.a, IntercomChannelIdCli, got, wire.now);
  wire.connect();

  // 1020 is one byte over the 1019-byte payload limit, so the data needs two frames: 1019 bytes
  // and 1.
  std::vector<std::uint8_t> data(1020);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
  wire.send(wire.b, IntercomChannelIdCli, data, kSecond);
  wire.run_for(kMillisecond);

  ASSERT_EQ(wire.completions.size(), 1u);
  EXPECT_EQ(wire.completions[0].second, 1020u);
  const auto sent = wire.b.frames_on(FrameDirection::ToDevice, IntercomChannelIdCli);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].data_size, 1019);
  EXPECT_EQ(sent[1].data_size, 1);
  EXPECT_EQ(sent[0].channel_name, "Cli");
  EXPECT_TRUE(sent[0].check_ok);
  ASSERT_EQ(got.size(), 2u);
  std::vector<std::uint8_t> joined = got[0].payload;
  joined.insert(joined.end(), got[1].payload.begin(), got[1].payload.end());
  EXPECT_EQ(joined, data);

  // Exactly 1019 bytes fit in one frame, so the count of Cli frames goes from 2 to 3.
  wire.send(wire.b, IntercomChannelIdCli, std::vector<std::uint8_t>(1019, 7), kSecond);
  wire.run_for(kMillisecond);
  EXPECT_EQ(wire.b.frames_on(FrameDirection::ToDevice, IntercomChannelIdCli).size(), 3u);
}

TEST(LinkChannels, SendOnChannelThePeerNeverOpenedReturnsZeroAtTheTimeout) {
  Wire wire;
  wire.connect();
  const TimeNs start = wire.now;
  // a never opens WifiControl. The send waits until its deadline 100 ms later, then completes with
  // 0.
  wire.send(wire.b, IntercomChannelIdWifiControl, bytes_of("request"), 100 * kMillisecond);
  wire.run_for(kSecond);
  ASSERT_EQ(wire.completions.size(), 1u);
  EXPECT_EQ(wire.completions[0], std::make_pair(start + 100 * kMillisecond, std::size_t{0}));

  // With no time to wait the answer comes before send() returns.
  wire.completions.clear();
  // A timeout of 0 puts the deadline at now, so the queue expires the send during send() itself.
  wire.send(wire.b, IntercomChannelIdWifiControl, bytes_of("request"), 0);
  ASSERT_EQ(wire.completions.size(), 1u);
  EXPECT_EQ(wire.completions[0].second, 0u);
  EXPECT_TRUE(wire.b.frames_on(FrameDirection::ToDevice, IntercomChannelIdWifiControl).empty());
}

TEST(LinkChannels, SendWaitsForTheAnnouncement) {
  Wire wire;
  wire.connect();
  // Nothing is sent or completed while b waits for a's announcement, which comes only when a opens
  // Ble.
  wire.send(wire.b, IntercomChannelIdBle, bytes_of("hello"), 10 * kSecond);
  wire.run_for(2 * kSecond);
  EXPECT_TRUE(wire.completions.empty());
  std::vector<Received> got;
  collect(wire.a, IntercomChannelIdBle, got, wire.now);
  wire.run_for(kMillisecond);
  ASSERT_EQ(wire.completions.size(), 1u);
  EXPECT_EQ(wire.completions[0].second, 5u);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].payload, bytes_of("hello"));
}

TEST(LinkHeartbeat, SentEveryFiveSecondsAndReceivedWithoutEffect) {
  Wire wire;
  std::vector<Received> got;
  collect(wire.a, IntercomChannelIdCli, got, wire.now);
  wire.connect();
  const TimeNs up = wire.a.entered(LinkState::Operational);
  // With a heartbeat at operation start and one every 5 s, 60 s gives 60 / 5 + 1 = 13 heartbeats.
  wire.run_until(up + 60 * kSecond);

  const auto beats = wire.b.frames_on(FrameDirection::ToDevice, IntercomChannelIdMax);
  std::vector<TimeNs> times;
  for (const auto& f : beats) {
    if (f.summary == "Heartbeat") times.push_back(f.time - up);
  }
  ASSERT_EQ(times.size(), 13u);  // at 0, 5, ..., 60 s
  for (size_t i = 0; i < times.size(); ++i) EXPECT_EQ(times[i], i * 5 * kSecond);
  // Heartbeats reach no channel callback.
  EXPECT_TRUE(got.empty());
  EXPECT_EQ(wire.a.link.status().text, "ok");
  EXPECT_EQ(wire.a.states.back().first, LinkState::Operational);
}

TEST(LinkHeartbeat, DeviceThatFallsSilentEndsTheLink) {
  LinkConfig quiet = config();
  // b sends only the heartbeat that begins its operation. a's silence limit of 3 × 5 s then fails
  // the link 15 s after operation began.
  quiet.heartbeat_interval = kNever;  // one heartbeat at the start, then nothing
  Wire wire(config(), quiet);
  wire.connect();
  const TimeNs up = wire.a.entered(LinkState::Operational);
  wire.run_until(up + 20 * kSecond);
  EXPECT_EQ(wire.a.link.status().error, LinkError::DeviceSilent);
  EXPECT_EQ(wire.a.link.status().text, "device silent for 15 s");
  EXPECT_EQ(wire.a.entered(LinkState::Failed), up + 15 * kSecond);
}

TEST(LinkErrors, CorruptFrameIsFinal) {
  IntercomFrame bad_check = make_frame(IntercomChannelIdCli, bytes_of("abc"));
  // Flipping one check bit leaves the frame otherwise valid.
  bad_check.check ^= 0x0100;
  IntercomFrame too_long = make_frame(IntercomChannelIdCli, bytes_of("abc"));
  too_long.data_size = 1020;
  // The check is recomputed, so only the oversized data_size is wrong.
  too_long.check = intercom_frame_compute_check(&too_long);
  const auto with_valid_check = [](std::uint8_t channel, std::vector<std::uint8_t> payload) {
    return make_frame(channel, payload);
  };
  const struct {
    const char* name;
    IntercomFrame frame;
  } cases[] = {
      {"wrong check", bad_check},
      {"data_size 1020", too_long},
      {"channel above the meta channel", with_valid_check(12, {1})},
      {"meta frame of 3 bytes", with_valid_check(11, {1, 0, 0})},
      {"unknown meta type", with_valid_check(11, {2, 0})},
      {"ChannelReady for channel 11", with_valid_check(11, {0, 11})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Wire wire;
    std::vector<Received> got;
    collect(wire.a, IntercomChannelIdCli, got, wire.now);
    collect(wire.b, IntercomChannelIdCli, got, wire.now);
    wire.connect();

    // The injected bytes form exactly one frame, and frames from b arrive whole, so a's receive
    // buffer is empty and they are read as one frame.
    wire.a.link.on_bytes(frame_bytes(c.frame), wire.now);
    EXPECT_EQ(wire.a.link.status().error, LinkError::CorruptFrame);
    EXPECT_EQ(wire.a.link.status().text, "corrupt frame");
    EXPECT_EQ(wire.a.link.status().detail, frame_problem(c.frame));
    EXPECT_FALSE(wire.a.frames.back().summary.empty());

    // Nothing moves any more: no frame delivered, no heartbeat written, sends end at once.
    const size_t frames_seen = wire.a.frames.size();
    wire.send(wire.b, IntercomChannelIdCli, bytes_of("late"), kSecond);
    wire.run_for(30 * kSecond);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(wire.a.frames.size(), frames_seen);
    wire.send(wire.a, IntercomChannelIdCli, bytes_of("x"), kSecond);
    // Sending on an ended link completes with 0 at once.
    EXPECT_EQ(wire.completions.back().second, 0u);
    EXPECT_EQ(wire.a.link.status().text, "corrupt frame");
  }
}

TEST(LinkErrors, FrameTheTransportDoesNotTakeWithinOneSecondEndsTheLink) {
  Wire wire;
  std::vector<Received> got;
  collect(wire.b, IntercomChannelIdCli, got, wire.now);
  wire.connect();
  // a's sink now refuses everything, so the frame it writes next stays in its output.
  wire.a.accepting = false;  // the device holds CTS
  const TimeNs start = wire.now;
  wire.send(wire.a, IntercomChannelIdCli, bytes_of("stuck"), kNever);
  wire.run_for(5 * kSecond);
  EXPECT_EQ(wire.a.link.status().error, LinkError::SendTimedOut);
  EXPECT_EQ(wire.a.link.status().text, "send timed out");
  // The frame is written when send() is called, so the 1000 ms send timeout ends the link exactly
  // one second later.
  EXPECT_EQ(wire.a.entered(LinkState::Failed), start + 1000 * kMillisecond);
  // The frame counted as handed over when it started out, as on the device.
  ASSERT_EQ(wire.completions.size(), 1u);
  EXPECT_EQ(wire.completions[0].second, 5u);
}

TEST(LinkErrors, StopEndsPendingSendsWithWhatWasHandedOver) {
  Wire wire;
  wire.connect();
  // b never opens Matter, so the send stays queued with no deadline.
  wire.send(wire.a, IntercomChannelIdMatter, bytes_of("never announced"), kNever);
  wire.run_for(kSecond);
  EXPECT_TRUE(wire.completions.empty());
  wire.a.link.stop(LinkError::TransportFailed, "connection closed by the device");
  ASSERT_EQ(wire.completions.size(), 1u);
  EXPECT_EQ(wire.completions[0].second, 0u);
  // stop() leaves the detail empty, so describe() is the given text alone.
  EXPECT_EQ(wire.a.link.status().describe(), "connection closed by the device");
  // An ended link never asks to be polled again.
  EXPECT_EQ(wire.a.link.poll(wire.now), kNever);
}

}  // namespace
}  // namespace talovar::host

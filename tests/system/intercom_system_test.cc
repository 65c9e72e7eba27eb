// The intercom end to end: the whole firmware on the simulated board, the host library's link
// as the host MCU on USART0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "device.h"
#include "firmware_fixture.h"
#include "firmware_test.h"
#include "host/frame_codec.h"
#include "quor/core/quor_kernel.h"
#include "sim/board.h"
#include "sim/host_peer.h"
#include "sim/machine.h"

namespace {

using talovar_test::Boot;
using talovar_test::BootStage;

using sim::HostPeer;
using talovar::host::FrameDirection;
using talovar::host::LinkError;
using system_test::open_intercom;

// Used both to bring the link up and as the span after an injected fault; the tests that wait for
// the device to give up on presence or handshake run 3 s instead.
constexpr uint64_t kLinkUp = sim::kSec;  // far more than presence and handshake take

// A device whose link failed may have nothing left to do (a deadlock report): only a halt is
// a failure here.
void run(uint64_t span) {
  // Only a halt fails. The message carries the machine's stop report and the captured log. Because
  // this ASSERT sits in a helper, it returns only from run, and the calling test goes on to its
  // own checks.
  const sim::StopReason reason = sim::Machine::instance().run_for(span);
  ASSERT_NE(reason, sim::StopReason::Halted)
      << sim::to_string(reason) << ": " << sim::Machine::instance().stop_report() << "\n"
      << talovar_test::Log();
}

// A log line's text as the log port shows it, without its tick.
std::string line(char level, const char* tag, const std::string& message) {
  // For example, line('E', "Intercom", "x") gives "[E][Intercom] \033[0mx\r\n". The escape is the
  // ANSI colour reset that the log port writes before the text.
  return std::string("[") + level + "][" + tag + "] \033[0m" + message + "\r\n";
}

// Each of `pieces` occurs in `text`, in this order.
void expect_in_order(const std::string& text, const std::vector<std::string>& pieces) {
  // Search position that moves past each match, so pieces never overlap. A piece listed twice must
  // occur twice.
  size_t from = 0;
  for (const std::string& piece : pieces) {
    const size_t at = text.find(piece, from);
    ASSERT_NE(at, std::string::npos) << "missing, or out of order: " << piece << "\nin:\n" << text;
    // A piece found before the previous one's end counts as missing. For example, in "ab", the
    // pieces {"b", "a"} fail on "a".
    from = at + piece.size();
  }
}

size_t count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  // Restarting one past each match counts overlapping occurrences: count("aaa", "aa") is 2.
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  // The byte value wraps at 256. With seed 3 the bytes run 3, 10, 17, … and index 37 gives 262 &
  // 0xFF = 6. So frames differ from one channel to the next and within a frame.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  return bytes;
}

// Payload sizes of the frames that crossed on `channel` in `direction`.
std::vector<uint16_t> frame_sizes(const HostPeer& peer, FrameDirection direction, uint8_t channel) {
  std::vector<uint16_t> sizes;
  for (const HostPeer::Frame& frame : peer.frames()) {
    // The peer records every frame in both directions. Filtering by direction and channel keeps
    // meta frames (heartbeats, channel ready) and other channels out of the sizes.
    if (frame.direction == direction && frame.channel_id == channel) sizes.push_back(frame.data_size);
  }
  return sizes;
}

size_t heartbeats(const HostPeer& peer, FrameDirection direction) {
  // Heartbeats are recognised by the frame summary text, the same "Heartbeat" that the trace
  // prints.
  return static_cast<size_t>(std::count_if(peer.frames().begin(), peer.frames().end(), [&](const auto& f) {
    return f.direction == direction && f.summary == "Heartbeat";
  }));
}

// The last line every test of a failed link expects, after the specific error that caused it.
const std::string kUnrecoverable =
    line('E', "Intercom", "Unrecoverable error encountered. Suspending service...");

// --- Synchronisation ----------------------------------------------------------------------------

IntercomStatus device_status_seen = IntercomStatusUnknown;

TEST(IntercomSyncTest, HandshakeBringsBothSidesToOk) {
  HostPeer peer;
  Boot<BootStage::Firmware>([] {
    // Polls once a tick until the handshake settles either way. Only the settled status is kept
    // for the check below.
    Intercom* intercom = open_intercom();
    while (system_test::intercom_status(intercom) == IntercomStatusUnknown) quor_delay_tick(1);
    device_status_seen = system_test::intercom_status(intercom);
  });
  // Booting only prepares the device. The peer joins the line here, before any simulated time
  // passes.
  peer.attach();
  run(kLinkUp);
  EXPECT_TRUE(peer.status().ok()) << peer.status().describe();
  EXPECT_EQ(device_status_seen, IntercomStatusOk);
  // Begin operation starts the heartbeat at once.
  EXPECT_EQ(heartbeats(peer, FrameDirection::FromDevice), 1u);
  EXPECT_EQ(talovar_test::Log().find("[E]"), std::string::npos) << talovar_test::Log();
}

TEST(IntercomSyncTest, StrayByteBeforeTheHandshakeIsDropped) {
  HostPeer peer;
  Boot<BootStage::Firmware>({});
  peer.attach();
  // Queued ahead of the link's first handshake character; never a character of a git hash.
  const uint8_t noise = 0xA5;
  // Queued before run, so the byte reaches the device ahead of the handshake the peer itself
  // sends.
  peer.send_raw(std::span(&noise, 1));
  run(kLinkUp);
  EXPECT_TRUE(peer.status().ok()) << peer.status().describe() << "\n" << talovar_test::Log();
  EXPECT_EQ(heartbeats(peer, FrameDirection::FromDevice), 1u);
}

class IntercomMismatchTest : public testing::TestWithParam<size_t> {};

TEST_P(IntercomMismatchTest, DifferentControlStringsFailTheHandshakeOnBothSides) {
  talovar::host::LinkConfig config = sim::firmware_link_config();
  // Parameter 0 alters the first character, and parameter 1 alters the last, index size - 1.
  const size_t at = GetParam() == 0 ? 0 : config.control_string.size() - 1;
  // Replacing with 'z', or with 'y' when it already is 'z', guarantees the strings differ in
  // exactly one place.
  config.control_string[at] = config.control_string[at] == 'z' ? 'y' : 'z';
  HostPeer peer(config);
  Boot<BootStage::Firmware>({});
  peer.attach();
  run(3 * sim::kSec);
  expect_in_order(talovar_test::Log(),
                  {line('E', "IntercomSync", "Handshake failure, possible version mismatch"),
                   line('E', "Intercom", "Failed to sync with the other side"), kUnrecoverable});
  EXPECT_EQ(peer.status().error, LinkError::HandshakeFailed) << peer.status().describe();
}

INSTANTIATE_TEST_SUITE_P(FirstAndLastCharacter, IntercomMismatchTest, testing::Values(0, 1));

TEST(IntercomSyncTest, NoPeerMeansNoPresence) {
  Boot<BootStage::Firmware>({});
  // No peer is attached, so nothing ever asserts presence. The device must give up within 3 s on
  // its own.
  run(3 * sim::kSec);
  expect_in_order(talovar_test::Log(),
                  {line('E', "IntercomSync", "No presence signal from the other side"),
                   line('E', "Intercom", "Failed to sync with the other side"), kUnrecoverable});
}

TEST(IntercomSyncTest, CtsAlternatingEveryMillisecondNeverGivesPresence) {
  HostPeer peer;
  Boot<BootStage::Firmware>({});
  peer.attach();
  // Half-way between the device's readings, which it takes on tick boundaries.
  for (uint64_t ms = 0; ms < 2500; ++ms) {
    // Scheduled at ms + 0.5 ms: CTS is held on even milliseconds and released on odd ones, 2500
    // times. So every reading alternates and presence never looks steady.
    sim::Machine::instance().schedule(ms * sim::kMs + 500 * sim::kUs,
                                      [ms] { sim::board::intercom_hold_cts(ms % 2 == 0); });
  }
  run(3 * sim::kSec);
  expect_in_order(talovar_test::Log(),
                  {line('E', "IntercomSync", "No presence signal from the other side"),
                   line('E', "Intercom", "Failed to sync with the other side")});
}

// --- Channels -----------------------------------------------------------------------------------

TEST(IntercomChannelTest, HostOpeningAChannelLogsOtherSideReady) {
  HostPeer peer;
  Boot<BootStage::Firmware>({});
  // Opened before attach, so the channel-ready frame goes out with the link. The device should log
  // it once, not once per retry.
  peer.open_channel(IntercomChannelIdDebug);
  peer.attach();
  run(kLinkUp);
  EXPECT_EQ(count(talovar_test::Log(), line('D', "IntercomMeta", "OTHER side ready: Debug")), 1u)
      << talovar_test::Log();
}

TEST(IntercomChannelTest, ChannelReadyTwiceLogsTwiceAndHeartbeatLogsNothing) {
  HostPeer peer;
  Boot<BootStage::Firmware>({});
  peer.attach();
  run(kLinkUp);
  ASSERT_TRUE(peer.status().ok()) << peer.status().describe();
  // Hand-made meta frames, while the link itself has nothing on the line.
  for (const IntercomFrame& frame :
       {talovar::host::make_meta_frame(IntercomMetaFrameTypeChannelReady, IntercomChannelIdBle),
        talovar::host::make_meta_frame(IntercomMetaFrameTypeHeartbeat, 0),
        talovar::host::make_meta_frame(IntercomMetaFrameTypeChannelReady, IntercomChannelIdBle)}) {
    // send_raw bypasses the peer's own channel bookkeeping, so the duplicate channel-ready frame
    // reaches the device as is.
    peer.send_raw(talovar::host::frame_bytes(frame));
  }
  run(kLinkUp);
  const std::string log = talovar_test::Log();
  EXPECT_EQ(count(log, "OTHER side ready: Ble"), 2u) << log;
  EXPECT_EQ(log.find("[E]"), std::string::npos) << log;
  EXPECT_TRUE(peer.status().ok()) << peer.status().describe();
}

TEST(IntercomChannelTest, HeartbeatsFromTheHostCauseNothing) {
  HostPeer peer;
  Boot<BootStage::Firmware>({});
  peer.attach();
  run(kLinkUp);
  // Clears the captured log, so the empty-log check below sees only what 20 s of host heartbeats
  // produced.
  talovar_test_log_capture_clear();
  const size_t sent_before = heartbeats(peer, FrameDirection::ToDevice);
  run(20 * sim::kSec);
  // Counted as a difference, because heartbeats sent during start-up are excluded.
  EXPECT_GE(heartbeats(peer, FrameDirection::ToDevice) - sent_before, 4u);
  EXPECT_EQ(talovar_test::Log(), "");
  // The device is still there: its own heartbeats keep coming.
  EXPECT_GE(heartbeats(peer, FrameDirection::FromDevice), 5u);
  EXPECT_TRUE(peer.status().ok()) << peer.status().describe();
}

// Channels whose owning service talks on them by itself (the input service sends the switch
// position at start-up, the status light refuses what is not a light command, the Wi-Fi service
// answers requests and hands frames to the network processor, the shell over the intercom opens
// Cli too, so which of it and the echo gets the frames depends on who opened last, the
// information hook sends its report on SlInfo, the BLE service refuses what is not a BLE frame):
// their own tests cover them. The backup server answers what is not a command with a Nack, the
// TLS crypto service answers every 812-byte request.
constexpr uint32_t kServiceTalkingChannels =
    (1u << IntercomChannelIdInput) | (1u << IntercomChannelIdStatusLights) |
    (1u << IntercomChannelIdWifiControl) | (1u << IntercomChannelIdWifiData) |
    (1u << IntercomChannelIdCli) | (1u << IntercomChannelIdSlInfo) | (1u << IntercomChannelIdBle) |
    (1u << IntercomChannelIdCryptoBackup) | (1u << IntercomChannelIdTlsCrypto);

TEST(IntercomChannelTest, FramesCrossOnEveryChannelInBothDirections) {
  HostPeer peer;
  // Every channel below IntercomChannelIdMax except those whose services answer on their own;
  // run_echo serves exactly these.
  constexpr uint32_t kEchoed = ((1u << IntercomChannelIdMax) - 1) & ~kServiceTalkingChannels;
  Boot<BootStage::Firmware>([] { system_test::run_echo(kEchoed); });
  std::vector<std::vector<uint8_t>> sent;
  for (uint8_t id = 0; id < IntercomChannelIdMax; ++id) {
    peer.open_channel(static_cast<IntercomChannelId>(id));
    // Payloads of 1 + id × 90 bytes: channel 0 sends 1 byte and Debug (10) sends 901. `sent` is
    // filled for every id so that sent[id] lines up, even where nothing is sent.
    sent.push_back(pattern(1 + id * 90, id));
    // Every channel is opened, but data goes only to echoed ones. Services on the others would
    // answer in ways their own tests cover.
    if ((kEchoed & (1u << id)) != 0) peer.send(static_cast<IntercomChannelId>(id), sent.back());
  }
  peer.attach();
  run(2 * sim::kSec);
  ASSERT_TRUE(peer.status().ok()) << peer.status().describe();
  for (uint8_t id = 0; id < IntercomChannelIdMax; ++id) {
    if ((kEchoed & (1u << id)) == 0) continue;
    const auto channel = static_cast<IntercomChannelId>(id);
    EXPECT_TRUE(peer.channel_ready(channel)) << int{id};
    EXPECT_EQ(peer.received(channel), sent[id]) << int{id};
  }
}

std::vector<uint8_t> device_sent_data;
size_t device_sent = 0;

TEST(IntercomChannelTest, ThousandTwentyBytesGoOutAsTwoFrames) {
  // Globals carry data into, and results out of, the device task, whose lambdas capture nothing.
  device_sent_data = pattern(1020, 3);
  HostPeer peer;
  Boot<BootStage::Firmware>([] {
    IntercomChannel* channel =
        intercom_channel_open(open_intercom(), IntercomChannelIdDebug, nullptr, nullptr);
    device_sent = intercom_tx(channel, device_sent_data.data(), device_sent_data.size(),
                              QuorWaitForever);
  });
  peer.open_channel(IntercomChannelIdDebug);
  peer.attach();
  run(kLinkUp);
  EXPECT_EQ(device_sent, 1020u);
  // Frames carry at most 1019 data bytes, so 1020 bytes become 1019 + 1.
  EXPECT_EQ(frame_sizes(peer, FrameDirection::FromDevice, IntercomChannelIdDebug),
            (std::vector<uint16_t>{1019, 1}));
  EXPECT_EQ(peer.received(IntercomChannelIdDebug), device_sent_data);
}

TEST(IntercomChannelTest, ThousandTwentyBytesFromTheHostArriveAsTwoFrames) {
  HostPeer peer;
  Boot<BootStage::Firmware>([] { system_test::run_echo(1u << IntercomChannelIdDebug); });
  peer.open_channel(IntercomChannelIdDebug);
  const std::vector<uint8_t> data = pattern(1020, 9);
  // Queued before attach, so it goes out once the link and the device's Debug channel are up.
  peer.send(IntercomChannelIdDebug, data);
  peer.attach();
  run(kLinkUp);
  EXPECT_EQ(frame_sizes(peer, FrameDirection::ToDevice, IntercomChannelIdDebug),
            (std::vector<uint16_t>{1019, 1}));
  // The echo answers frame by frame.
  EXPECT_EQ(frame_sizes(peer, FrameDirection::FromDevice, IntercomChannelIdDebug),
            (std::vector<uint16_t>{1019, 1}));
  EXPECT_EQ(peer.received(IntercomChannelIdDebug), data);
}

struct UnopenedSend {
  // 99 is a sentinel: if the device task never reaches the send, the zero checks fail.
  size_t result = 99;
  uint32_t ticks = 0;
  size_t result_without_wait = 99;
  uint32_t ticks_without_wait = 99;
};
UnopenedSend unopened;

TEST(IntercomChannelTest, SendOnAChannelTheHostNeverOpenedReturnsZeroAtTheTimeout) {
  HostPeer peer;
  Boot<BootStage::Firmware>([] {
    IntercomChannel* channel =
        intercom_channel_open(open_intercom(), IntercomChannelIdDebug, nullptr, nullptr);
    const uint8_t data[10] = {};
    uint32_t start = quor_get_tick();
    // The host never opens Debug, so the send can only time out after the 250 ticks.
    unopened.result = intercom_tx(channel, data, sizeof data, 250);
    unopened.ticks = quor_get_tick() - start;
    start = quor_get_tick();
    // A zero timeout returns at once, with nothing sent.
    unopened.result_without_wait = intercom_tx(channel, data, sizeof data, 0);
    unopened.ticks_without_wait = quor_get_tick() - start;
  });
  peer.attach();
  run(kLinkUp);
  EXPECT_EQ(unopened.result, 0u);
  EXPECT_GE(unopened.ticks, 250u);
  // One tick of slack for the tick boundary the wait started on.
  EXPECT_LE(unopened.ticks, 251u);
  EXPECT_EQ(unopened.result_without_wait, 0u);
  EXPECT_EQ(unopened.ticks_without_wait, 0u);
  EXPECT_TRUE(frame_sizes(peer, FrameDirection::FromDevice, IntercomChannelIdDebug).empty());
}

struct EarlyOpen {
  // Initial values opposite to the expected ones, so the checks pass only if the device task
  // actually stored them.
  IntercomStatus before = IntercomStatusOk;
  IntercomStatus after = IntercomStatusUnknown;
  uint32_t returned_at = 0;
};
EarlyOpen early;

TEST(IntercomChannelTest, OpeningBeforeTheHandshakeBlocksUntilTheLinkIsUp) {
  constexpr uint64_t kPeerArrives = 300 * sim::kMs;
  HostPeer peer;
  Boot<BootStage::Firmware>([] {
    Intercom* intercom = open_intercom();
    early.before = system_test::intercom_status(intercom);
    intercom_channel_open(intercom, IntercomChannelIdDebug, nullptr, nullptr);
    early.returned_at = quor_get_tick();
    early.after = system_test::intercom_status(intercom);
  });
  // The peer attaches at 300 ms, so the channel open must block at least that long.
  sim::Machine::instance().schedule(kPeerArrives, [&peer] { peer.attach(); });
  run(kLinkUp);
  EXPECT_EQ(early.before, IntercomStatusUnknown);
  // Ticks are compared with the arrival time in milliseconds, 300.
  EXPECT_GE(early.returned_at, kPeerArrives / sim::kMs);
  EXPECT_EQ(early.after, IntercomStatusOk);
  EXPECT_TRUE(peer.channel_ready(IntercomChannelIdDebug));
  expect_in_order(talovar_test::Log(), {line('D', "IntercomMeta", "THIS side ready: Debug")});
}

TEST(IntercomChannelTest, FrameForAChannelWithoutCallbackIsDroppedWithAWarning) {
  HostPeer peer;
  Boot<BootStage::Firmware>(
      [] { intercom_channel_open(open_intercom(), IntercomChannelIdDebug, nullptr, nullptr); });
  // Data for a channel the device opened without a receive callback. It must be dropped with
  // exactly one warning and no error.
  peer.send(IntercomChannelIdDebug, {1, 2, 3});
  peer.attach();
  run(kLinkUp);
  const std::string log = talovar_test::Log();
  EXPECT_EQ(count(log, line('W', "IntercomChannel",
                            "Receive callback is NOT set, but other side is sending data")),
            1u)
      << log;
  EXPECT_EQ(log.find("[E]"), std::string::npos) << log;
}

// --- Errors -------------------------------------------------------------------------------------

size_t sent_after_error = 99;

TEST(IntercomErrorTest, CorruptFrameFromTheHostEndsTheLinkForGood) {
  HostPeer peer;
  Boot<BootStage::Firmware>([] {
    IntercomChannel* channel =
        intercom_channel_open(open_intercom(), IntercomChannelIdDebug, nullptr, nullptr);
    // Waits for the host's channel-ready, so the corruption below hits an established link.
    intercom_channel_wait_until_ready(channel, QuorWaitForever);
    quor_delay_tick(2000);  // the corrupt frame came and went
    const uint8_t data[3] = {1, 2, 3};
    // Sent long after the corrupt frame. A suspended link must return 0 once the 500 ticks pass.
    sent_after_error = intercom_tx(channel, data, sizeof data, 500);
  });
  peer.open_channel(IntercomChannelIdDebug);
  peer.attach();
  run(kLinkUp);
  ASSERT_TRUE(peer.status().ok()) << peer.status().describe();
  const size_t device_heartbeats = heartbeats(peer, FrameDirection::FromDevice);
  // The frame's first byte, its channel, gets bit 4 flipped on the way: 10 becomes 26.
  sim::board::intercom_corrupt_next_byte();
  peer.send(IntercomChannelIdDebug, {0xC0, 0xFF, 0xEE});
  run(20 * sim::kSec);

  // The device dumps the received frame. The channel reads 26 after the flip, and the data area is
  // printed in full: C0 FF EE, then zeros to 1019 bytes.
  std::string dump = "chan : 26\r\nsize : 3\r\ndata : \r\nC0 FF EE ";
  // 32 bytes per row: at indices 32, 64, … a new row starts with "\r\n00 ".
  for (size_t i = 3; i < 1019; ++i) dump += (i % 32 == 0 ? "\r\n00 " : "00 ");
  // The check is the one the host computed for channel 10. The dump shows it unchanged while the
  // channel reads 26, which is why the frame is corrupt.
  const uint16_t check = talovar::host::make_frame(IntercomChannelIdDebug, std::vector<uint8_t>{0xC0, 0xFF, 0xEE}).check;
  char check_text[32];
  std::snprintf(check_text, sizeof check_text, "\r\ncheck: 0x%04X\r\n", check);
  dump += check_text;
  expect_in_order(talovar_test::Log(),
                  {dump, line('E', "Intercom", "Corrupt frame received"), kUnrecoverable});
  EXPECT_EQ(sent_after_error, 0u);
  // Nothing more from the device: no heartbeat in 20 s.
  EXPECT_EQ(heartbeats(peer, FrameDirection::FromDevice), device_heartbeats);
  // The link ends but the machine keeps running; only the intercom service suspended.
  EXPECT_FALSE(sim::Machine::instance().halted());
}

// Frames with a valid check that the protocol does not allow end the link like a corrupt one.
struct Violation {
  const char* name;
  IntercomFrame frame;
};

// Recomputes the check after editing, so only the protocol rule is broken, not the checksum.
IntercomFrame with_check(IntercomFrame frame) {
  frame.check = intercom_frame_compute_check(&frame);
  return frame;
}

// Starts from a valid heartbeat meta frame and overwrites type, channel and size. The default size
// 2 is a well-formed meta frame, so each case breaks one field.
IntercomFrame meta(uint8_t type, uint8_t channel, uint16_t size = 2) {
  IntercomFrame frame = talovar::host::make_meta_frame(IntercomMetaFrameTypeHeartbeat, 0);
  frame.data[0] = type;
  frame.data[1] = channel;
  frame.data_size = size;
  return with_check(frame);
}

// A channel id above every defined one, in a frame that is otherwise valid.
IntercomFrame channel_12() {
  IntercomFrame frame = talovar::host::make_frame(IntercomChannelIdDebug, std::vector<uint8_t>{1});
  frame.channel_id = 12;
  return with_check(frame);
}

// One more than the 1019-byte maximum shown by the two-frame split.
IntercomFrame size_1020() {
  IntercomFrame frame = talovar::host::make_frame(IntercomChannelIdDebug, std::vector<uint8_t>{1});
  frame.data_size = 1020;
  return with_check(frame);
}

class IntercomViolationTest : public testing::TestWithParam<Violation> {};

TEST_P(IntercomViolationTest, EndsTheLinkWithoutStoppingTheDevice) {
  HostPeer peer;
  Boot<BootStage::Firmware>({});
  peer.attach();
  run(kLinkUp);
  ASSERT_TRUE(peer.status().ok()) << peer.status().describe();
  peer.send_raw(talovar::host::frame_bytes(GetParam().frame));
  run(kLinkUp);
  char header[64];
  // The start of the device's frame dump, matching the format checked in the corrupt-frame test.
  std::snprintf(header, sizeof header, "chan : %u\r\nsize : %u\r\n",
                static_cast<unsigned>(GetParam().frame.channel_id),
                static_cast<unsigned>(GetParam().frame.data_size));
  expect_in_order(talovar_test::Log(),
                  {header, line('E', "Intercom", "Corrupt frame received"), kUnrecoverable});
}

// Each case's name becomes the suffix of its test name.
INSTANTIATE_TEST_SUITE_P(
    Frames, IntercomViolationTest,
    testing::Values(Violation{"Channel12", channel_12()}, Violation{"DataSize1020", size_1020()},
                    Violation{"MetaOfThreeBytes", meta(IntercomMetaFrameTypeHeartbeat, 0, 3)},
                    Violation{"MetaTypeTwo", meta(IntercomMetaFrameTypeMax, 0)},
                    Violation{"ChannelReadyForChannel11",
                              meta(IntercomMetaFrameTypeChannelReady, IntercomChannelIdMax)}),
    [](const testing::TestParamInfo<Violation>& info) { return info.param.name; });

TEST(IntercomErrorTest, FrameHeldBackForASecondMeansTheOtherSideIsNotResponding) {
  HostPeer peer;
  Boot<BootStage::Firmware>([] {
    IntercomChannel* channel =
        intercom_channel_open(open_intercom(), IntercomChannelIdDebug, nullptr, nullptr);
    intercom_channel_wait_until_ready(channel, QuorWaitForever);
    // Delays the send until after the host has begun holding CTS, so the whole frame is held back.
    quor_delay_tick(500);
    const uint8_t data[100] = {};
    intercom_tx(channel, data, sizeof data, QuorWaitForever);
  });
  peer.open_channel(IntercomChannelIdDebug);
  peer.attach();
  // Half a second: the link is up and the device task is still in its delay.
  run(kLinkUp / 2);
  ASSERT_TRUE(peer.status().ok()) << peer.status().describe();
  // The host holds CTS from here on, so the device cannot send the frame. After a second it
  // declares the other side unresponsive.
  sim::board::intercom_hold_cts(true);
  run(2 * sim::kSec);
  expect_in_order(talovar_test::Log(),
                  {line('E', "Intercom", "Other side is not responding"), kUnrecoverable});
  // None of the 100 bytes ever reached the host.
  EXPECT_TRUE(frame_sizes(peer, FrameDirection::FromDevice, IntercomChannelIdDebug).empty());
}

}  // namespace

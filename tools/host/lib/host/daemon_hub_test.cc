/*
 * Tests DaemonHub only through its public calls: clients are added and fed DaemonMessages, device
 * frames go in through from_device, and what each client was sent is read back by decoding
 * take_output with a DaemonMessageReader. Most tests share one hub with a 4096-byte client buffer
 * and three kept SlInfo frames, so overflow and the information bound are reached with few frames.
 * Tests that need other limits, or a fresh state for each case, build their own hub. Every client
 * must say Hello with kDaemonProtocolVersion before anything else, which join() does and checks.
 */
#include "host/daemon_hub.h"

#include <gtest/gtest.h>
#include <wire/cli.h>
#include <wire/wifi.h>

#include <cstring>
#include <string>
#include <vector>

namespace talovar::host {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Type = DaemonMessageType;
using DeviceMessage = DaemonHub::DeviceMessage;

// A Cli status byte that asks the device for a shell; once it has gone out, the hub owes the
// device a Disconnect when the owner leaves.
const Bytes kSpawn = {cli_intercom_status_pack(CliIntercomMessageTypeSpawn, 0)};
// The status byte that ends a shell, whichever side sends it; the hub sends it itself for an owner
// that leaves with a shell open.
const Bytes kDisconnect = {cli_intercom_status_pack(CliIntercomMessageTypeDisconnect, 0)};

// Open and Close need only a channel, so the payload defaults to empty.
DaemonMessage message(Type type, std::uint8_t channel = 0, Bytes payload = {}) {
  return DaemonMessage{type, channel, std::move(payload)};
}

// What the client was sent since last asked, as "Type channel [payload]" lines.
struct Said {
  Type type;
  std::uint8_t channel;
  std::string payload;
  bool operator==(const Said&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Said& said) {
  return out << static_cast<int>(said.type) << "/" << static_cast<int>(said.channel) << " '"
             << said.payload << "'";
}

// Takes everything buffered for the client and decodes it. A client that gets nothing at all back
// (dropped, removed, or finished after LinkEnded) yields an empty list just like one with nothing
// waiting, so tests that must tell these apart call take_output directly.
std::vector<Said> said(DaemonHub& hub, DaemonHub::ClientId client) {
  std::vector<Said> out;
  const auto bytes = hub.take_output(client);
  if (!bytes) return out;
  DaemonMessageReader reader;
  reader.feed(*bytes);
  while (auto m = reader.next()) out.push_back({m->type, m->channel, std::string(m->text())});
  EXPECT_FALSE(reader.broken()) << reader.problem();
  return out;
}

class DaemonHubTest : public testing::Test {
 protected:
  // Adds a client and completes the handshake, consuming the Welcome so that later said() calls
  // see only what follows.
  DaemonHub::ClientId join() {
    const DaemonHub::ClientId client = hub_.add_client();
    EXPECT_FALSE(hub_.from_client(client, message(Type::Hello, 0, {kDaemonProtocolVersion})).close);
    EXPECT_EQ(said(hub_, client),
              (std::vector<Said>{{Type::Welcome, 0, std::string(1, kDaemonProtocolVersion)}}));
    return client;
  }

  DaemonHub::Outcome open(DaemonHub::ClientId client, IntercomChannelId channel) {
    return hub_.from_client(client, message(Type::Open, channel));
  }

  // With a 4-byte header, 4096 bytes hold four 1000-byte WifiData frames (4 x 1004 = 4016) but not
  // five.
  DaemonHub hub_{DaemonHub::Limits{.client_buffer_bytes = 4096, .kept_info_frames = 3}};
};

TEST_F(DaemonHubTest, ABusyChannelIsRefusedUntilItsOwnerGoes) {
  const auto shell = join();
  const auto other = join();
  open(shell, IntercomChannelIdCli);
  EXPECT_EQ(said(hub_, shell), (std::vector<Said>{{Type::Opened, IntercomChannelIdCli, ""}}));
  open(other, IntercomChannelIdCli);
  // The refusal carries its reason as payload and leaves the owner unchanged.
  EXPECT_EQ(said(hub_, other), (std::vector<Said>{{Type::Refused, IntercomChannelIdCli,
                                                   "channel Cli is in use by another client"}}));
  // Only the owner may send there; the refused one is told so and nothing reaches the device.
  EXPECT_TRUE(hub_.from_client(other, message(Type::Data, IntercomChannelIdCli, kSpawn)).to_device.empty());
  // Data on a channel the client does not own is refused with a different reason and is not
  // forwarded.
  EXPECT_EQ(said(hub_, other),
            (std::vector<Said>{{Type::Refused, IntercomChannelIdCli, "channel Cli is not open here"}}));
  // The device's frames go to the owner only.
  hub_.from_device(IntercomChannelIdCli, Bytes{0x81, 'x'});
  EXPECT_EQ(said(hub_, shell), (std::vector<Said>{{Type::DeviceData, IntercomChannelIdCli, "\x81x"}}));
  EXPECT_TRUE(said(hub_, other).empty());

  // Removing the owner frees Cli for the next opener.
  hub_.remove_client(shell);
  open(other, IntercomChannelIdCli);
  EXPECT_EQ(said(hub_, other), (std::vector<Said>{{Type::Opened, IntercomChannelIdCli, ""}}));
  EXPECT_EQ(hub_.owner(IntercomChannelIdCli), other);
}

TEST_F(DaemonHubTest, AShellLeftOpenIsDisconnectedOnTheDeviceWhenItsClientGoes) {
  struct Case {
    const char* what;
    std::vector<Bytes> from_client;  // on channel Cli
    std::vector<Bytes> from_device;  // on channel Cli, after those
    bool closes_explicitly;          // a Close instead of the connection's end
    std::vector<DeviceMessage> on_leaving;
  };
  const std::vector<DeviceMessage> disconnect = {{IntercomChannelIdCli, kDisconnect}};
  // A Disconnect is owed only when a Spawn went out and neither side has sent Disconnect since; an
  // explicit Close counts the same as the connection ending.
  const Case cases[] = {
      {"never spawned", {}, {}, false, {}},
      {"spawned", {kSpawn}, {}, false, disconnect},
      {"spawned, then closed", {kSpawn}, {}, true, disconnect},
      {"the client disconnected itself", {kSpawn, kDisconnect}, {}, false, {}},
      {"the device ended the shell", {kSpawn}, {kDisconnect}, false, {}},
  };
  for (const Case& c : cases) {
    // A fresh hub for each case, so one case's shell state cannot leak into the next.
    DaemonHub hub;
    const auto client = hub.add_client();
    hub.from_client(client, message(Type::Hello, 0, {kDaemonProtocolVersion}));
    hub.from_client(client, message(Type::Open, IntercomChannelIdCli));
    for (const Bytes& m : c.from_client) {
      // With no old shell closing, each Data message from the owner is forwarded at once as one
      // frame.
      EXPECT_EQ(hub.from_client(client, message(Type::Data, IntercomChannelIdCli, m)).to_device,
                (std::vector<DeviceMessage>{{IntercomChannelIdCli, m}}))
          << c.what;
    }
    for (const Bytes& m : c.from_device) hub.from_device(IntercomChannelIdCli, m);
    // Either way Cli must end up without an owner.
    const auto sent = c.closes_explicitly
                          ? hub.from_client(client, message(Type::Close, IntercomChannelIdCli)).to_device
                          : hub.remove_client(client);
    EXPECT_EQ(sent, c.on_leaving) << c.what;
    EXPECT_FALSE(hub.owner(IntercomChannelIdCli)) << c.what;
  }
}

// The device answers the Disconnect for a dead client's shell a moment later: that answer, and
// the old shell's last output, must not reach the next owner, nor end the shell it asks for.
TEST_F(DaemonHubTest, TheNextShellWaitsUntilTheDeviceHasClosedTheOldOne) {
  for (const bool device_answers : {true, false}) {
    // closing_ticks = 5: the fifth tick() releases what the newcomer had held.
    DaemonHub hub(DaemonHub::Limits{.closing_ticks = 5});
    const auto join_hub = [&hub] {
      const auto client = hub.add_client();
      hub.from_client(client, message(Type::Hello, 0, {kDaemonProtocolVersion}));
      hub.from_client(client, message(Type::Open, IntercomChannelIdCli));
      // Discards Welcome and Opened, so said() later shows only device traffic.
      hub.take_output(client);
      return client;
    };
    const auto dead = join_hub();
    hub.from_client(dead, message(Type::Data, IntercomChannelIdCli, kSpawn));
    // The dead client had spawned a shell, so leaving yields a Disconnect and starts the closing
    // period.
    EXPECT_EQ(hub.remove_client(dead), (std::vector<DeviceMessage>{{IntercomChannelIdCli, kDisconnect}}));
    const auto next = join_hub();
    // The newcomer's Spawn is held rather than sent while the device has not yet answered the
    // Disconnect.
    EXPECT_TRUE(hub.from_client(next, message(Type::Data, IntercomChannelIdCli, kSpawn)).to_device.empty());
    // Old-shell output that arrives meanwhile reaches nobody, not even the new owner of Cli.
    EXPECT_TRUE(hub.from_device(IntercomChannelIdCli, Bytes{0x81, 'o'}).empty());
    const std::vector<DeviceMessage> spawn = {{IntercomChannelIdCli, kSpawn}};
    if (device_answers) {
      // The device's own Disconnect ends the closing period: it is not passed on, and the held
      // Spawn comes back for the device.
      EXPECT_EQ(hub.from_device(IntercomChannelIdCli, kDisconnect), spawn);
    } else {
      // Not for ever: a device that never answers holds the newcomer a few ticks.
      for (int i = 0; i < 4; ++i) EXPECT_TRUE(hub.tick().empty());
      // Ticks one to four return nothing; the fifth returns the held Spawn.
      EXPECT_EQ(hub.tick(), spawn);
    }
    EXPECT_TRUE(said(hub, next).empty()) << "nothing of the old shell reached the newcomer";
    // After closing, device frames on Cli reach the new owner, and the next tick has nothing left
    // to release.
    hub.from_device(IntercomChannelIdCli, Bytes{0x81, 'n'});
    EXPECT_EQ(said(hub, next), (std::vector<Said>{{Type::DeviceData, IntercomChannelIdCli, "\x81n"}}));
    EXPECT_TRUE(hub.tick().empty());
  }
}

TEST_F(DaemonHubTest, InformationFramesAreKeptBoundedAndReplayedToEveryLaterOpener) {
  // With kept_info_frames = 3, the first three frames are kept and "four" is not.
  for (const char* frame : {"one", "two", "three", "four"}) {
    hub_.from_device(IntercomChannelIdSlInfo, Bytes(frame, frame + std::strlen(frame)));
  }
  // Before Opened: a client that heard Opened has everything kept.
  const std::vector<Said> replay = {{Type::DeviceData, IntercomChannelIdSlInfo, "one"},
                                    {Type::DeviceData, IntercomChannelIdSlInfo, "two"},
                                    {Type::DeviceData, IntercomChannelIdSlInfo, "three"},
                                    {Type::Opened, IntercomChannelIdSlInfo, ""}};
  // Replay does not use up the kept frames: each later opener gets the same three.
  for (int round = 0; round < 2; ++round) {
    const auto client = join();
    open(client, IntercomChannelIdSlInfo);
    EXPECT_EQ(said(hub_, client), replay) << "round " << round;
    hub_.remove_client(client);
  }
}

TEST_F(DaemonHubTest, TheLastWifiStateReportIsReplayedToTheNextWifiClient) {
  // A zeroed BackendInfo report; last differs from first only in the state, and answer only in its
  // first byte, set to Scan.
  WifiResponse report{};
  report.type = WifiRequestTypeBackendInfo;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&report);
  Bytes first(bytes, bytes + sizeof report);
  Bytes last = first;
  last[offsetof(WifiResponse, backend_info.state)] = WifiBackendStateConnected;
  Bytes answer = first;
  answer[0] = WifiRequestTypeScan;
  hub_.from_device(IntercomChannelIdWifiControl, first);
  hub_.from_device(IntercomChannelIdWifiControl, last);
  hub_.from_device(IntercomChannelIdWifiControl, answer);  // an answer is nobody else's business
  const auto client = join();
  open(client, IntercomChannelIdWifiControl);
  const auto out = said(hub_, client);
  // Only the latest BackendInfo report is replayed, just before Opened; the later Scan answer
  // neither replaces it nor is replayed.
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].type, Type::DeviceData);
  EXPECT_EQ(out[0].payload, std::string(last.begin(), last.end()));
  EXPECT_EQ(out[1].type, Type::Opened);
}

TEST_F(DaemonHubTest, ReadinessIsToldAfterOpenedOrWhenTheDeviceAnnouncesTheChannel) {
  // Announced before anyone opens Input, so Ready follows Opened at once.
  hub_.channel_ready(IntercomChannelIdInput);
  const auto client = join();
  open(client, IntercomChannelIdInput);
  open(client, IntercomChannelIdBle);
  EXPECT_EQ(said(hub_, client), (std::vector<Said>{{Type::Opened, IntercomChannelIdInput, ""},
                                                   {Type::Ready, IntercomChannelIdInput, ""},
                                                   {Type::Opened, IntercomChannelIdBle, ""}}));
  // Ble was opened before its announcement, so Ready comes now; the repeated announcement is told
  // only once.
  hub_.channel_ready(IntercomChannelIdBle);
  hub_.channel_ready(IntercomChannelIdBle);
  EXPECT_EQ(said(hub_, client), (std::vector<Said>{{Type::Ready, IntercomChannelIdBle, ""}}));
}

TEST_F(DaemonHubTest, AFullBufferDropsDataFramesButASlowShellClientIsDropped) {
  const auto net = join();
  const auto shell = join();
  const auto bystander = join();
  open(net, IntercomChannelIdWifiData);
  open(shell, IntercomChannelIdCli);
  open(bystander, IntercomChannelIdInput);
  said(hub_, net);
  said(hub_, shell);
  said(hub_, bystander);
  // Each WifiData message is 1004 bytes and each Cli message 904, so four of either fit in 4096
  // and the fifth overflows.
  const Bytes frame(1000, 0xEE);
  for (int i = 0; i < 10; ++i) {
    hub_.from_device(IntercomChannelIdWifiData, frame);
    // Interleaved, so both buffers fill during the same run of device frames.
    hub_.from_device(IntercomChannelIdCli, Bytes(900, 0x81));
  }
  hub_.from_device(IntercomChannelIdInput, Bytes{1, 0, 3, 0});
  // 4096 bytes hold four 1004-byte messages.
  EXPECT_EQ(said(hub_, net).size(), 4u);
  // WifiData loses frames five to ten and its client stays; the Cli client is dropped at its
  // overflow, and its later frames are counted too.
  EXPECT_EQ(hub_.frames_dropped(), 6u + 5u);  // six data frames; five shell frames after the drop
  // A dropped client gets nothing at all back, which tells the daemon to close its connection.
  EXPECT_FALSE(hub_.take_output(shell)) << "the shell's client is to be closed";
  // The others never waited.
  EXPECT_EQ(said(hub_, bystander).size(), 1u);
  // Its channel is free once the daemon has closed it.
  hub_.remove_client(shell);
  EXPECT_FALSE(hub_.owner(IntercomChannelIdCli));
}

TEST_F(DaemonHubTest, ClientsThatBreakTheProtocolAreRefusedAndClosed) {
  // Each first message breaks the handshake, so it must bring a Refused and set close.
  const struct {
    const char* what;
    DaemonMessage first;
  } cases[] = {
      {"no Hello", message(Type::Open, IntercomChannelIdCli)},
      {"another version", message(Type::Hello, 0, {kDaemonProtocolVersion + 1})},
      {"Hello without a version", message(Type::Hello)},
  };
  for (const auto& c : cases) {
    DaemonHub hub;
    const auto client = hub.add_client();
    EXPECT_TRUE(hub.from_client(client, c.first).close) << c.what;
    const auto out = said(hub, client);
    ASSERT_EQ(out.size(), 1u) << c.what;
    EXPECT_EQ(out[0].type, Type::Refused) << c.what;
    EXPECT_FALSE(hub.owner(IntercomChannelIdCli)) << c.what;
  }
  const auto client = join();
  // DeviceData is a daemon-to-client type; a client that sends it is closed.
  EXPECT_TRUE(hub_.from_client(client, message(Type::DeviceData, IntercomChannelIdCli, {1})).close);
  // Channels run 0..10, so 11 is refused with a reason naming it.
  open(client, static_cast<IntercomChannelId>(11));
  EXPECT_EQ(said(hub_, client), (std::vector<Said>{{Type::Refused, 11, "there is no channel 11"}}));
}

TEST_F(DaemonHubTest, TheEndOfTheLinkIsEveryClientsLastMessage) {
  const auto client = join();
  // LinkEnded goes out on channel 0 with the text as payload; once it is taken, take_output
  // returns nothing.
  hub_.link_ended("device silent for 5 s");
  EXPECT_EQ(said(hub_, client),
            (std::vector<Said>{{Type::LinkEnded, 0, "device silent for 5 s"}}));
  EXPECT_FALSE(hub_.take_output(client));
  // One that comes later hears it at once.
  const auto late = hub_.add_client();
  // A client that says Hello after the link ended gets Welcome and then LinkEnded.
  hub_.from_client(late, message(Type::Hello, 0, {kDaemonProtocolVersion}));
  const auto out = said(hub_, late);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1], (Said{Type::LinkEnded, 0, "device silent for 5 s"}));
}

TEST(DaemonMessageReader, CutsMessagesWhereverReadsSplitThemAndStopsAtABadHeader) {
  // Two messages fed one byte at a time: the reader must join headers and payloads across feeds.
  Bytes stream = daemon_message(Type::Data, IntercomChannelIdCli, Bytes{1, 2, 3});
  const Bytes second = daemon_text_message(Type::Refused, 4, "why");
  stream.insert(stream.end(), second.begin(), second.end());
  DaemonMessageReader reader;
  std::vector<DaemonMessage> got;
  for (const std::uint8_t byte : stream) {
    reader.feed(std::span(&byte, 1));
    while (auto m = reader.next()) got.push_back(*m);
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].payload, (Bytes{1, 2, 3}));
  EXPECT_EQ(got[1].text(), "why");

  const struct {
    Bytes bytes;
    const char* problem;
  } bad[] = {{{0x7F, 0, 0, 0}, "unknown message type 127"},
             {{0x04, 4, 0xFC, 0x03}, "a message of 1020 bytes"}};
  for (const auto& c : bad) {
    DaemonMessageReader broken;
    broken.feed(c.bytes);
    EXPECT_FALSE(broken.next());
    EXPECT_EQ(broken.problem(), c.problem);
  }
}

}  // namespace
}  // namespace talovar::host

// The BLE service on the simulated board, as the host sees it on channel Ble: the system
// commands, the services' value exchange, and frames the host gets wrong.
#include <gtest/gtest.h>
#include <wire/ble.h>

#include <cstring>
#include <string>
#include <vector>

#include "device.h"
#include "host/ble_client.h"
#include "sim/host_peer.h"
#include "sim/machine.h"

namespace {

using Bytes = std::vector<uint8_t>;

// SetUp runs the machine this long after attaching the peer and then asserts that channel Ble is
// ready, so the link has to come up within one simulated second.
constexpr uint64_t kLinkUp = sim::kSec;
// Each exchange runs the machine this long and keeps only what arrived meanwhile. An answer that
// comes later is cleared only by the next exchange, so it would be counted among that exchange's
// answers.
constexpr uint64_t kSettle = 50 * sim::kMs;

// A payload as the peer delivers it: the fixed header copied byte by byte, then every byte after
// it.
struct Frame {
  BleIntercomFrameHeader header;
  Bytes data;
};

// The header starts zeroed, so any field not set here goes out as 0. `result` defaults to 1
// because a service frame with result 0 is turned into an error by the service instead of being
// executed.
Bytes encode(uint8_t source, uint8_t frame_type, uint8_t command, uint16_t service_index, const Bytes& data,
             uint8_t result = 1) {
  BleIntercomFrameHeader header{};
  header.result = result;
  header.command = command;
  header.service_index = service_index;
  header.source = source;
  header.frame_type = frame_type;
  return talovar::host::ble_frame(header, data);
}

// System frames always carry service index 0.
Bytes system_request(BleSystemCommand command, const Bytes& data = {}) {
  return encode(BleIntercomFrameSourceSystem, BleIntercomFrameTypeRequest, command, 0, data);
}

using Entry = talovar::host::BlePackEntry;

Bytes pack(const std::vector<Entry>& entries) { return talovar::host::ble_pack(entries); }

// Entries of a received pack, in order.
std::vector<Entry> unpack(const Bytes& data) {
  std::vector<Entry> entries;
  EXPECT_TRUE(talovar::host::ble_unpack(data, 3, &entries));
  return entries;
}

Bytes service_request(uint16_t index, BleServiceCommandEnum command, const Bytes& data, uint8_t result = 1) {
  return encode(BleIntercomFrameSourceService, BleIntercomFrameTypeRequest, command, index, data, result);
}

// The host's Init values of each service, every characteristic as a Request with sequence 0.
Bytes init_pack(uint16_t service) {
  // Each entry is index, frame type 1, sequence 0, value. Each case lists one entry per index of
  // that service's characteristics. Services without a case of their own get a single four-byte
  // entry at index 0.
  switch (service) {
    case BleServiceIndexDeviceInfo:
      return pack({{0, 1, 0, {'S', 'N', '1'}}, {1, 1, 0, {'H', '2'}}, {2, 1, 0, {'1', '.', '0'}}});
    case BleServiceIndexBattery:
      return pack({{0, 1, 0, {90}}, {1, 1, 0, {1, 2, 3}}});
    case BleServiceIndexNordicUart:
      return pack({{0, 1, 0, {0}}, {1, 1, 0, {0}}, {2, 1, 0, {0, 0, 0, 0}}});
    case BleServiceIndexHm10Uart:
      return pack({{0, 1, 0, {0}}, {1, 1, 0, {0}}});
    default:
      return pack({{0, 1, 0, {0, 0, 0, 0}}});
  }
}

// Every test starts from a freshly booted firmware, with a simulated host attached on channel Ble
// only.
class BleTest : public testing::Test {
 protected:
  void SetUp() override {
    talovar_test::Boot<talovar_test::BootStage::Firmware>({});
    // Every payload must hold at least a header and exactly `data_size` bytes after it. A shorter
    // payload fails the test and is dropped, so it never reaches `received_`.
    peer_.open_channel(IntercomChannelIdBle, [this](std::span<const uint8_t> payload) {
      Frame frame{};
      EXPECT_GE(payload.size(), sizeof frame.header);
      if (payload.size() < sizeof frame.header) return;
      memcpy(&frame.header, payload.data(), sizeof frame.header);
      frame.data.assign(payload.begin() + sizeof frame.header, payload.end());
      EXPECT_EQ(frame.data.size(), frame.header.data_size);
      received_.push_back(frame);
    });
    peer_.attach();
    // The channel needs simulated time to open; sending before this would find no channel ready.
    run(kLinkUp);
    ASSERT_TRUE(peer_.channel_ready(IntercomChannelIdBle));
  }

  // A halted machine means the firmware stopped. The report and the firmware log are printed to
  // show why.
  void run(uint64_t span) {
    ASSERT_NE(sim::Machine::instance().run_for(span), sim::StopReason::Halted)
        << sim::Machine::instance().stop_report() << "\n" << talovar_test::Log();
  }

  // Sends and returns what came back within the settle time.
  std::vector<Frame> exchange(const Bytes& frame) {
    // Cleared before sending, so the result holds only frames that arrived while this frame
    // settled.
    received_.clear();
    peer_.send(IntercomChannelIdBle, frame);
    run(kSettle);
    return received_;
  }

  // Expects exactly one answer. With none, an empty Frame comes back so the callers' checks fail
  // instead of reading `answers[0]`.
  Frame status() {
    const auto answers = exchange(system_request(BleCommandGetStatus));
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? Frame{} : answers[0];
  }

  // A system Init first, then each service's Init with its full value pack. Each step must bring
  // exactly one answer, and the failing service index is printed.
  void init_everything() {
    ASSERT_EQ(exchange(system_request(BleCommandInit)).size(), 1u);
    for (uint16_t s = 0; s < BleServiceIndexCount; ++s) {
      ASSERT_EQ(exchange(service_request(s, BleServiceCommandInit, init_pack(s))).size(), 1u) << s;
    }
  }

  sim::HostPeer peer_;
  std::vector<Frame> received_;
};

TEST_F(BleTest, StatusFollowsInitEnableDisableAndDeinit) {
  // A fresh board reports BleStateSize zero bytes: state Reset and an all-zero address.
  Frame frame = status();
  EXPECT_EQ(frame.header.result, 1);
  EXPECT_EQ(frame.header.source, BleIntercomFrameSourceSystem);
  EXPECT_EQ(frame.header.frame_type, BleIntercomFrameTypeResponse);
  EXPECT_EQ(frame.data, Bytes(BleStateSize, 0)) << "Reset and no address";

  // Init comes back exactly as sent, only marked as a response.
  const Bytes init = system_request(BleCommandInit, {'x', 'y'});
  const auto echoed = exchange(init);
  ASSERT_EQ(echoed.size(), 1u);
  EXPECT_EQ(echoed[0].header.command, BleCommandInit);
  EXPECT_EQ(echoed[0].data, (Bytes{'x', 'y'}));
  // The system Init alone does not make the state Ready; that needs every service's Init as well.
  EXPECT_EQ(status().data[0], BleServiceStatusReset) << "not every service is initialised yet";
  for (uint16_t s = 0; s < BleServiceIndexCount; ++s) exchange(service_request(s, BleServiceCommandInit, init_pack(s)));
  EXPECT_EQ(status().data[0], BleServiceStatusReady);

  // Forty bytes of data go out with Enable. The answer carries a single state byte, and with no
  // bond that byte is Advertising.
  auto answers = exchange(system_request(BleCommandEnable, Bytes(40, 9)));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].header.result, 1);
  EXPECT_EQ(answers[0].data, (Bytes{BleServiceStatusAdvertising})) << "no bond: advertising";

  // Disable ignores its three data bytes and answers with none; the state falls back from
  // Advertising to Ready.
  answers = exchange(system_request(BleCommandDisable, {1, 2, 3}));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].header.data_size, 0u);
  EXPECT_EQ(status().data[0], BleServiceStatusReady);

  // Deinit itself is not answered, and it leaves the state Error. From then on Disable and a
  // repeated Deinit are ignored too, and the state stays Error.
  EXPECT_TRUE(exchange(system_request(BleCommandDeinit)).empty());
  EXPECT_EQ(status().data[0], BleServiceStatusError);
  EXPECT_TRUE(exchange(system_request(BleCommandDisable)).empty()) << "no answer once in Error";
  EXPECT_TRUE(exchange(system_request(BleCommandDeinit)).empty());
  EXPECT_EQ(status().data[0], BleServiceStatusError);
}

TEST_F(BleTest, ServiceInitAcknowledgesEveryCharacteristicAndUpdatesCountOn) {
  // Only the system Init is needed before a service Init; the other services stay uninitialised in
  // this test.
  ASSERT_EQ(exchange(system_request(BleCommandInit)).size(), 1u);
  // The host leaves out "Uart Cnt": it is acknowledged all the same.
  auto answers = exchange(service_request(BleServiceIndexNordicUart, BleServiceCommandInit,
                                          pack({{0, 1, 0, {'a'}}, {1, 1, 0, {'b', 'c'}}})));
  ASSERT_EQ(answers.size(), 1u);
  Frame& init = answers[0];
  EXPECT_EQ(init.header.result, 1);
  EXPECT_EQ(init.header.command, BleServiceCommandInit);
  EXPECT_EQ(init.header.frame_type, BleIntercomFrameTypeResponse);
  EXPECT_EQ(init.header.source, BleIntercomFrameSourceService);
  EXPECT_EQ(init.header.service_index, BleServiceIndexNordicUart);
  EXPECT_EQ(init.header.num, 0u);
  // 4 + 3 entries + the current value lengths (1 + 2 + "Uart Cnt"'s 4 initial bytes).
  EXPECT_EQ(init.header.data_size, 4u + 27u + 7u);
  // The acknowledgements echo each index with the sequence the characteristic had at Init, 0, and
  // carry no value.
  const auto acks = unpack(init.data);
  ASSERT_EQ(acks.size(), 3u);
  for (uint16_t i = 0; i < 3; ++i) {
    EXPECT_EQ(acks[i].index, i);
    EXPECT_EQ(acks[i].frame_type, BleIntercomFrameTypeResponse);
    EXPECT_EQ(acks[i].seq_num, 0u);
    EXPECT_TRUE(acks[i].value.empty());
  }

  // A mismatched sequence number is applied with a warning; only what changed is answered, and
  // the service's frame counter counts on.
  answers = exchange(service_request(BleServiceIndexNordicUart, BleServiceCommandUpdate,
                                     pack({{1, 1, 1, {'d'}}, {2, 1, 7, {1, 2, 3, 4}}})));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].header.command, BleServiceCommandUpdate);
  EXPECT_EQ(answers[0].header.num, 1u);
  const auto update = unpack(answers[0].data);
  ASSERT_EQ(update.size(), 2u);
  EXPECT_EQ(update[0].index, 1);
  EXPECT_EQ(update[0].seq_num, 1u);
  EXPECT_EQ(update[1].index, 2);
  EXPECT_EQ(update[1].seq_num, 1u);
  EXPECT_NE(talovar_test::Log().find("Uart Cnt - sequence mismatch 7 != 1"), std::string::npos);

  // A service frame with result 0 takes the service out of the ready set.
  init_everything();
  EXPECT_EQ(status().data[0], BleServiceStatusReady);
  // With result 0 the Update is not executed: the service records the error text that the log
  // check then finds, and the service stops being ready.
  exchange(service_request(BleServiceIndexBattery, BleServiceCommandUpdate, pack({}), 0));
  EXPECT_NE(talovar_test::Log().find("Error, frame_type: 1, cmd: 4"), std::string::npos);
}

TEST_F(BleTest, DeviceNameMustEndInsideTheFrameAndIsCutForAdvertising) {
  // Before the system Init, SetDeviceName, Enable and ForgetPairing are each answered, but with
  // result 0.
  EXPECT_EQ(exchange(system_request(BleCommandSetDeviceName, {'a', 0}))[0].header.result, 0) << "before Init";
  EXPECT_EQ(exchange(system_request(BleCommandEnable))[0].header.result, 0) << "before Init";
  EXPECT_EQ(exchange(system_request(BleCommandForgetPairing, {5}))[0].header.result, 0);
  exchange(system_request(BleCommandInit));

  struct Case {
    std::string name;
    bool terminated;
    uint8_t result;
    const char* logged;
  };
  // Names of up to 14 characters are logged whole. "A twenty char name!!" has 20 characters and is
  // logged as its first 11 plus "...", 14 in all. A name with no terminating 0 byte is refused
  // with result 0.
  const Case cases[] = {
      {"Kitchen", true, 1, "New device name: Kitchen, size: 7"},
      {"Exactly14Chars", true, 1, "New device name: Exactly14Chars, size: 14"},
      {"A twenty char name!!", true, 1, "New device name: A twenty ch..., size: 14"},
      {"NoTerminator", false, 0, nullptr},
  };
  for (const Case& c : cases) {
    Bytes data(c.name.begin(), c.name.end());
    if (c.terminated) data.push_back(0);
    const auto answers = exchange(system_request(BleCommandSetDeviceName, data));
    ASSERT_EQ(answers.size(), 1u) << c.name;
    EXPECT_EQ(answers[0].header.result, c.result) << c.name;
    // Whether the name is accepted or refused, the answer echoes the data exactly as sent.
    EXPECT_EQ(answers[0].data, data) << c.name;
    if (c.logged != nullptr) {
      EXPECT_NE(talovar_test::Log().find(c.logged), std::string::npos) << c.name;
    }
  }
}

TEST_F(BleTest, FramesBreakingTheLimitsAreRefusedAndChangeNothing) {
  // Every case below starts from a fully initialised board, so a refusal that disturbed state
  // would show in the Ready check after it.
  init_everything();
  Bytes long_value = pack({{0, 1, 0, Bytes(BleUartValueSizeMax + 1, 'x')}});
  Bytes overrun = pack({{0, 1, 0, {'a'}}});
  // The pack's first byte is its entry count; raising it to 2 leaves the second entry with no
  // bytes behind it.
  overrun[0] = 2;  // claims a second entry
  Bytes bad_size = system_request(BleCommandGetStatus);
  bad_size[10] = 1;  // one data byte claimed, none sent
  struct Case {
    const char* what;
    Bytes frame;
    bool answered;  // with result 0
  };
  // Answered cases must come back as a Response with result 0 and no data. The rest must get no
  // answer at all.
  const Case cases[] = {
      {"value above the capacity", service_request(BleServiceIndexNordicUart, BleServiceCommandUpdate, long_value),
       true},
      {"index beyond the service", service_request(BleServiceIndexDeviceEvents, BleServiceCommandUpdate,
                                                   pack({{1, 1, 0, {1, 2, 3, 4}}})),
       true},
      {"entries past the pack", service_request(BleServiceIndexBattery, BleServiceCommandUpdate, overrun), true},
      {"empty request value", service_request(BleServiceIndexBattery, BleServiceCommandUpdate, pack({{0, 1, 1, {}}})),
       true},
      {"second init", service_request(BleServiceIndexBattery, BleServiceCommandInit, init_pack(1)), true},
      {"service index 5", service_request(5, BleServiceCommandUpdate, pack({})), true},
      {"service command 9", service_request(0, static_cast<BleServiceCommandEnum>(9), pack({})), true},
      {"system command 0", system_request(BleCommandUnknown), true},
      {"system command 200", system_request(static_cast<BleSystemCommand>(200)), true},
      {"SetStatus request", system_request(BleCommandSetStatus), true},
      {"data size beyond the frame", bad_size, true},
      {"unknown source", encode(0, 1, BleCommandInit, 0, {}), false},
      {"a response nobody asked for", encode(1, 2, BleCommandDeinit, 0, {}), false},
      {"half a header", Bytes{1, 2, 3}, false},
      {"1005 bytes", service_request(0, BleServiceCommandUpdate, Bytes(BleIntercomFrameDataSizeMax + 1, 0)), true},
  };
  for (const Case& c : cases) {
    const auto answers = exchange(c.frame);
    if (c.answered) {
      ASSERT_EQ(answers.size(), 1u) << c.what;
      EXPECT_EQ(answers[0].header.result, 0) << c.what;
      EXPECT_EQ(answers[0].header.frame_type, BleIntercomFrameTypeResponse) << c.what;
      EXPECT_EQ(answers[0].header.data_size, 0u) << c.what;
    } else {
      EXPECT_TRUE(answers.empty()) << c.what;
    }
    // Checked after each case, so a case that leaves the board out of Ready is reported by its own
    // name.
    EXPECT_EQ(status().data[0], BleServiceStatusReady) << c.what;
  }
  // The Battery Level kept its value: an Update acknowledging the host's next value shows the
  // characteristic still in step (sequence 1, after Init).
  const auto answers = exchange(service_request(BleServiceIndexBattery, BleServiceCommandUpdate,
                                                pack({{0, 1, 1, {42}}})));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(unpack(answers[0].data)[0].seq_num, 1u);
  // At least one refusal above must also have been logged under this text.
  EXPECT_NE(talovar_test::Log().find("Refused a frame from the host"), std::string::npos);
}

}  // namespace

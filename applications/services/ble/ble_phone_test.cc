// The BLE service with a phone: the host's library on channel Ble declares the services as
// `talovar-host ble serve` does, the simulated phone (the network processor model's central)
// connects, pairs, writes and subscribes.
#include <gtest/gtest.h>
#include <wire/ble.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "device.h"
#include "host/ble_client.h"
#include "sim/host_peer.h"
#include "sim/machine.h"
#include "sim/nwp.h"
#include "sim/nwp_control.h"
#include "sim/nwp_world.h"

namespace {

using json = nlohmann::json;
using talovar::host::BleClient;
using talovar::host::BleSystemAnswer;
using Bytes = std::vector<uint8_t>;

constexpr const char* kUartRx = "6E400002-B5A3-F393-E0A9-E50E24DCCA9E";
constexpr const char* kUartTx = "6E400003-B5A3-F393-E0A9-E50E24DCCA9E";

std::string hex(const Bytes& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

class BlePhoneTest : public testing::Test {
 protected:
  void SetUp() override {
    sim::nwp::World world = sim::nwp::default_world();
    world.phone.mtu = 100;  // chunks of 97 bytes
    sim::nwp::configure(world);
    talovar_test::Boot<talovar_test::BootStage::Firmware>({});
    host_.set_system_handler([this](const BleSystemAnswer& a) { system_.push_back(a); });
    host_.set_value_handler([this](uint16_t service, uint16_t index, const Bytes& value) {
      if (service == BleServiceIndexNordicUart && index == BleNordicUartRx) {
        written_.insert(written_.end(), value.begin(), value.end());
      }
    });
    host_.set_service_handler([this](uint16_t, uint8_t command, bool result) {
      if (command == BleServiceCommandUpdate && result) ++acknowledged_;
    });
    peer_.open_channel(IntercomChannelIdBle, [this](std::span<const uint8_t> m) { host_.receive(m); });
    peer_.attach();
    run(sim::kSec);
    ASSERT_TRUE(peer_.channel_ready(IntercomChannelIdBle));
    ASSERT_TRUE(host_.system(BleCommandInit));
    run(100 * sim::kMs);
    const std::vector<Bytes> values[BleServiceIndexCount] = {
        {{'S', 'N'}, {'1'}, {'2'}}, {{80}, {0, 0, 0}}, {{0}, {0}, {0, 0, 0, 0}}, {{0}, {0}}, {{0, 0, 0, 0}}};
    for (uint16_t s = 0; s < BleServiceIndexCount; ++s) {
      ASSERT_TRUE(host_.init_service(s, values[s]));
      run(100 * sim::kMs);
    }
    ASSERT_TRUE(host_.system(BleCommandEnable));
    run(100 * sim::kMs);
    ASSERT_FALSE(system_.empty());
    EXPECT_EQ(system_.back().data, Bytes{BleServiceStatusAdvertising}) << talovar_test::Log();
  }

  void TearDown() override { EXPECT_EQ(host_.malformed(), 0u) << host_.last_problem(); }

  void run(uint64_t span) {
    ASSERT_NE(sim::Machine::instance().run_for(span), sim::StopReason::Halted)
        << sim::Machine::instance().stop_report() << "\n" << talovar_test::Log();
  }

  json phone(json command) {
    command["cmd"] = "phone";
    return sim::nwp::phone_command(command);
  }

  // Runs a phone action to its end (at most 20 s of virtual time); returns the phone's state.
  json phone_done(const std::string& action, json more = json::object(), bool error_expected = false) {
    more["action"] = action;
    phone(more);
    json state;
    for (int i = 0; i < 200; ++i) {
      run(100 * sim::kMs);
      state = phone({{"action", "state"}});
      if (!state.value("busy", false) && !state.value("pairing", false) && !state.value("connecting", false)) break;
    }
    EXPECT_FALSE(state.value("busy", true)) << action << " did not finish";
    if (!error_expected) {
      EXPECT_FALSE(state.contains("error") && !state["error"].is_null() && state["error"] != "")
          << action << ": " << state.dump();
    }
    return state;
  }

  // The last status the device reported on its own (SetStatus).
  std::optional<BleSystemAnswer> last_report() const {
    for (auto it = system_.rbegin(); it != system_.rend(); ++it) {
      if (it->header.command == BleCommandSetStatus) return *it;
    }
    return std::nullopt;
  }

  sim::HostPeer peer_;
  BleClient host_{[this](std::span<const uint8_t> m) {
    peer_.send(IntercomChannelIdBle, Bytes(m.begin(), m.end()));
    return true;
  }};
  std::vector<BleSystemAnswer> system_;
  Bytes written_;
  int acknowledged_ = 0;
};

TEST_F(BlePhoneTest, BondedPhoneAndHostExchangeValuesBothWays) {
  json state = phone_done("connect");
  EXPECT_TRUE(state["connected"].get<bool>()) << state.dump();
  EXPECT_EQ(state["mtu"], 100);
  EXPECT_FALSE(last_report()) << "an unbonded connection is not reported";
  state = phone_done("pair");
  EXPECT_TRUE(state["bonded"].get<bool>()) << state.dump() << talovar_test::Log();
  auto report = last_report();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->status, BleServiceStatusConnected);
  EXPECT_EQ(report->address.size(), 17u);

  // Two writes in a row: each reaches the host, the second only after the first was
  // acknowledged.
  phone_done("write", {{"uuid", kUartRx}, {"hex", hex({'h', 'i', '\r'})}});
  phone_done("write", {{"uuid", kUartRx}, {"hex", hex({'o', 'k'})}});
  EXPECT_EQ(written_, (Bytes{'h', 'i', '\r', 'o', 'k'}));

  // A 200-byte value goes out as indications of at most MTU - 3 = 97 bytes, each confirmed.
  phone_done("subscribe", {{"uuid", kUartTx}});
  Bytes value(200);
  for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<uint8_t>('a' + i % 26);
  ASSERT_TRUE(host_.update(BleServiceIndexNordicUart, BleNordicUartTx, value));
  run(3 * sim::kSec);
  EXPECT_EQ(acknowledged_, 1);
  EXPECT_EQ(phone({{"action", "received"}, {"uuid", kUartTx}})["hex"], hex(value));
  const std::string log = talovar_test::Log();
  EXPECT_NE(log.find("INDICATE: "), std::string::npos) << log;
  EXPECT_EQ(log.find("Indicate timeout expired"), std::string::npos) << log;
  EXPECT_NE(log.find("Max payload size: 97"), std::string::npos) << log;
}

TEST_F(BlePhoneTest, ForgetDeletesTheBondAndThePhoneMustPairAgain) {
  phone_done("connect");
  phone_done("pair");
  ASSERT_TRUE(last_report());
  EXPECT_NE(talovar_test::Log().find("Security data saved"), std::string::npos);
  system_.clear();
  ASSERT_TRUE(host_.system(BleCommandForgetPairing));
  run(500 * sim::kMs);
  ASSERT_FALSE(system_.empty());
  bool forgotten = false;
  for (const auto& a : system_) {
    if (a.header.command == BleCommandForgetPairing) forgotten = a.header.result == 1;
  }
  EXPECT_TRUE(forgotten) << talovar_test::Log();
  EXPECT_NE(talovar_test::Log().find("Security data removed"), std::string::npos);
  phone_done("disconnect");
  run(500 * sim::kMs);
  // The phone still holds its keys: the device answers its encryption with a negative reply,
  // and the phone has to pair again.
  phone_done("connect", json::object(), true);
  run(2 * sim::kSec);  // the phone starts encryption with its key once connected
  json state = phone({{"action", "state"}});
  EXPECT_FALSE(state["bonded"].get<bool>()) << state.dump();
  EXPECT_EQ(state.value("error", ""), "the device rejected encryption: pair again") << state.dump();
  EXPECT_NE(talovar_test::Log().find("Not paired device"), std::string::npos);
}

}  // namespace

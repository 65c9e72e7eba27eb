// The host library's Wi-Fi client against the whole firmware on the simulated board, in virtual
// time: the in-process peer on USART0 carries its requests, the network processor's model and
// its default world of three access points answer.
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "firmware_fixture.h"
#include "host/wifi_client.h"
#include "sim/host_peer.h"
#include "sim/machine.h"
#include "sim/nwp.h"

namespace {

using talovar::host::WifiAnswer;
using talovar::host::WifiClient;
using talovar::host::WifiLinkState;
using talovar::host::WifiNetwork;

// Advances the simulated machine by `span` of virtual time, and fails if it halted, printing the
// stop report and the log. The ASSERT returns only from this helper; the caller goes on.
void run(uint64_t span) {
  const sim::StopReason reason = sim::Machine::instance().run_for(span);
  ASSERT_NE(reason, sim::StopReason::Halted)
      << sim::Machine::instance().stop_report() << "\n" << talovar_test::Log();
}

class WifiClientSystemTest : public testing::Test {
 protected:
  // Order matters: the world is configured before boot, so the network processor's model answers
  // from the default world. Handlers and the channel are set up before the peer attaches. Then 3 s
  // of virtual time let the firmware boot and ready the channel.
  void SetUp() override {
    sim::nwp::configure(sim::nwp::default_world());
    talovar_test::Boot<talovar_test::BootStage::Firmware>({});
    client_.set_answer_handler([this](const WifiAnswer& answer) { answers_.push_back(answer); });
    client_.set_state_handler([this](const WifiLinkState& state) { states_.push_back(state); });
    // Every message on the Wi-Fi control channel goes to the client, which passes decoded answers
    // and link states to the handlers above.
    peer_.open_channel(IntercomChannelIdWifiControl,
                       [this](std::span<const uint8_t> message) { client_.receive(message); });
    peer_.attach();
    run(3 * sim::kSec);
    ASSERT_TRUE(peer_.channel_ready(IntercomChannelIdWifiControl)) << peer_.status().describe();
  }

  // After every test, no message the client received may have been malformed.
  void TearDown() override { EXPECT_EQ(client_.malformed(), 0u) << client_.last_problem(); }

  // Runs until the answer of `type` came; that answer, or nothing after `span` of virtual time.
  std::optional<WifiAnswer> answer(WifiRequestType type, uint64_t span = 20 * sim::kSec) {
    // Polls in 10 ms steps, looking at the collected answers before each run, so an answer already
    // there returns at once. The first answer of the type wins; with the default 20 s that is at
    // most 2000 steps.
    for (uint64_t waited = 0; waited < span; waited += 10 * sim::kMs) {
      for (const WifiAnswer& a : answers_) {
        if (a.type == type) return a;
      }
      run(10 * sim::kMs);
    }
    return std::nullopt;
  }

  // Declared before `client_`, so the peer exists when the client is built around it.
  sim::HostPeer peer_;
  std::vector<WifiAnswer> answers_;
  std::vector<WifiLinkState> states_;
  // The client's way out: each message is copied into a vector for the peer's Wi-Fi control
  // channel, and the send is always reported as done.
  WifiClient client_{[this](std::span<const uint8_t> message) {
    peer_.send(IntercomChannelIdWifiControl, std::vector<uint8_t>(message.begin(), message.end()));
    return true;
  }};
};

TEST_F(WifiClientSystemTest, ScanListsTheDefaultWorldStrongestFirst) {
  ASSERT_TRUE(client_.scan());
  const auto scan = answer(WifiRequestTypeScan);
  ASSERT_TRUE(scan) << talovar_test::Log();
  EXPECT_EQ(scan->status, WifiStatusOk);
  // Strongest first: -48, then -61, then -74 dBm.
  EXPECT_EQ(scan->networks, (std::vector<WifiNetwork>{{"Workshop", WifiSecurityModeWpa2, -48},
                                                       {"Talovar Guest", WifiSecurityModeOpen, -61},
                                                       {"Attic", WifiSecurityModeWpa3, -74}}));
}

TEST_F(WifiClientSystemTest, MacIsTheWorldsClientAddress) {
  ASSERT_TRUE(client_.request_mac());
  const auto init = answer(WifiRequestTypeInit);
  ASSERT_TRUE(init);
  EXPECT_EQ(talovar::host::mac_text(init->mac), "02:17:00:00:00:01");
}

TEST_F(WifiClientSystemTest, ConnectJoinsAndReportsTheLinkThenDisconnectLeaves) {
  ASSERT_TRUE(client_.connect("Workshop", "correct horse", WifiSecurityModeWpa2));
  // Joining is given up to 400 s of virtual time. The extra 500 ms afterwards lets the link-state
  // report arrive.
  const auto joined = answer(WifiRequestTypeConnect, 400 * sim::kSec);
  ASSERT_TRUE(joined) << talovar_test::Log();
  EXPECT_EQ(joined->status, WifiStatusOk);
  run(500 * sim::kMs);
  ASSERT_TRUE(client_.state_reported());
  const WifiLinkState state = client_.state();
  EXPECT_EQ(state.state, WifiBackendStateConnected);
  EXPECT_EQ(talovar::host::mac_text(state.bssid), "a0:b1:c2:00:00:01");
  EXPECT_EQ(state.channel, 6);
  EXPECT_EQ(state.rssi_dbm, -48);
  EXPECT_EQ(sim::nwp::link_state(), "associated");

  // Cleared so the wait below sees only answers that come after the disconnect request.
  answers_.clear();
  ASSERT_TRUE(client_.disconnect());
  const auto left = answer(WifiRequestTypeDisconnect);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->status, WifiStatusOk);
  run(500 * sim::kMs);
  EXPECT_EQ(client_.state().state, WifiBackendStateDisconnected);
  EXPECT_EQ(sim::nwp::link_state(), "idle");
}

TEST_F(WifiClientSystemTest, AWrongPassphraseIsAnsweredAsAnAuthenticationFailure) {
  ASSERT_TRUE(client_.connect("Workshop", "wrong horse", WifiSecurityModeWpa2));
  const auto refused = answer(WifiRequestTypeConnect, 400 * sim::kSec);
  ASSERT_TRUE(refused);
  // The join is answered, but with the authentication failure, and the link stays down.
  EXPECT_EQ(refused->status, WifiStatusAuthenticationFailed);
  EXPECT_EQ(client_.state().state, WifiBackendStateDisconnected);
}

}  // namespace

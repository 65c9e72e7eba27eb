// Channel WifiControl end to end: the host's requests, the answers, the state reports and the
// record "wifi", against the network processor's model through the real driver.
#include <string>
#include <vector>

#include "nwp/sl_wifi.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_pubsub.h"
#include "quor/core/quor_record.h"
#include "wifi_test_support.h"

namespace {

using namespace wifi_test;

// Every access point gets the same first five BSSID bytes, so `last` must differ between access
// points in one world or two of them share a BSSID.
sim::nwp::AccessPoint ap(const std::string& ssid, uint8_t last, sim::nwp::Security security,
                         const std::string& passphrase, int rssi = -50, int channel = 6) {
  sim::nwp::AccessPoint ap;
  ap.ssid = ssid;
  ap.bssid = {0xa0, 0xb1, 0xc2, 0x00, 0x01, last};
  ap.channel = channel;
  ap.security = security;
  ap.passphrase = passphrase;
  ap.rssi = rssi;
  return ap;
}

// The start-up hook is a lambda without captures, so its result is kept in a static that both the
// lambda and the test body can reach.
TEST_F(WifiTest, InitAnswersWithTheClientsMacAddress) {
  static bool record_opened = false;
  Start(sim::nwp::default_world(), [] {
    quor_record_open("wifi");
    record_opened = true;
    quor_record_close("wifi");
  });
  EXPECT_TRUE(record_opened) << "the record exists once the driver's start-up has run";
  const WifiResponse response = AskFor(request(WifiRequestTypeInit));
  EXPECT_EQ(response.type, WifiRequestTypeInit);
  EXPECT_EQ(response.status, WifiStatusOk);
  EXPECT_EQ(mac_of(response.hw_address), kDeviceMac);
  // The response is compared byte by byte from offset 10 to its end, so any leftover data in the
  // unused part of the answer fails the test.
  for (size_t i = 10; i < sizeof response; ++i) {
    ASSERT_EQ(reinterpret_cast<const uint8_t*>(&response)[i], 0) << "byte " << i;
  }
}

TEST_F(WifiTest, ScanListsTheAccessPointsInRangeWithTheHostsSecurityModes) {
  Start();
  const WifiResponse response = AskFor(request(WifiRequestTypeScan));
  EXPECT_EQ(response.status, WifiStatusOk);
  ASSERT_EQ(response.scan_results.count, 3);
  // The scan carries RSSI as an unsigned magnitude: Workshop scans as 48, while its link reports
  // later in this file read -48.
  const struct {
    const char* ssid;
    uint8_t security, rssi;
  } expected[] = {{"Workshop", WifiSecurityModeWpa2, 48},
                  {"Talovar Guest", WifiSecurityModeOpen, 61},
                  {"Attic", WifiSecurityModeWpa3, 74}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ssid_of(response.scan_results.data[i]), expected[i].ssid) << i;
    EXPECT_EQ(response.scan_results.data[i].security_mode, expected[i].security) << i;
    EXPECT_EQ(response.scan_results.data[i].rssi, expected[i].rssi) << i;
  }
  // Slot 3 lies past count 3, so it must stay zeroed rather than hold a stale entry.
  EXPECT_EQ(response.scan_results.data[3].ssid[0], 0) << "slots past count stay zero";
}

// An empty world is still a successful scan: status Ok with count 0, not an error.
TEST_F(WifiTest, ScanWithNothingInRangeAnswersOkWithNoResults) {
  sim::nwp::World world = sim::nwp::default_world();
  world.access_points.clear();
  Start(world);
  const WifiResponse response = AskFor(request(WifiRequestTypeScan));
  EXPECT_EQ(response.status, WifiStatusOk);
  EXPECT_EQ(response.scan_results.count, 0);
}

// Thirty networks: the answer carries the first 28 the network processor gives, and the next
// scan starts from an empty store.
TEST_F(WifiTest, ScanWithMoreThan28NetworksReturnsTheFirst28) {
  // RSSI -40 - i makes "Net 0" the strongest at -40 and "Net 29" the weakest at -69; channels
  // cycle 1..13. Every network is Enterprise, so each must decode to WifiSecurityModeUnsupported.
  sim::nwp::World world = sim::nwp::default_world();
  world.access_points.clear();
  for (uint8_t i = 0; i < 30; ++i) {
    world.access_points.push_back(ap("Net " + std::to_string(i), i, sim::nwp::Security::Enterprise, "", -40 - i,
                                     1 + i % 13));
  }
  Start(world);
  const WifiResponse first = AskFor(request(WifiRequestTypeScan));
  EXPECT_EQ(first.status, WifiStatusOk);
  ASSERT_EQ(first.scan_results.count, 28);
  for (size_t i = 0; i < 28; ++i) {
    EXPECT_EQ(ssid_of(first.scan_results.data[i]), "Net " + std::to_string(i)) << "strongest first";
    EXPECT_EQ(first.scan_results.data[i].security_mode, WifiSecurityModeUnsupported) << i;
  }
  // A second scan again returns 28 and the model counts two scans, so results are not carried over
  // from the first scan.
  const WifiResponse second = AskFor(request(WifiRequestTypeScan));
  EXPECT_EQ(second.scan_results.count, 28);
  EXPECT_EQ(sim::nwp::counters().at("scans"), 2u);
}

struct ConnectCase {
  const char* what;
  const char* ssid;
  const char* passphrase;
  uint8_t security;
  uint8_t status;
};

// One device per case: each boots its own firmware.
class WifiConnectTest : public WifiTest, public testing::WithParamInterface<ConnectCase> {};

// Each case checks three things: the answer's translated status, the model's link state, and the
// last state report after a 100 ms settle.
TEST_P(WifiConnectTest, AnswersWithTheTranslatedStatusAndFollowsItWithTheState) {
  const ConnectCase& c = GetParam();
  sim::nwp::World world = sim::nwp::default_world();
  world.access_points.push_back(ap("Cellar", 1, sim::nwp::Security::Wep, "abcde", -55, 3));
  Start(world);
  const WifiResponse response = Connect(c.ssid, c.passphrase, c.security);
  EXPECT_EQ(response.type, WifiRequestTypeConnect);
  EXPECT_EQ(response.status, c.status) << talovar_test::Log();
  const bool joined = c.status == WifiStatusOk;
  // Only a successful join leaves the model associated; each failure must leave it idle.
  EXPECT_EQ(sim::nwp::link_state(), joined ? "associated" : "idle");
  run(100 * sim::kMs);
  const auto reports = Reports(sent_at_);
  ASSERT_FALSE(reports.empty()) << "each association report is followed by a state report";
  EXPECT_EQ(reports.back().second.backend_info.state,
            joined ? WifiBackendStateConnected : WifiBackendStateDisconnected);
}

// Test names may hold only letters, digits and underscores, so spaces become underscores: "wrong
// passphrase" turns into "wrong_passphrase".
INSTANTIATE_TEST_SUITE_P(
    Cases, WifiConnectTest,
    testing::Values(
        ConnectCase{"wpa2", "Workshop", "correct horse", WifiSecurityModeWpa2, WifiStatusOk},
        // An open network gets no credential: an empty passphrase would be refused as one.
        ConnectCase{"open", "Talovar Guest", "", WifiSecurityModeOpen, WifiStatusOk},
        // WEP keys travel as a PSK credential too.
        ConnectCase{"wep", "Cellar", "abcde", WifiSecurityModeWep, WifiStatusOk},
        ConnectCase{"wrong passphrase", "Workshop", "wrong horse", WifiSecurityModeWpa2,
                    WifiStatusAuthenticationFailed},
        ConnectCase{"security mismatch", "Workshop", "correct horse", WifiSecurityModeWpa3,
                    WifiStatusAuthenticationFailed},
        ConnectCase{"no such network", "Nowhere", "correct horse", WifiSecurityModeWpa2,
                    WifiStatusAccessPointNotFound}),
    [](const testing::TestParamInfo<ConnectCase>& info) {
      std::string name = info.param.what;
      for (char& ch : name) {
        if (ch == ' ') ch = '_';
      }
      return name;
    });

// Three joins, each followed by a 250 ms pause, the last one too, before the answer.
TEST_F(WifiTest, AConnectThatNeverSucceedsAnswersAfterThreeAttemptsAndThreePauses) {
  Start();
  const size_t before = control_.size();
  const uint64_t sent = now();
  // The request goes out raw through peer_ instead of Connect, so the loop below can time each
  // failed join while the answer is still pending.
  peer_.send(IntercomChannelIdWifiControl, request(WifiRequestTypeConnect, "Nowhere", "x", WifiSecurityModeOpen));
  std::vector<uint64_t> failures;  // when the model counted each failed join
  uint64_t answered = 0;
  // The loop polls once per simulated millisecond for up to 30 s. It stamps a failure time
  // whenever the model's join_failures counter grows, and stops once a Connect answer appears
  // after `before`.
  while (answered == 0 && now() - sent < 30 * sim::kSec) {
    run(sim::kMs);
    const uint64_t count = sim::nwp::counters().at("join_failures");
    if (count > failures.size()) failures.push_back(now());
    for (size_t i = before; i < control_.size(); ++i) {
      if (control_[i].bytes[0] == WifiRequestTypeConnect) answered = control_[i].time_ns;
    }
  }
  ASSERT_NE(answered, 0u) << talovar_test::Log();
  // The three pauses must each last at least 250 ms. The last one ends 250 to 300 ms before the
  // answer, so the service still waits after the final attempt.
  ASSERT_EQ(failures.size(), 3u);
  EXPECT_GE(failures[1] - failures[0], 250 * sim::kMs);
  EXPECT_GE(failures[2] - failures[1], 250 * sim::kMs);
  EXPECT_GE(answered - failures[2], 250 * sim::kMs) << "a pause after the third attempt too";
  EXPECT_LT(answered - failures[2], 300 * sim::kMs);
  const auto& answer = control_[before];
  EXPECT_EQ(answer.bytes[0], WifiRequestTypeConnect);
  EXPECT_EQ(answer.bytes[1], WifiStatusAccessPointNotFound);
  EXPECT_EQ(Count("Failed to bring Wifi interface UP: 10003"), 1u) << talovar_test::Log();
}

// An idle device still forwards a Disconnect: the model's request counter grows by exactly one,
// and the answer is Ok.
TEST_F(WifiTest, DisconnectWhileDisconnectedStillAsksTheNetworkProcessor) {
  Start();
  const uint64_t requests = sim::nwp::counters().at("requests");
  const WifiResponse response = AskFor(request(WifiRequestTypeDisconnect));
  EXPECT_EQ(response.status, WifiStatusOk);
  EXPECT_EQ(sim::nwp::counters().at("requests"), requests + 1);
}

// Another part of the firmware scanning: the service hears a scan end that it never asked for.
TEST_F(WifiTest, AScanFinishedWithoutARequestIsLoggedAndAnswersNothing) {
  // The scan is started outside the service, from the start-up hook. `started` is static so the
  // captureless lambda can store the driver's result.
  static sl_status_t started = 0;
  Start(sim::nwp::default_world(), [] {
    quor_record_open("wifi");
    quor_record_close("wifi");
    sl_wifi_scan_configuration_t scan{};
    scan.type = SL_WIFI_SCAN_TYPE_EXTENDED;
    scan.channel_bitmap_2g4 = 0xFFFF;
    started = sl_wifi_start_scan(SL_WIFI_CLIENT_2_4GHZ_INTERFACE, nullptr, &scan);
  });
  run(2 * sim::kSec);
  // The extended scan is accepted as in progress. Its completion then reaches the service unasked,
  // which logs the BUG line once and sends the host nothing.
  EXPECT_EQ(started, SL_STATUS_IN_PROGRESS);
  EXPECT_EQ(Count("BUG: Unexpected scan response from NWP"), 1u) << talovar_test::Log();
  EXPECT_TRUE(control_.empty());
}

// Requests a careless host may send are refused with an error answer; the device keeps going
// and serves the next good request.
TEST_F(WifiTest, RequestsTheHostGotWrongAreAnsweredWithAnError) {
  // The request cases are a truncated Init (99 bytes), three request types the service refuses,
  // and a Connect whose mode is WifiSecurityModeMax.
  Start();
  Bytes short_init = request(WifiRequestTypeInit);
  short_init.resize(99);
  Bytes bad_mode = request(WifiRequestTypeConnect, "Workshop", "correct horse", WifiSecurityModeMax);
  const struct {
    const char* what;
    Bytes message;
  } cases[] = {{"99 bytes", short_init},
               {"backend info", request(WifiRequestTypeBackendInfo)},
               {"forget", request(WifiRequestTypeForget)},
               {"deinit", request(WifiRequestTypeDeinit)},
               {"security mode 8", bad_mode}};
  for (const auto& c : cases) {
    const WifiResponse response = AskFor(c.message);
    // Every refusal echoes the request's type byte, so the host can match it to what it sent.
    EXPECT_EQ(response.type, c.message[0]) << c.what;
    EXPECT_EQ(response.status, WifiStatusError) << c.what;
    run(1100 * sim::kMs);
  }
  // Each refused case leaves exactly one refusal line in the log.
  EXPECT_EQ(Count("Refused a request from the host"), std::size(cases)) << talovar_test::Log();
  EXPECT_EQ(sim::nwp::link_state(), "idle") << "the bad connect never reached the network processor";
  // After all the refusals, a well-formed Init is still served.
  EXPECT_EQ(AskFor(request(WifiRequestTypeInit)).status, WifiStatusOk);
}

// Losing the access point: one report Reconnecting, then silence until the network processor
// has rejoined; then Connected with the link's details, and the 15 s reports again.
TEST_F(WifiTest, LosingTheAccessPointReportsReconnectingOnceAndPausesThePeriodicReports) {
  // The subscriber lambda cannot capture, so the published states collect in a static.
  static std::vector<uint8_t> published;
  Start(sim::nwp::default_world(), [] {
    auto* hub = static_cast<QuorPubSub*>(quor_record_open("wifi"));
    // The subscriber records only the first byte of each published state, the backend state value.
    quor_pubsub_subscribe(
        hub, [](const void* state, void*) { published.push_back(*static_cast<const uint8_t*>(state)); }, nullptr);
  });
  ASSERT_EQ(Connect("Workshop", "correct horse", WifiSecurityModeWpa2).status, WifiStatusOk);
  const uint64_t joined = now();
  run(31 * sim::kSec);
  // The window opens 1 s before the join, so it includes the report sent right after association;
  // in 31 s it adds two 15 s reports.
  auto reports = Reports(joined - sim::kSec);
  // The report right after the association, then one every 15 s.
  ASSERT_EQ(reports.size(), 3u);
  for (const auto& [time, report] : reports) {
    EXPECT_EQ(report.status, WifiStatusOk);
    EXPECT_EQ(report.backend_info.state, WifiBackendStateConnected);
    EXPECT_EQ(mac_of(report.backend_info.bssid), kWorkshop);
    EXPECT_EQ(report.backend_info.rssi, -48);
    EXPECT_EQ(report.backend_info.channel, 6);
  }
  EXPECT_NEAR(static_cast<double>(reports[2].first - reports[1].first), 15e9, 2e6);

  const uint64_t vanished = now();
  // Once the access point vanishes, exactly one Reconnecting report arrives, about 4.1 s ± 0.2 s
  // later, with RSSI 0. The periodic reports then stay silent for the rest of the 40 s.
  sim::nwp::ap_vanish(kWorkshop);
  run(40 * sim::kSec);
  reports = Reports(vanished);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].second.backend_info.state, WifiBackendStateReconnecting);
  EXPECT_EQ(reports[0].second.backend_info.rssi, 0) << "no link details while away";
  EXPECT_NEAR(static_cast<double>(reports[0].first - vanished), 4.1e9, 0.2e9);

  const uint64_t back = now();
  sim::nwp::ap_appear(sim::nwp::default_world().access_points[0]);
  run(25 * sim::kSec);
  reports = Reports(back);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].second.backend_info.state, WifiBackendStateConnected);
  EXPECT_EQ(reports[0].second.backend_info.channel, 6);
  // The period is only loosely checked here (15 s ± 6 s), since the restart point after rejoining
  // is not pinned.
  EXPECT_NEAR(static_cast<double>(reports[1].first - reports[0].first), 15e9, 6e9);

  ASSERT_EQ(AskFor(request(WifiRequestTypeDisconnect)).status, WifiStatusOk);
  const uint64_t left = now();
  run(20 * sim::kSec);
  // The window starts 1 s before the Disconnect, so it catches the Disconnected report; no
  // periodic report follows in the next 20 s.
  reports = Reports(left - sim::kSec);
  ASSERT_EQ(reports.size(), 1u) << "leaving stops the periodic reports";
  EXPECT_EQ(reports[0].second.backend_info.state, WifiBackendStateDisconnected);
  // Several Connected reports were sent, yet Connected appears once per stretch. The record
  // publishes a state only when it changes: Connected, Reconnecting, Connected, Disconnected.
  EXPECT_EQ(published, (std::vector<uint8_t>{WifiBackendStateConnected, WifiBackendStateReconnecting,
                                             WifiBackendStateConnected, WifiBackendStateDisconnected}));
  EXPECT_EQ(Count("No response from AP, current state: 2"), 1u);
}

// A changed passphrase while away: the network processor's rejoin is refused and the service
// gives up the link.
TEST_F(WifiTest, ChangedCredentialsWhileReconnectingEndInDisconnected) {
  Start();
  ASSERT_EQ(Connect("Workshop", "correct horse", WifiSecurityModeWpa2).status, WifiStatusOk);
  run(100 * sim::kMs);  // the report that follows the association
  const uint64_t changed = now();
  // Changing the passphrase while the link is up makes the model's rejoin fail. Within 30 s that
  // must produce exactly a Reconnecting report, then a Disconnected one, with the
  // credentials-changed line logged once.
  sim::nwp::ap_set_passphrase(kWorkshop, "new horse");
  run(30 * sim::kSec);
  const auto reports = Reports(changed);
  ASSERT_EQ(reports.size(), 2u) << talovar_test::Log();
  EXPECT_EQ(reports[0].second.backend_info.state, WifiBackendStateReconnecting);
  EXPECT_EQ(reports[1].second.backend_info.state, WifiBackendStateDisconnected);
  EXPECT_EQ(Count("AP credentials were changed, disconnecting"), 1u);
}

}  // namespace

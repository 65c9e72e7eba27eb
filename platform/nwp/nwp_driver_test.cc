// The driver against the network processor's model, in virtual time: the firmware's calls on a
// firmware thread, the world changed from the same CPU as the control socket would.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "control.h"
#include "firmware_fixture.h"
#include "nwp/rsi_bt.h"
#include "nwp/sl_net.h"
#include "nwp/sl_si91x.h"
#include "nwp/sl_wifi.h"
#include "sim/machine.h"
#include "sim/nwp.h"
#include "sim/nwp_control.h"

namespace {

using talovar_test::Boot;
using talovar_test::BootStage;

// One module-state report as on_stats records it: the tick it arrived at, then the two bytes the
// checks use. The tests compare state_code, or its high nibble, with the classes 0x80, 0x90 and
// 0x10, and compare reason_code with the model's reason numbers.
struct Report {
  uint32_t time_ms;
  uint8_t state_code;
  uint8_t reason_code;
};

// Filled on the driver thread, read by the test's thread (one CPU: no races).
std::vector<Report> reports;
std::vector<uint32_t> scan_events;  // the event word of each scan callback

// Registered for SL_WIFI_SCAN_RESULT_EVENTS, it records only the event word. The scan test waits
// for scan_events to become non-empty and then fetches the results from the driver's store instead
// of from the callback.
sl_status_t on_scan(sl_wifi_event_t event, void*, uint32_t, void*) {
  scan_events.push_back(event);
  return SL_STATUS_OK;
}

// Any other stats event, and any payload shorter than sl_wifi_module_state_stats_t, is ignored, so
// a short record is never read past its end. The tick count is what the tests compare with
// millisecond figures such as the 4096 ms to a loss.
sl_status_t on_stats(sl_wifi_event_t event, void* data, uint32_t length, void*) {
  if (event != SL_WIFI_STATS_MODULE_STATE_EVENT || length < sizeof(sl_wifi_module_state_stats_t)) return SL_STATUS_OK;
  const auto* stats = static_cast<const sl_wifi_module_state_stats_t*>(data);
  reports.push_back(Report{xTaskGetTickCount(), stats->state_code, stats->reason_code});
  return SL_STATUS_OK;
}

// Boots the driver as the Wi-Fi service does.
void start_driver() {
  sl_wifi_device_configuration_t configuration{};
  configuration.boot_option = 0x31;
  configuration.band = SL_WIFI_BAND_2_4GHZ;
  configuration.region_code = SL_WIFI_REGION_WORLD_DOMAIN;
  configuration.oper_mode = SL_SI91X_CLIENT_MODE;
  configuration.coex_mode = SL_SI91X_WLAN_BLE_MODE;
  // ASSERT_EQ in a void helper returns only from start_driver, so a failed init ends the helper
  // but the Boot lambda goes on with its next call.
  ASSERT_EQ(sl_net_init(SL_NET_WIFI_CLIENT_1_INTERFACE, &configuration), SL_STATUS_OK);
  // The vanish tests rely on the 5 and the 40: a rejoin every 5 s, and a loss after 40 missed
  // beacons, which is 40 × 102.4 ms = 4096 ms.
  const sl_wifi_advanced_client_configuration_t rejoin = {0xFFFFFFFFu, 5, 40, 0};
  ASSERT_EQ(sl_wifi_set_advanced_client_configuration(SL_WIFI_CLIENT_2_4GHZ_INTERFACE, &rejoin), SL_STATUS_OK);
  ASSERT_EQ(sli_wifi_set_callback(SL_WIFI_SCAN_RESULT_EVENTS, on_scan, nullptr), SL_STATUS_OK);
  ASSERT_EQ(sli_wifi_set_callback(SL_WIFI_STATS_RESPONSE_EVENTS, on_stats, nullptr), SL_STATUS_OK);
}

// 0xFFFF sets every bit of the 2.4 GHz channel mask, so channels 1, 6 and 11, where the world's
// access points sit, are all scanned.
sl_wifi_scan_configuration_t full_scan() {
  sl_wifi_scan_configuration_t scan{};
  scan.type = SL_WIFI_SCAN_TYPE_EXTENDED;
  scan.channel_bitmap_2g4 = 0xFFFF;
  return scan;
}

// Stores profile 0 and, unless the network is open, the passphrase under the default credential
// id. It then reads the profile back and joins with its config, allowing 120000 ms. Failing
// EXPECTs do not stop it, and the returned status is the join's own.
sl_status_t connect(const char* ssid, sl_wifi_security_t security, const char* passphrase) {
  sl_net_wifi_client_profile_t profile{};
  profile.config.ssid.length = static_cast<uint8_t>(std::strlen(ssid));
  std::memcpy(profile.config.ssid.value, ssid, profile.config.ssid.length);
  profile.config.security = security;
  profile.config.credential_id = SL_NET_DEFAULT_WIFI_CLIENT_CREDENTIAL_ID;
  EXPECT_EQ(sl_net_set_profile(SL_NET_WIFI_CLIENT_1_INTERFACE, SL_NET_PROFILE_ID_0, &profile), SL_STATUS_OK);
  // Open networks store no credential, so the empty passphrase of the guest case is never sent.
  if (security != SL_WIFI_OPEN) {
    EXPECT_EQ(sl_net_set_credential(SL_NET_DEFAULT_WIFI_CLIENT_CREDENTIAL_ID, SL_NET_WIFI_PSK, passphrase,
                                    static_cast<uint32_t>(std::strlen(passphrase))),
              SL_STATUS_OK);
  }
  // Joined with the driver's call rather than sl_net_up, whose hook is the Wi-Fi service's
  // once that is in the image.
  sl_net_wifi_client_profile_t stored;
  // Joining with the profile read back, rather than the local one, also checks that
  // sl_net_set_profile and sl_net_get_profile round-trip the config.
  EXPECT_EQ(sl_net_get_profile(SL_NET_WIFI_CLIENT_1_INTERFACE, SL_NET_PROFILE_ID_0, &stored), SL_STATUS_OK);
  return sl_wifi_connect(SL_WIFI_CLIENT_INTERFACE, &stored.config, 120000);
}

// The BSSID of "Workshop", the same as the "a0:b1:c2:00:00:01" written in the control lines and
// compared through mac_text.
const sim::nwp::Mac kWorkshop{0xa0, 0xb1, 0xc2, 0x00, 0x00, 0x01};

// Sends a line through the same reply function the control socket uses. The reply is a JSON
// string, which the tests search for "ok" fields.
std::string control(const std::string& line) { return sim::control_reply(line); }

TEST(NwpDriverTest, ScanListsTheWorldsAccessPointsStrongestFirst) {
  // The results are statics so that the capture-less lambda, run on the firmware thread, can leave
  // them for the checks after RunToEnd.
  static std::vector<sl_wifi_extended_scan_result_t> results(8);
  static uint16_t count;
  static sl_status_t started, again, fetched;
  static uint32_t waited_ms;
  Boot<BootStage::HardwareLayer>([] {
    start_driver();
    const sl_wifi_scan_configuration_t scan = full_scan();
    const uint32_t before = xTaskGetTickCount();
    // The first scan returns SL_STATUS_IN_PROGRESS, because the results come later by event. The
    // second call, made straight after, must be refused with 0x10002.
    started = sl_wifi_start_scan(SL_WIFI_CLIENT_2_4GHZ_INTERFACE, nullptr, &scan);
    again = sl_wifi_start_scan(SL_WIFI_CLIENT_2_4GHZ_INTERFACE, nullptr, &scan);
    while (scan_events.empty() && xTaskGetTickCount() - before < 10000) vTaskDelay(1);
    // This is the time until the scan callback fired, bounded by the 10000-tick loop above, so a
    // scan that never finishes shows up as about 10000 here.
    waited_ms = xTaskGetTickCount() - before;
    sl_wifi_extended_scan_result_parameters_t parameters{results.data(), static_cast<uint16_t>(results.size()), &count};
    fetched = sl_wifi_get_stored_scan_results(SL_WIFI_CLIENT_2_4GHZ_INTERFACE, &parameters);
    // After the flush, the fetch is repeated with the count preset to 99, so a fetch that wrote
    // nothing would show 99 rather than a true 0.
    sli_wifi_flush_scan_results_database();
    uint16_t after_flush = 99;
    parameters.result_count = &after_flush;
    sl_wifi_get_stored_scan_results(SL_WIFI_CLIENT_2_4GHZ_INTERFACE, &parameters);
    EXPECT_EQ(after_flush, 0);
  });
  talovar_test::RunToEnd(20 * sim::kSec);

  EXPECT_EQ(started, SL_STATUS_IN_PROGRESS);
  EXPECT_EQ(again, 0x10002u) << "a second scan while one runs is not possible";
  ASSERT_EQ(scan_events.size(), 1u);
  EXPECT_EQ(scan_events[0], SL_WIFI_SCAN_RESULT_EVENT);
  // A scan dwells on every channel: it takes a plausible fraction of a second, not nothing.
  EXPECT_GT(waited_ms, 300u);
  EXPECT_LT(waited_ms, 2000u);
  EXPECT_EQ(fetched, SL_STATUS_OK);
  // The capacity is 8 but only three come back: the store holds exactly the world's three access
  // points.
  ASSERT_EQ(count, 3);
  struct Expected {
    const char* ssid;
    uint8_t security, rssi, channel;
  } expected[] = {{"Workshop", SL_WIFI_WPA2, 48, 6}, {"Talovar Guest", SL_WIFI_OPEN, 61, 1}, {"Attic", SL_WIFI_WPA3, 74, 11}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_STREQ(reinterpret_cast<const char*>(results[i].ssid), expected[i].ssid) << i;
    EXPECT_EQ(results[i].security_mode, expected[i].security) << i;
    EXPECT_EQ(results[i].rssi, expected[i].rssi) << i;
    EXPECT_EQ(results[i].rf_channel, expected[i].channel) << i;
  }
}

// report_class is the high nibble of the last module-state report's state_code after the join, or
// 0 when no report came.
struct JoinCase {
  const char* ssid;
  sl_wifi_security_t security;
  const char* passphrase;
  sl_status_t status;
  uint8_t report_class;  // the module-state report that follows
};

TEST(NwpDriverTest, JoinsSucceedOrFailWithTheNetworkProcessorsStatus) {
  // The cases are the same WPA2 access point with a right and a wrong passphrase, then with a
  // mixed and a WPA3 security setting, then an SSID absent from the world. Two other access points
  // follow, one open and one WPA3.
  static const JoinCase cases[] = {
      {"Workshop", SL_WIFI_WPA2, "correct horse", SL_STATUS_OK, 0x80},
      {"Workshop", SL_WIFI_WPA2, "wrong horse", 0x10008, 0x90},
      {"Workshop", SL_WIFI_WPA_WPA2_MIXED, "correct horse", SL_STATUS_OK, 0x80},
      {"Workshop", SL_WIFI_WPA3, "correct horse", 0x10028, 0x90},
      {"Nowhere", SL_WIFI_WPA2, "correct horse", 0x10003, 0x90},
      {"Talovar Guest", SL_WIFI_OPEN, "", SL_STATUS_OK, 0x80},
      {"Attic", SL_WIFI_WPA3, "battery staple", SL_STATUS_OK, 0x80},
  };
  static sl_status_t statuses[std::size(cases)];
  static uint8_t classes[std::size(cases)];
  static uint32_t durations[std::size(cases)];
  Boot<BootStage::HardwareLayer>([] {
    start_driver();
    for (size_t i = 0; i < std::size(cases); ++i) {
      // Leaving first: every case starts unassociated.
      sl_wifi_disconnect(SL_WIFI_CLIENT_INTERFACE);
      // The pause lets the disconnect's own report arrive before reports.clear(), so that report
      // is not taken for the join's.
      vTaskDelay(10);
      reports.clear();
      const uint32_t before = xTaskGetTickCount();
      statuses[i] = connect(cases[i].ssid, cases[i].security, cases[i].passphrase);
      durations[i] = xTaskGetTickCount() - before;
      // This gives the driver thread time to deliver the report that follows the join before it is
      // read.
      vTaskDelay(10);
      // Only the high nibble is kept, so each case is compared by class, not by its exact state.
      classes[i] = reports.empty() ? 0 : reports.back().state_code & 0xF0;
    }
  });
  talovar_test::RunToEnd(60 * sim::kSec);

  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(std::string(cases[i].ssid) + " / " + cases[i].passphrase);
    EXPECT_EQ(statuses[i], cases[i].status);
    EXPECT_EQ(classes[i], cases[i].report_class);
    EXPECT_GT(durations[i], 100u) << "a join takes virtual time";
    EXPECT_LT(durations[i], 3000u);
  }
}

TEST(NwpDriverTest, AJoinThatOutlastsItsTimeOutFailsAndLeavesTheNextJoinWorking) {
  static sl_status_t short_join, next_join;
  static uint32_t short_took;
  Boot<BootStage::HardwareLayer>([] {
    start_driver();
    connect("Workshop", SL_WIFI_WPA2, "correct horse");
    sl_wifi_disconnect(SL_WIFI_CLIENT_INTERFACE);
    sl_net_wifi_client_profile_t profile;
    ASSERT_EQ(sl_net_get_profile(SL_NET_WIFI_CLIENT_1_INTERFACE, SL_NET_PROFILE_ID_0, &profile), SL_STATUS_OK);
    const uint32_t before = xTaskGetTickCount();
    // The join test shows a join takes over 100 ms, so this 50 ms request times out. Its late
    // answer finds pending inactive and is dropped in handle_response. Any semaphore give left
    // over is taken by the next request before it sends.
    short_join = sl_wifi_connect(SL_WIFI_CLIENT_INTERFACE, &profile.config, 50);
    short_took = xTaskGetTickCount() - before;
    next_join = sl_wifi_connect(SL_WIFI_CLIENT_INTERFACE, &profile.config, 120000);
  });
  talovar_test::RunToEnd();

  EXPECT_EQ(short_join, SL_STATUS_TIMEOUT);
  // The request's wait is pdMS_TO_TICKS(50) on the semaphore, so the call returns between 50 and
  // 59 ticks after it started.
  EXPECT_GE(short_took, 50u);
  EXPECT_LT(short_took, 60u);
  EXPECT_EQ(next_join, SL_STATUS_OK);
  // The second join succeeding and the model ending up associated shows that the timed-out request
  // left the mailbox usable.
  EXPECT_EQ(sim::nwp::link_state(), "associated");
}

TEST(NwpDriverTest, LinkInformationFollowsTheJoinedAccessPoint) {
  static sl_status_t before_join, info_status, rssi_status;
  static sl_wifi_interface_info_t info;
  static int32_t rssi;
  static sl_mac_address_t mac;
  static sl_wifi_firmware_version_t version;
  Boot<BootStage::HardwareLayer>([] {
    start_driver();
    int32_t unused;
    // Before any join, reading the signal strength fails with 0x10030, the same status an
    // unassociated raw-frame send gets in the frame test.
    before_join = sl_wifi_get_signal_strength(SL_WIFI_CLIENT_2_4GHZ_INTERFACE, &unused);
    ASSERT_EQ(connect("Workshop", SL_WIFI_WPA2, "correct horse"), SL_STATUS_OK);
    info_status = sl_wifi_get_interface_info(SL_WIFI_CLIENT_2_4GHZ_INTERFACE, &info);
    // The RSSI changes in the model after the join, and the next read returns -66, so the strength
    // is read at each call and not kept from the join.
    sim::nwp::ap_set_rssi(kWorkshop, -66);
    rssi_status = sl_wifi_get_signal_strength(SL_WIFI_CLIENT_2_4GHZ_INTERFACE, &rssi);
    EXPECT_EQ(sl_wifi_get_mac_address(SL_WIFI_CLIENT_INTERFACE, &mac), SL_STATUS_OK);
    EXPECT_EQ(sl_wifi_get_firmware_version(&version), SL_STATUS_OK);
  });
  talovar_test::RunToEnd();

  EXPECT_EQ(before_join, 0x10030u);
  EXPECT_EQ(info_status, SL_STATUS_OK);
  EXPECT_EQ(sim::nwp::mac_text(sim::nwp::Mac{info.bssid.octet[0], info.bssid.octet[1], info.bssid.octet[2],
                                             info.bssid.octet[3], info.bssid.octet[4], info.bssid.octet[5]}),
            "a0:b1:c2:00:00:01");
  EXPECT_EQ(info.channel, 6);
  EXPECT_EQ(rssi_status, SL_STATUS_OK);
  EXPECT_EQ(rssi, -66);
  EXPECT_EQ(mac.octet[0], 0x02);
  EXPECT_EQ(mac.octet[5], 0x01);
  EXPECT_EQ(version.major, 2);
  EXPECT_EQ(version.minor, 12);
}

// The access point vanishes: after the missed beacons the link is reported lost (class 0x90,
// reason 1), the network processor tries to rejoin every 5 s, and it reassociates (0x80) once
// the access point is back.
TEST(NwpDriverTest, VanishedAccessPointIsLostThenRejoinedWhenItComesBack) {
  static uint32_t vanished_at, back_at;
  Boot<BootStage::HardwareLayer>([] {
    start_driver();
    ASSERT_EQ(connect("Workshop", SL_WIFI_WPA2, "correct horse"), SL_STATUS_OK);
    vTaskDelay(100);
    reports.clear();
    vanished_at = xTaskGetTickCount();
    EXPECT_NE(control(R"({"cmd":"ap_vanish","bssid":"a0:b1:c2:00:00:01"})").find(R"("ok":true)"), std::string::npos);
    // The loss comes about 4096 ms in. That leaves about 16 s of rejoin attempts before the access
    // point returns at back_at.
    vTaskDelay(20000);
    back_at = xTaskGetTickCount();
    auto ap = sim::nwp::access_points()[0];
    sim::nwp::ap_appear(ap);
    // Eight seconds covers the check that reassociation comes within 7000 ms of back_at.
    vTaskDelay(8000);
  });
  // The handler is added before the run starts, so the control() call inside the firmware lambda
  // finds the model's commands.
  sim::add_control_handler(sim::nwp::kControlCommands, sim::nwp::control_command);
  talovar_test::RunToEnd(60 * sim::kSec);

  ASSERT_GE(reports.size(), 3u);
  EXPECT_EQ(reports[0].state_code, 0x90);
  EXPECT_EQ(reports[0].reason_code, 1);
  // 40 beacons of 102.4 ms.
  EXPECT_NEAR(static_cast<double>(reports[0].time_ms - vanished_at), 4096.0, 10.0);
  size_t attempts = 0;
  // Every report between the first, which is the loss, and the last, which is the reassociation,
  // must be a rejoin attempt (0x10). Only the attempts made before back_at are counted.
  for (size_t i = 1; i + 1 < reports.size(); ++i) {
    EXPECT_EQ(reports[i].state_code, 0x10) << i;
    if (reports[i].time_ms < back_at) ++attempts;
  }
  // One attempt every 5 s (plus the scan's time) over the 16 s the access point was gone.
  EXPECT_GE(attempts, 2u);
  EXPECT_LE(attempts, 4u);
  EXPECT_EQ(reports.back().state_code, 0x80);
  EXPECT_GT(reports.back().time_ms, back_at);
  EXPECT_LT(reports.back().time_ms, back_at + 7000);
  EXPECT_EQ(sim::nwp::link_state(), "associated");
  const auto counters = sim::nwp::counters();
  EXPECT_EQ(counters.at("links_lost"), 1u);
  EXPECT_EQ(counters.at("rejoins"), 1u);
  // The model counts one attempt more than the loop does: the one after the access point came
  // back, which succeeded.
  EXPECT_EQ(counters.at("rejoin_attempts"), attempts + 1);
}

// Beacons missed while the access point was briefly away do not count once it is back: the
// link is lost only after a full run of missed beacons.
TEST(NwpDriverTest, ABriefAbsenceDoesNotCountTowardsTheLoss) {
  static uint32_t second_vanish_at;
  Boot<BootStage::HardwareLayer>([] {
    start_driver();
    ASSERT_EQ(connect("Workshop", SL_WIFI_WPA2, "correct horse"), SL_STATUS_OK);
    vTaskDelay(100);
    reports.clear();
    const auto ap = sim::nwp::access_points()[0];
    sim::nwp::ap_vanish(kWorkshop);
    // Three seconds is under the 4096 ms a loss needs, so no report may follow.
    vTaskDelay(3000);
    sim::nwp::ap_appear(ap);
    vTaskDelay(1000);
    EXPECT_TRUE(reports.empty()) << "lost after 3 s away";
    second_vanish_at = xTaskGetTickCount();
    // This starts a second, full absence, made this time by a signal too weak to reach rather than
    // by removing the access point.
    sim::nwp::ap_set_rssi(kWorkshop, -100);  // out of reach: the same as gone
    vTaskDelay(5000);
  });
  talovar_test::RunToEnd(30 * sim::kSec);

  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports[0].state_code, 0x90);
  EXPECT_EQ(reports[0].reason_code, 1);
  // Had the roughly 29 beacons missed in the first 3 s still counted, only about 11 more (about
  // 1126 ms) would be needed. Instead the loss comes a full 4096 ms after the second absence
  // began.
  EXPECT_NEAR(static_cast<double>(reports[0].time_ms - second_vanish_at), 4096.0, 10.0);
}

// A changed passphrase: the access point sends the device away (reason 16), and the rejoin
// with the old passphrase is refused (reason 2), after which the network processor stops.
TEST(NwpDriverTest, ChangedPassphraseEndsTheLinkAfterOneRefusedRejoin) {
  Boot<BootStage::HardwareLayer>([] {
    start_driver();
    ASSERT_EQ(connect("Workshop", SL_WIFI_WPA2, "correct horse"), SL_STATUS_OK);
    vTaskDelay(100);
    reports.clear();
    // Changing the passphrase through the control line is what makes the access point send the
    // device away.
    EXPECT_NE(control(R"({"cmd":"ap_set","bssid":"a0:b1:c2:00:00:01","passphrase":"new horse"})").find(R"("ok":true)"),
              std::string::npos);
    vTaskDelay(30000);
  });
  sim::add_control_handler(sim::nwp::kControlCommands, sim::nwp::control_command);
  talovar_test::RunToEnd(60 * sim::kSec);

  // There are exactly three reports: sent away with reason 16, one rejoin attempt, and refused
  // with reason 2. With no fourth report in the remaining time, the model stops trying and is left
  // idle.
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].state_code, 0x90);
  EXPECT_EQ(reports[0].reason_code, 16);
  EXPECT_EQ(reports[1].state_code, 0x10);
  EXPECT_EQ(reports[2].state_code, 0x90);
  EXPECT_EQ(reports[2].reason_code, 2);
  EXPECT_EQ(sim::nwp::link_state(), "idle");
}

TEST(NwpDriverTest, ControlCommandsChangeTheWorldAndReportCounters) {
  static std::string bad_bssid, unknown, appeared, counters_reply;
  static uint16_t count;
  Boot<BootStage::HardwareLayer>([] {
    start_driver();
    // A malformed BSSID fails in the control layer and never reaches the firmware.
    bad_bssid = control(R"({"cmd":"ap_vanish","bssid":"not-a-mac"})");
    // Setting an unknown BSSID gets a reply that names the missing access point.
    unknown = control(R"({"cmd":"ap_set","bssid":"00:00:00:00:00:09","rssi":-40})");
    // At -30, Cellar on channel 3 is stronger than any other access point, so it should come first
    // in the scan.
    appeared = control(
        R"({"cmd":"ap_appear","ssid":"Cellar","bssid":"a0:b1:c2:00:00:09","channel":3,"security":"open","rssi":-30})");
    control(R"({"cmd":"ap_set","bssid":"a0:b1:c2:00:00:03","rssi":-100})");
    const sl_wifi_scan_configuration_t scan = full_scan();
    EXPECT_EQ(sl_wifi_start_scan(SL_WIFI_CLIENT_2_4GHZ_INTERFACE, nullptr, &scan), SL_STATUS_IN_PROGRESS);
    vTaskDelay(2000);
    sl_wifi_extended_scan_result_t results[8];
    sl_wifi_extended_scan_result_parameters_t parameters{results, 8, &count};
    sl_wifi_get_stored_scan_results(SL_WIFI_CLIENT_2_4GHZ_INTERFACE, &parameters);
    // Cellar is first because the stored results keep the strongest-first order.
    EXPECT_STREQ(reinterpret_cast<const char*>(results[0].ssid), "Cellar");
    counters_reply = control(R"({"cmd":"nwp"})");
  });
  sim::add_control_handler(sim::nwp::kControlCommands, sim::nwp::control_command);
  talovar_test::RunToEnd();

  EXPECT_NE(bad_bssid.find(R"("ok":false)"), std::string::npos) << bad_bssid;
  EXPECT_NE(unknown.find("no access point 00:00:00:00:00:09"), std::string::npos) << unknown;
  EXPECT_NE(appeared.find(R"("ok":true)"), std::string::npos) << appeared;
  // Cellar appeared, Attic went out of reach.
  EXPECT_EQ(count, 3);
  const auto reply = nlohmann::json::parse(counters_reply);
  // No join was made in this test, so the link stays idle.
  EXPECT_EQ(reply["link"], "idle");
  EXPECT_EQ(reply["counters"]["scans"], 1);
  // Only driver requests count here. The control lines and the two callback registrations add
  // nothing, which leaves init, the rejoin settings and the scan.
  EXPECT_EQ(reply["counters"]["requests"], 3) << "init, rejoin settings, scan";
}

// Received frames are the Wi-Fi service's (its own tests follow them to the host and lwIP); here
// only the network processor's side of their delivery is counted.
TEST(NwpDriverTest, RawFramesReachTheAirWhileAssociatedAndReceivedOnesAreDelivered) {
  static std::vector<std::vector<uint8_t>> sent;
  static sl_status_t unassociated, too_short, associated;
  Boot<BootStage::HardwareLayer>([] {
    start_driver();
    std::vector<uint8_t> frame(60);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i);
    // The same 60-byte ramp is sent three times: before the join, cut to 13 bytes, and whole while
    // associated. Only the last reaches the air.
    unassociated = sl_wifi_send_raw_data_frame(SL_WIFI_CLIENT_INTERFACE, frame.data(), 60);
    ASSERT_EQ(connect("Talovar Guest", SL_WIFI_OPEN, ""), SL_STATUS_OK);
    too_short = sl_wifi_send_raw_data_frame(SL_WIFI_CLIENT_INTERFACE, frame.data(), 13);
    associated = sl_wifi_send_raw_data_frame(SL_WIFI_CLIENT_INTERFACE, frame.data(), 60);
    // 42 and 1514 bytes are delivered. The 1515-byte frame is refused by receive_frame, which
    // shows up as frames_dropped.
    sim::nwp::receive_frame(std::vector<uint8_t>(42, 0x11));
    sim::nwp::receive_frame(std::vector<uint8_t>(1514, 0x22));
    EXPECT_FALSE(sim::nwp::receive_frame(std::vector<uint8_t>(1515, 0x33)));
    // The pause lets the driver thread take both frames before the lambda ends.
    vTaskDelay(10);
  });
  // The hook is installed before the run, so it sees every frame the model puts on the air.
  sim::nwp::on_frame_sent([](const std::vector<uint8_t>& frame) { sent.push_back(frame); });
  talovar_test::RunToEnd();

  EXPECT_EQ(unassociated, 0x10030u);
  EXPECT_EQ(too_short, SL_STATUS_INVALID_PARAMETER);
  EXPECT_EQ(associated, SL_STATUS_OK);
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].size(), 60u);
  // The last byte equal to 59 shows the whole ramp went through, not only its start.
  EXPECT_EQ(sent[0][59], 59);
  const auto counters = sim::nwp::counters();
  EXPECT_EQ(counters.at("frames_refused"), 1u);
  EXPECT_EQ(counters.at("frames_from_air"), 2u);
  EXPECT_EQ(counters.at("frames_dropped"), 1u);
}

// The key storage's area: NOR semantics through the driver's flash calls, in pieces larger than
// one command carries.
TEST(NwpDriverTest, CommonFlashReadsWritesAndErasesLikeNor) {
  static std::vector<uint8_t> after_write(5000), after_and(4), after_erase(16);
  static sl_status_t outside, unaligned;
  Boot<BootStage::HardwareLayer>([] {
    start_driver();
    std::vector<uint8_t> data(5000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    // 5000 bytes at 0x4000 run to 0x5387, crossing into the next 0x1000 block.
    ASSERT_EQ(sl_si91x_command_to_write_common_flash(0x4000, data.data(), 5000, SL_SI91X_COMMON_FLASH_WRITE), SL_STATUS_OK);
    ASSERT_EQ(sl_si91x_command_to_read_common_flash(0x4000, 5000, after_write.data()), SL_STATUS_OK);
    const uint8_t pattern[4] = {0x0F, 0xF0, 0xFF, 0x00};
    const uint8_t again[4] = {0xFF, 0xFF, 0x0F, 0xFF};
    // Two writes to the same four bytes combine as an AND: 0x0F&0xFF, 0xF0&0xFF, 0xFF&0x0F and
    // 0x00&0xFF give 0F F0 0F 00.
    sl_si91x_command_to_write_common_flash(0x0, pattern, 4, SL_SI91X_COMMON_FLASH_WRITE);
    sl_si91x_command_to_write_common_flash(0x0, again, 4, SL_SI91X_COMMON_FLASH_WRITE);
    sl_si91x_command_to_read_common_flash(0x0, 4, after_and.data());
    ASSERT_EQ(sl_si91x_command_to_write_common_flash(0x4000, nullptr, 0x1000, SL_SI91X_COMMON_FLASH_ERASE), SL_STATUS_OK);
    // The read covers 0x4FF8 to 0x5007: eight bytes before the block boundary, which the erase set
    // to 0xFF, and eight after it.
    sl_si91x_command_to_read_common_flash(0x4FF8, 16, after_erase.data());
    uint8_t byte;
    // Two bytes from SIM_NWP_FLASH_SIZE - 1 run one byte past the end, so the read is refused.
    outside = sl_si91x_command_to_read_common_flash(SIM_NWP_FLASH_SIZE - 1, 2, &byte);
    // 0x4100 is not at a block boundary, so the erase is refused.
    unaligned = sl_si91x_command_to_write_common_flash(0x4100, nullptr, 0x1000, SL_SI91X_COMMON_FLASH_ERASE);
  });
  talovar_test::RunToEnd();

  for (size_t i = 0; i < 5000; ++i) ASSERT_EQ(after_write[i], static_cast<uint8_t>(i * 7)) << i;
  EXPECT_EQ(after_and, (std::vector<uint8_t>{0x0F, 0xF0, 0x0F, 0x00}));
  // The sector 0x4000..0x4FFF is erased; the next one keeps what was written.
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(after_erase[i], 0xFF) << i;
  // The byte at 0x5000 is data index 4096, which holds (4096 × 7) mod 256 = 0, not the erased
  // 0xFF.
  EXPECT_EQ(after_erase[8], static_cast<uint8_t>(4096 * 7));
  EXPECT_EQ(outside, SL_STATUS_NWP_FLASH_ERROR);
  EXPECT_EQ(unaligned, SL_STATUS_NWP_FLASH_ERROR);
}

// The BLE address comes least significant byte first, the world's "02:17:00:00:00:02" reversed;
// a failing request passes the network processor's status on and leaves the caller's buffer.
TEST(NwpDriverTest, BleAddressComesAsOnTheAirAndAFailedRequestLeavesTheBufferAlone) {
  static int32_t first, failed, again;
  static uint8_t address[RSI_DEV_ADDR_LEN], untouched[RSI_DEV_ADDR_LEN];
  Boot<BootStage::HardwareLayer>([] {
    start_driver();
    first = rsi_bt_get_local_device_address(address);
    sim::nwp::fail_requests(SIM_NWP_CMD_GET_BLE_ADDRESS, SL_STATUS_TIMEOUT, 1);
    std::memset(untouched, 0xAA, sizeof untouched);
    failed = rsi_bt_get_local_device_address(untouched);
    again = rsi_bt_get_local_device_address(address);
  });
  talovar_test::RunToEnd();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(failed, static_cast<int32_t>(SL_STATUS_TIMEOUT));
  EXPECT_EQ(again, 0);
  // The bytes are the world's address 02:17:00:00:00:02 in reverse order.
  const uint8_t expected[] = {0x02, 0x00, 0x00, 0x00, 0x17, 0x02};
  EXPECT_EQ(std::memcmp(address, expected, sizeof expected), 0);
  EXPECT_EQ(untouched[0], 0xAA);
  EXPECT_EQ(untouched[5], 0xAA);
}

TEST(NwpDriverTest, CallsBeforeStartUpFailWithoutReachingTheNetworkProcessor) {
  static sl_status_t mac_status, scan_status;
  Boot<BootStage::HardwareLayer>([] {
    sl_mac_address_t mac;
    // Without start_driver, request returns SL_STATUS_NOT_INITIALIZED before sending, which is why
    // the model counts no requests.
    mac_status = sl_wifi_get_mac_address(SL_WIFI_CLIENT_INTERFACE, &mac);
    const sl_wifi_scan_configuration_t scan = {};
    scan_status = sl_wifi_start_scan(SL_WIFI_CLIENT_2_4GHZ_INTERFACE, nullptr, &scan);
  });
  talovar_test::RunToEnd();
  EXPECT_EQ(mac_status, SL_STATUS_NOT_INITIALIZED);
  EXPECT_EQ(scan_status, SL_STATUS_NOT_INITIALIZED);
  EXPECT_EQ(sim::nwp::counters().at("requests"), 0u);
}

}  // namespace

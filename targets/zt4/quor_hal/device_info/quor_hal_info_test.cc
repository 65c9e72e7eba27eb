// The device information report of the whole firmware on the simulated board: what the world
// file says of the chip and the network processor, in the report's order, and what a network
// processor that fails its requests leaves behind.
#include "quor_hal/quor_hal_info.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "firmware_fixture.h"
#include "sim/host_peer.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_record.h"
#include "sim/nwp.h"
#include "sim/nwp_io.h"

namespace {

using talovar_test::Boot;
using talovar_test::BootStage;

struct Row {
  std::string key;
  std::string value;
  bool last;
};

// Filled on the device's test thread, read between runs (one CPU: no races).
std::vector<Row> rows;

void collect(const char* key, const char* value, bool last, void*) { rows.push_back(Row{key, value, last}); }

// The Wi-Fi service creates the record "wifi", which the report waits for, once the link is up.
sim::HostPeer& host() {
  static sim::HostPeer peer;
  return peer;
}

// Runs the device with a host until the body is done.
void run_device() {
  host().attach();
  for (int i = 0; i < 600 && !talovar_test::BodyDone(); ++i) sim::Machine::instance().run_for(100 * sim::kMs);
  ASSERT_TRUE(talovar_test::BodyDone()) << talovar_test::Log();
}

void report(char sep) {
  Boot<BootStage::Firmware>([sep] { quor_hal_info_get(collect, sep, nullptr); });
  run_device();
}

std::string value_of(const std::string& key) {
  for (const Row& row : rows) {
    if (row.key == key) return row.value;
  }
  return "<missing " + key + ">";
}

sim::nwp::World world_with(const sim::nwp::Mbr& mbr) {
  sim::nwp::World world = sim::nwp::default_world();
  world.mbr = mbr;
  world.wifi_mac = {0x02, 0x17, 0x00, 0x00, 0x00, 0x0a};
  world.ble_address = {0x02, 0x17, 0x00, 0x00, 0x00, 0x0b};
  world.firmware_version.build = 700;
  return world;
}

TEST(QuorHalInfoTest, ReportsTheWorldsChipInOrderWithLastOnTheFinalRowOnly) {
  sim::nwp::Mbr mbr;
  mbr.ta_secure_boot_enable = true;
  mbr.ta_anti_roll_back = true;
  mbr.m4_digital_signature_validation = true;
  mbr.ta_encrypt_firmware = 2;
  mbr.m4_encrypt_firmware = true;
  mbr.disable_m4_jtag = true;
  mbr.disable_m4_access_frm_tass_sec = true;
  mbr.m4_fw_encryption_mode = 1;
  mbr.mbr_variant = 0x0c;
  sim::nwp::configure(world_with(mbr));
  report('_');

  const char* keys[] = {"sl_firmware_commit", "sl_firmware_commit_dirty", "sl_firmware_branch",
                        "sl_firmware_version", "sl_firmware_builddate", "sl_firmware_target",
                        "sl_firmware_api_major", "sl_firmware_api_minor", "sl_firmware_origin_fork",
                        "sl_firmware_origin_git", "sl_wifi_mac", "sl_ble_mac", "sl_nwp_firmware",
                        "sl_nwp_antirollback", "sl_nwp_signature", "sl_nwp_encrypt", "sl_nwp_secureboot",
                        "sl_m4_antirollback", "sl_m4_signature", "sl_m4_encrypt", "sl_m4_secureboot",
                        "sl_m4_encryptionmode", "sl_m4_accessfromtass", "sl_m4_debug", "sl_nwp_debug",
                        "sl_mbr_variant"};
  ASSERT_EQ(rows.size(), std::size(keys));
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].key, keys[i]);
    EXPECT_EQ(rows[i].last, i + 1 == rows.size()) << keys[i];
  }
  const std::pair<const char*, const char*> values[] = {
      {"sl_firmware_api_major", "0"},   {"sl_firmware_api_minor", "0"},
      {"sl_wifi_mac", "02:17:00:00:00:0a"}, {"sl_ble_mac", "02:17:00:00:00:0b"},
      {"sl_nwp_firmware", "9117.2.12.1.3.0.700"},
      {"sl_nwp_antirollback", "true"},  {"sl_nwp_signature", "false"},
      {"sl_nwp_encrypt", "xts"},        {"sl_nwp_secureboot", "true"},
      {"sl_m4_antirollback", "false"},  {"sl_m4_signature", "true"},
      {"sl_m4_encrypt", "true"},        {"sl_m4_secureboot", "false"},
      {"sl_m4_encryptionmode", "ctr"},  {"sl_m4_accessfromtass", "false"},
      {"sl_m4_debug", "false"},         {"sl_nwp_debug", "true"},
      {"sl_mbr_variant", "0c"},
  };
  for (const auto& [key, value] : values) EXPECT_EQ(value_of(key), value) << key;
  EXPECT_TRUE(value_of("sl_firmware_commit_dirty") == "true" || value_of("sl_firmware_commit_dirty") == "false");
  EXPECT_EQ(talovar_test::Log().find("Failed to get NWP info"), std::string::npos);
}

// With '.' the commit and the branch get a word more; a chip that forbids no debugging says so;
// an encryption mode of 3 has no name.
TEST(QuorHalInfoTest, DottedKeysAndAChipWithoutRestrictions) {
  sim::nwp::Mbr mbr;
  mbr.m4_fw_encryption_mode = 3;
  sim::nwp::configure(world_with(mbr));
  report('.');
  ASSERT_EQ(rows.size(), 26u);
  EXPECT_EQ(rows[0].key, "sl.firmware.commit.hash");
  EXPECT_EQ(rows[2].key, "sl.firmware.branch.name");
  EXPECT_EQ(value_of("sl.m4.encryptionmode"), "unknown");
  EXPECT_EQ(value_of("sl.nwp.encrypt"), "none");
  EXPECT_EQ(value_of("sl.m4.debug"), "true");
  EXPECT_EQ(value_of("sl.nwp.debug"), "true");
  EXPECT_EQ(value_of("sl.m4.accessfromtass"), "true");
  EXPECT_EQ(value_of("sl.mbr.variant"), "01");
}

// The report's own requests: other threads (the supervisor's key check) use the NWP meanwhile.
uint64_t info_requests() {
  uint64_t total = 0;
  for (const int command : {SIM_NWP_CMD_GET_BLE_ADDRESS, SIM_NWP_CMD_GET_VERSION, SIM_NWP_CMD_GET_MAC}) {
    const auto& counters = sim::nwp::counters();
    const auto found = counters.find("requests." + std::to_string(command));
    if (found != counters.end()) total += found->second;
  }
  return total;
}

// The BLE address never comes; the version only on the fourth try. Answers once given are not
// asked again, the missing one reads "unknown", one line says so, and the report is complete.
TEST(QuorHalInfoTest, ANetworkProcessorThatFailsRequestsLeavesUnknownAndOneLogLine) {
  sim::nwp::configure(world_with({}));
  static uint64_t requests_before, requests_after;
  Boot<BootStage::Firmware>([] {
    // Once the Wi-Fi service's start-up requests and the information hook's own report (sent
    // when the link is up) are done.
    quor_record_open("wifi");
    quor_delay_ms(3000);
    sim::nwp::fail_requests(SIM_NWP_CMD_GET_BLE_ADDRESS, 0x07, UINT32_MAX);
    sim::nwp::fail_requests(SIM_NWP_CMD_GET_VERSION, 0x07, 3);
    requests_before = info_requests();
    quor_hal_info_get(collect, '_', nullptr);
    requests_after = info_requests();
  });
  run_device();
  ASSERT_EQ(rows.size(), 26u);
  EXPECT_EQ(value_of("sl_ble_mac"), "unknown");
  EXPECT_EQ(value_of("sl_nwp_firmware"), "9117.2.12.1.3.0.700");
  EXPECT_EQ(value_of("sl_wifi_mac"), "02:17:00:00:00:0a");
  EXPECT_TRUE(rows.back().last);
  // Ten BLE requests, four version requests, one MAC request.
  EXPECT_EQ(requests_after - requests_before, 15u);
  const std::string log = talovar_test::Log();
  const size_t first = log.find("Failed to get NWP info");
  EXPECT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("Failed to get NWP info", first + 1), std::string::npos);
}

}  // namespace

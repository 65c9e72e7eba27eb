/*
 * Tests for the world parser and the network processor's common flash. They check that a full
 * world file fills the World's fields, that the phone's settings are read with the interval
 * converted to units, and that the chip's boot record settings end up in mbr_image. They also
 * check that each kind of malformed world is refused with a message naming where, and that flash
 * content written through one CommonFlash is read back by a new one over the same directory.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>

#include "common_flash.h"
#include "sim/nwp_world.h"

namespace {

using sim::nwp::parse_world;

TEST(NwpWorldTest, AFullWorldFileIsRead) {
  std::string error;
  // The second access point gives only ssid, bssid and security, so its other fields come from the
  // defaults.
  const auto world = parse_world(R"({"nwp": {"wifi_mac": "02:17:00:00:00:0a", "ble_address": "02:17:00:00:00:0b",
      "firmware_version": {"major": 3, "build": 700}, "key_wrapping": false},
    "access_points": [{"ssid": "Workshop", "bssid": "a0:b1:c2:00:00:01", "channel": 6, "security": "wpa2",
      "passphrase": "correct horse", "rssi": -48},
      {"ssid": "Lab", "bssid": "a0:b1:c2:00:00:02", "security": "enterprise"}]})",
                                 error);
  ASSERT_TRUE(world) << error;
  EXPECT_EQ(sim::nwp::mac_text(world->wifi_mac), "02:17:00:00:00:0a");
  EXPECT_EQ(world->ble_address[5], 0x0b);
  EXPECT_EQ(world->firmware_version.major, 3);
  EXPECT_EQ(world->firmware_version.build, 700);
  EXPECT_FALSE(world->key_wrapping);
  // Checking the default proves that the file's false really overrode something, not that it
  // merely matched the default.
  EXPECT_TRUE(sim::nwp::default_world().key_wrapping);
  ASSERT_EQ(world->access_points.size(), 2u);
  EXPECT_EQ(world->access_points[0].rssi, -48);
  EXPECT_EQ(world->access_points[1].security, sim::nwp::Security::Enterprise);
}

TEST(NwpWorldTest, ThePhonesSettingsAreRead) {
  std::string error;
  const auto world = parse_world(R"({"phone": {"address": "5c:17:00:00:00:09", "mtu": 100,
      "connection_interval_ms": 7.5, "le_2m": false, "data_length_extension": false, "phy_busy": 3}})",
                                 error);
  ASSERT_TRUE(world) << error;
  EXPECT_EQ(sim::nwp::mac_text(world->phone.address), "5c:17:00:00:00:09");
  EXPECT_EQ(world->phone.mtu, 100);
  // 7.5 ms in 1.25 ms units: 7.5 * 4 / 5 = 6.
  EXPECT_EQ(world->phone.connection_interval_units, 6);
  EXPECT_FALSE(world->phone.le_2m);
  EXPECT_FALSE(world->phone.data_length_extension);
  EXPECT_EQ(world->phone.phy_busy, 3);
}

// Every setting set: the record carries them at the bytes and bits the chip defines, and nothing
// anywhere else.
TEST(NwpWorldTest, TheChipsBootRecordHoldsTheWorldsSettingsAtTheirPlaces) {
  std::string error;
  const auto world = parse_world(R"({"chip": {"mbr": {"ta_secure_boot_enable": true, "ta_anti_roll_back": true,
      "ta_digital_signature_validation": true, "m4_anti_roll_back": true, "m4_digital_signature_validation": true,
      "ta_encrypt_firmware": 2, "m4_secure_boot_enable": true, "m4_encrypt_firmware": true, "disable_ta_jtag": true,
      "disable_m4_jtag": true, "disable_m4_access_frm_tass_sec": true, "m4_fw_encryption_mode": 3,
      "mbr_variant": 171}}})",
                                 error);
  ASSERT_TRUE(world) << error;
  // Every byte of the image is compared: bytes named in `expected` must hold those values, and
  // every other byte must be zero.
  const auto image = sim::nwp::mbr_image(world->mbr);
  const std::map<size_t, uint8_t> expected = {{0x151, 0xC0}, {0x152, 0x07}, {0x157, 0x04}, {0x159, 0x30},
                                              {0x15F, 0x10}, {0x162, 0x14}, {0x165, 0x30}, {0x194, 0xAB}};
  for (size_t i = 0; i < image.size(); ++i) {
    const auto it = expected.find(i);
    EXPECT_EQ(image[i], it == expected.end() ? 0 : it->second) << "byte 0x" << std::hex << i;
  }
}

TEST(NwpWorldTest, AMalformedWorldIsRefusedSayingWhere) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"{", "not valid JSON"},
      {"[]", "the world is a JSON object"},
      {R"({"aps": []})", "unknown key \"aps\""},
      {R"({"nwp": {"wifi_mac": "02:17:00:00:00"}})", "nwp.wifi_mac: a MAC address"},
      {R"({"nwp": {"firmware_version": {"major": 300}}})", "nwp.firmware_version.major: a whole number 0..255"},
      {R"({"nwp": {"key_wrapping": "no"}})", "nwp.key_wrapping: true or false"},
      {R"({"access_points": {}})", "access_points: an array"},
      {R"({"chip": {"mbr": {"secure": true}}})", "chip.mbr: unknown key \"secure\""},
      {R"({"chip": {"mbr": {"disable_m4_jtag": 1}}})", "chip.mbr: disable_m4_jtag: true or false"},
      {R"({"chip": {"mbr": {"m4_fw_encryption_mode": 4}}})", "chip.mbr: m4_fw_encryption_mode: a whole number 0..3"},
      {R"({"chip": {"otp": {}}})", "chip: unknown key \"otp\""},
      {R"({"access_points": [{"ssid": "A"}]})", "access_points[0]: ssid and bssid are required"},
      {R"({"access_points": [{"ssid": "A", "bssid": "a0:b1:c2:00:00:01", "security": "wpa4"}]})",
       "access_points[0]: security: one of open wpa wpa2 wep wpa-wpa2 wpa3 wpa3-transition enterprise"},
      {R"({"access_points": [{"ssid": "A", "bssid": "a0:b1:c2:00:00:01", "channel": 15}]})",
       "access_points[0]: channel: a whole number 1..14"},
      {R"({"access_points": [{"ssid": "", "bssid": "a0:b1:c2:00:00:01"}]})", "ssid: 1 to 32 bytes"},
      {R"({"access_points": [{"ssid": "A", "bssid": "a0:b1:c2:00:00:01"}, {"ssid": "B", "bssid": "a0:b1:c2:00:00:01"}]})",
       "access_points[1]: bssid a0:b1:c2:00:00:01 appears twice"},
      {R"({"phone": {"mtu": 22}})", "phone.mtu: a whole number 23..517"},
      {R"({"phone": {"connection_interval_ms": 8}})", "phone.connection_interval_ms: 7.5..4000 in steps of 1.25"},
      {R"({"phone": {"le_2m": "yes"}})", "phone.le_2m: true or false"},
      {R"({"phone": {"pin": 1}})", "phone: unknown key \"pin\""},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(parse_world(c.text, error)) << c.text;
    // Only a fragment has to appear, so cases can leave out prefixes. The empty-ssid case, for
    // example, does not spell out "access_points[0]: ".
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << "\n" << error;
  }
}

// The common flash outlives the device: a new model over the same directory reads what was
// written, as NOR left it.
TEST(NwpCommonFlashTest, ContentSurvivesInTheStateDirectory) {
  // mkdtemp replaces the six X's in place and creates the directory, giving each run a fresh one.
  char dir[] = "/tmp/talovar-nwp-flash-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  std::string error;
  const uint8_t data[3] = {0x01, 0x02, 0x03};
  const uint8_t over[3] = {0xFF, 0x0E, 0xFF};
  {
    // The inner scope destroys this flash before `again` opens the same directory, so only what
    // persisted can be read back.
    sim::nwp::CommonFlash flash(0x2000);
    ASSERT_TRUE(flash.persist_in(dir, error)) << error;
    ASSERT_TRUE(flash.write(0x1FFD, data, 3));
    // The second write over the same three bytes leaves old AND new: 0x01 & 0xFF = 0x01, 0x02 &
    // 0x0E = 0x02, 0x03 & 0xFF = 0x03.
    ASSERT_TRUE(flash.write(0x1FFD, over, 3));
    // 0x1FFE + 3 = 0x2001 is past the 0x2000-byte size, so the write is refused.
    EXPECT_FALSE(flash.write(0x1FFE, data, 3)) << "past the end";
    EXPECT_FALSE(flash.erase(0x0800, 0x1000)) << "not on a sector boundary";
  }
  sim::nwp::CommonFlash again(0x2000);
  ASSERT_TRUE(again.persist_in(dir, error)) << error;
  uint8_t back[4];
  // The read starts one byte before the written ones: 0x1FFC was never written and reads 0xFF.
  ASSERT_TRUE(again.read(0x1FFC, 4, back));
  EXPECT_EQ(back[0], 0xFF);
  EXPECT_EQ(back[1], 0x01);
  EXPECT_EQ(back[2], 0x02) << "programming only clears bits";
  EXPECT_EQ(back[3], 0x03);
  std::filesystem::remove_all(dir);
}

}  // namespace

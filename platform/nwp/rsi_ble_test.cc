// The Bluetooth LE calls against the network processor's model and its simulated phone, in
// virtual time: the firmware side on a firmware thread, the phone driven as the control socket
// drives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "control.h"
#include "firmware_fixture.h"
#include "nwp/rsi_ble.h"
#include "nwp/sl_net.h"
#include "sim/machine.h"
#include "sim/nwp.h"
#include "sim/nwp_control.h"

namespace {

using nlohmann::json;
using talovar_test::Boot;
using talovar_test::BootStage;

// What the callbacks saw, on the driver thread; read by the test's thread (one CPU).
struct Seen {
  // Names of the callbacks in the order they ran, so a test can check that "connect" came first or
  // count connects and disconnects seen so far.
  std::vector<std::string> order;
  // Each event struct below is a copy of the most recent event of its kind, so a later event of
  // the same kind overwrites the earlier one.
  rsi_ble_event_enhance_conn_status_t connection{};
  uint16_t disconnect_reason = 0;
  uint16_t mtu = 0;
  std::vector<rsi_ble_event_write_t> writes;
  rsi_ble_event_data_length_update_t data_length{};
  rsi_ble_event_remote_features_t features{};
  rsi_ble_event_phy_update_t phy{};
  // Counts indication confirmations; on_confirm only counts and does not add to order.
  int confirmations = 0;
  rsi_bt_event_smp_resp_t pairing_request{};
  rsi_bt_event_encryption_enabled_t encryption{};
  rsi_bt_event_le_security_keys_t keys{};
  int ltk_requests = 0;
};
// The callbacks are plain functions with no context argument, so they can only report through this
// global. No test resets it, which is why reconnect and hang_up compare against counts taken just
// before they act.
Seen seen;

// The event is copied because the pointer is only used during the call; dev_addr from this copy is
// the peer handed to later driver calls.
void on_connect(uint16_t, const rsi_ble_event_enhance_conn_status_t* e) { seen.order.push_back("connect"); seen.connection = *e; }
void on_disconnect(uint16_t reason, const rsi_ble_event_disconnect_t*) {
  seen.order.push_back("disconnect");
  seen.disconnect_reason = reason;
}
void on_mtu(uint16_t, const rsi_ble_event_mtu_t* e) { seen.order.push_back("mtu"); seen.mtu = e->mtu_size; }
void on_write(uint16_t, const rsi_ble_event_write_t* e) { seen.order.push_back("write"); seen.writes.push_back(*e); }
void on_data_length(uint16_t, const rsi_ble_event_data_length_update_t* e) { seen.order.push_back("data_length"); seen.data_length = *e; }
void on_features(uint16_t, const rsi_ble_event_remote_features_t* e) { seen.order.push_back("features"); seen.features = *e; }
void on_phy(uint16_t, const rsi_ble_event_phy_update_t* e) { seen.order.push_back("phy"); seen.phy = *e; }
void on_confirm(uint16_t, const rsi_ble_set_att_resp_t*) { ++seen.confirmations; }
void on_smp_response(uint16_t, const rsi_bt_event_smp_resp_t* e) { seen.order.push_back("pair_request"); seen.pairing_request = *e; }
void on_encrypted(uint16_t, const rsi_bt_event_encryption_enabled_t* e) { seen.order.push_back("encrypted"); seen.encryption = *e; }
void on_keys(uint16_t, const rsi_bt_event_le_security_keys_t* e) { seen.order.push_back("keys"); seen.keys = *e; }
void on_ltk_request(uint16_t, const rsi_bt_event_le_ltk_request_t*) { seen.order.push_back("ltk_request"); ++seen.ltk_requests; }

// Tags any phone request with cmd "phone", sends it through the simulator's control path as the
// control socket would, and parses the JSON reply; json::parse throws if the reply is not valid
// JSON.
json phone(json command) {
  command["cmd"] = "phone";
  return json::parse(sim::control_reply(command.dump()));
}

// Waits (in virtual time) until `done` holds, at most `ms`.
template <typename F>
bool wait_for(F done, uint32_t ms = 5000) {
  // Each step delays 5 ticks and counts them as 5 of the budget, so the default 5000 allows up to
  // 1000 polls.
  for (uint32_t waited = 0; waited < ms; waited += 5) {
    if (done()) return true;
    vTaskDelay(5);
  }
  // One last check after the budget runs out, so a condition that became true during the final
  // delay still counts.
  return done();
}

// An ASSERT failure here returns early and leaves the callbacks unregistered. The callbacks are
// set once the network layer has initialised with WLAN and BLE coexistence.
void start_driver() {
  sl_wifi_device_configuration_t configuration{};
  configuration.oper_mode = SL_SI91X_CLIENT_MODE;
  configuration.coex_mode = SL_SI91X_WLAN_BLE_MODE;
  ASSERT_EQ(sl_net_init(SL_NET_WIFI_CLIENT_1_INTERFACE, &configuration), SL_STATUS_OK);
  rsi_ble_gap_register_callbacks(nullptr, on_disconnect, on_phy, on_data_length, on_connect, nullptr, nullptr, nullptr);
  rsi_ble_gap_extended_register_callbacks(on_features, nullptr);
  rsi_ble_gatt_register_callbacks(nullptr, nullptr, on_write, nullptr, nullptr, on_mtu, nullptr, on_confirm);
  rsi_ble_smp_register_callbacks(nullptr, nullptr, nullptr, nullptr, on_encrypted, on_ltk_request, on_keys,
                                 on_smp_response, nullptr);
}

// A 16-bit UUID stored in the 2-byte slot of uuid_t, such as the GATT declaration types used
// below.
uuid_t uuid16(uint16_t value) {
  uuid_t u{};
  u.size = 2;
  u.val.val16 = value;
  return u;
}

// 6E4000xx-B5A3-F393-E0A9-E50E24DCCA9E in the network processor's parts.
uuid_t nordic(uint8_t xx) {
  uuid_t u{};
  u.size = 16;
  // data1 carries the varying xx byte, so nordic(2) gives the 6E400002 RX UUID and nordic(3) the
  // 6E400003 TX UUID.
  u.val.val128.data1 = 0x6E400000u | xx;
  u.val.val128.data2 = 0xB5A3;
  u.val.val128.data3 = 0xF393;
  const uint8_t written[8] = {0xE0, 0xA9, 0xE5, 0x0E, 0x24, 0xDC, 0xCA, 0x9E};  // b8..b15
  // Swaps the bytes within each pair and reverses the last four, e.g. data4[0] gets written[1] =
  // 0xA9 and data4[4] gets written[7] = 0x9E.
  const uint8_t order[8] = {1, 0, 3, 2, 7, 6, 5, 4};
  for (int i = 0; i < 8; ++i) u.val.val128.data4[i] = written[order[i]];
  return u;
}

// Adds one attribute with the given handle, type UUID, properties and initial value. It returns
// the driver's status, where 0 means success.
int32_t add(void* service, uint16_t handle, uuid_t type, uint8_t property, const std::vector<uint8_t>& value) {
  rsi_ble_req_add_att_t att{};
  att.serv_handler = service;
  att.handle = handle;
  att.att_uuid = type;
  att.property = property;
  att.config_bitmap = RSI_BLE_ATT_CONFIG_FIRMWARE_RESPONDS;
  att.data_len = static_cast<uint16_t>(value.size());
  std::memcpy(att.data, value.data(), value.size());
  return rsi_ble_add_attribute(&att);
}

// A characteristic as the firmware registers one: declaration, value and, for notify or
// indicate, a client configuration descriptor.
void add_characteristic(void* service, uint16_t& h, uuid_t uuid, uint8_t properties) {
  // The declaration value is the properties byte, a zero byte, the value handle h+2 in
  // little-endian order, and then the raw UUID bytes (2 or 16, following uuid.size).
  std::vector<uint8_t> declaration{properties, 0, static_cast<uint8_t>(h + 2), static_cast<uint8_t>((h + 2) >> 8)};
  const auto* bytes = reinterpret_cast<const uint8_t*>(&uuid.val);
  declaration.insert(declaration.end(), bytes, bytes + uuid.size);
  // The declaration goes at h+1 with type 0x2803 and read-only property 0x02. The value goes at
  // h+2 with four zero bytes.
  ASSERT_EQ(add(service, h + 1, uuid16(0x2803), 0x02, declaration), 0);
  ASSERT_EQ(add(service, h + 2, uuid, properties, std::vector<uint8_t>(4, 0)), 0);
  // h now names the value handle, and the caller reads it from there.
  h = static_cast<uint16_t>(h + 2);
  // 0x30 is the notify (0x10) and indicate (0x20) property bits. Only those characteristics get a
  // readable and writable 0x2902 descriptor, which leaves h on the descriptor handle.
  if (properties & 0x30) {
    ASSERT_EQ(add(service, h + 1, uuid16(0x2902), 0x0A, {0, 0}), 0);
    ++h;
  }
}

constexpr const char* kRx = "6E400002-B5A3-F393-E0A9-E50E24DCCA9E";
constexpr const char* kTx = "6E400003-B5A3-F393-E0A9-E50E24DCCA9E";

// The device's side of a Nordic UART service; the handles it got.
struct Uart {
  // rx and tx are value handles; tx_cccd is the descriptor the phone writes to subscribe.
  uint16_t start, rx, tx, tx_cccd;
};
Uart register_uart() {
  rsi_ble_resp_add_serv_t service{};
  // Uses EXPECT rather than ASSERT because ASSERT cannot be used in a function that returns a
  // value.
  EXPECT_EQ(rsi_ble_add_service(nordic(1), &service), 0);
  uint16_t h = service.start_handle;
  add_characteristic(service.serv_handler, h, nordic(2), 0x08);
  const uint16_t rx = h;
  add_characteristic(service.serv_handler, h, nordic(3), 0x12);
  // Worked with start handle s: RX uses s+1 and s+2 (write only, no descriptor), so rx = s+2. TX
  // uses s+3 and s+4, and read|notify (0x12) adds a descriptor at s+5, which leaves h = s+5, tx =
  // h-1 = s+4 and tx_cccd = s+5. h-1 is the value only because TX has a descriptor.
  return Uart{service.start_handle, rx, static_cast<uint16_t>(h - 1), h};
}

void advertise() {
  // Three standard AD structures: flags 0x06, an incomplete 16-bit UUID list holding 0x308A in
  // little-endian order, and the complete name "Talovar" (length 8 = type byte plus 7 letters).
  // The first test's scan checks all three.
  const uint8_t data[] = {2, 0x01, 0x06, 3, 0x02, 0x8A, 0x30, 8, 0x09, 'T', 'a', 'l', 'o', 'v', 'a', 'r'};
  ASSERT_EQ(rsi_ble_set_advertise_data(data, sizeof data), 0);
  rsi_ble_req_adv_t params{};
  params.status = 1;
  params.adv_type = 0x80;
  params.adv_int_min = 0x100;
  params.adv_int_max = 0x200;
  params.adv_channel_map = 7;
  ASSERT_EQ(rsi_ble_start_advertising_with_values(&params), 0);
}

std::string received(const char* uuid) { return phone({{"action", "received"}, {"uuid", uuid}}).value("hex", "?"); }

TEST(RsiBleTest, PhoneConnectsWritesSubscribesAndReceivesNotificationsThroughTheDatabase) {
  // Boot takes a lambda with no captures, so results are kept in statics, which the lambda can
  // reach. The checks after RunToEnd read them once virtual time has run out.
  static Uart uart;
  static json scan, state;
  static std::string hello, notified;
  static std::vector<std::string> names;
  static int32_t busy_phy, phy, indicated, indicated_again, after_confirmation;
  // Lets phone() requests reach the network processor's simulated phone.
  sim::add_control_handler(sim::nwp::kControlCommands, sim::nwp::control_command);
  Boot<BootStage::HardwareLayer>([] {
    start_driver();
    ASSERT_EQ(rsi_bt_set_local_name(reinterpret_cast<const uint8_t*>("Talovar")), 0);
    uart = register_uart();
    advertise();
    scan = phone({{"action", "scan"}});
    ASSERT_TRUE(phone({{"action", "connect"}})["ok"].get<bool>());
    // The phone sets the MTU and data length on its own after connecting. Waiting for both keeps
    // the first setphy below colliding with the phone's procedures.
    ASSERT_TRUE(wait_for([] { return seen.mtu != 0 && seen.data_length.MaxTxOctets != 0; }));
    const uint8_t* peer = seen.connection.dev_addr;
    // The link is busy with the phone's own procedures first: asked again, it takes the request.
    busy_phy = rsi_ble_setphy(reinterpret_cast<const int8_t*>(peer), 2, 2, 0);
    phy = rsi_ble_setphy(reinterpret_cast<const int8_t*>(peer), 2, 2, 0);
    ASSERT_TRUE(wait_for([] { return seen.phy.TxPhy != 0; }));

    // Hex 68690d is "hi\r". The firmware must answer this write request before the phone goes on.
    phone({{"action", "write"}, {"uuid", kRx}, {"hex", "68690d"}});
    ASSERT_TRUE(wait_for([] { return !seen.writes.empty(); }));
    hello.assign(reinterpret_cast<const char*>(seen.writes[0].att_value), seen.writes[0].length);
    // The phone waits for our answer before anything else.
    phone({{"action", "subscribe"}, {"uuid", kTx}});
    // Leaves time for the subscribe to go out if the phone did not wait, so the size check below
    // shows it is still held back.
    vTaskDelay(200);
    EXPECT_EQ(seen.writes.size(), 1u);
    ASSERT_EQ(rsi_ble_gatt_write_response(peer, 0), 0);
    ASSERT_TRUE(wait_for([] { return seen.writes.size() == 2; }));
    // Answers the descriptor write, which completes the subscription.
    ASSERT_EQ(rsi_ble_gatt_write_response(peer, 0), 0);
    vTaskDelay(100);
    const uint8_t text[] = "hello";
    // Length 5 leaves out the terminating nul of the 6-byte array. With the phone subscribed,
    // setting the value sends a notification, which received() reports as 68656c6c6f.
    ASSERT_EQ(rsi_ble_set_local_att_value(uart.tx, 5, text), 0);
    ASSERT_TRUE(wait_for([] { return received(kTx) == "68656c6c6f"; }));
    // One indication at a time: the second waits for the phone's confirmation of the first.
    const uint8_t more[] = "!";
    indicated = rsi_ble_indicate_value(peer, uart.tx, 1, more);
    indicated_again = rsi_ble_indicate_value(peer, uart.tx, 1, more);
    ASSERT_TRUE(wait_for([] { return seen.confirmations == 1; }));
    after_confirmation = rsi_ble_indicate_value(peer, uart.tx, 1, more);
    ASSERT_TRUE(wait_for([] { return seen.confirmations == 2; }));
    // Reads the phone's view of the link before it disconnects.
    state = phone({{"action", "state"}});
    ASSERT_TRUE(phone({{"action", "disconnect"}})["ok"].get<bool>());
    ASSERT_TRUE(wait_for([] { return seen.disconnect_reason != 0; }));
  });
  // Drives virtual time for up to 60 seconds, which lets the firmware lambda run to its end.
  talovar_test::RunToEnd(60 * sim::kSec);

  // The checks below read what the lambda stored in statics and in seen.
  ASSERT_EQ(scan["devices"].size(), 1u);
  EXPECT_EQ(scan["devices"][0]["name"], "Talovar");
  EXPECT_EQ(scan["devices"][0]["flags"], 6);
  EXPECT_EQ(scan["devices"][0]["uuids"], json::array({"308A"}));
  EXPECT_EQ(scan["devices"][0]["address"], "02:17:00:00:00:02");

  EXPECT_EQ(seen.order.front(), "connect");
  EXPECT_EQ(seen.connection.role, 1);
  const uint8_t phone_address[] = {0x01, 0x00, 0x00, 0x00, 0x17, 0x5c};
  EXPECT_EQ(std::memcmp(seen.connection.dev_addr, phone_address, 6), 0);
  EXPECT_EQ(seen.mtu, 247);
  EXPECT_EQ(seen.data_length.MaxTxOctets, 251);
  EXPECT_EQ(seen.features.remote_features[0] & 0x20, 0x20) << "data length extension";
  EXPECT_EQ(seen.features.remote_features[1] & 0x01, 0x01) << "2M PHY";
  // The first request met the link busy and was refused; the repeat was accepted and produced a
  // PHY update event.
  EXPECT_EQ(busy_phy, RSI_BLE_ERROR_PHY_REQUEST_REFUSED);
  EXPECT_EQ(phy, 0);
  EXPECT_EQ(seen.phy.TxPhy, 2);

  ASSERT_EQ(seen.writes.size(), 2u);
  EXPECT_EQ(seen.writes[0].handle, uart.rx);
  EXPECT_EQ(seen.writes[0].pkt_type, RSI_BLE_WRITE_REQUEST_EVENT);
  EXPECT_EQ(hello, "hi\r");
  EXPECT_EQ(seen.writes[1].handle, uart.tx_cccd);
  EXPECT_EQ(seen.writes[1].length, 2);
  EXPECT_EQ(seen.writes[1].att_value[0], 1) << "notifications, the characteristic cannot indicate";

  // The first indication was accepted; the second was rejected while the first was unconfirmed; a
  // third after confirmation succeeded.
  EXPECT_EQ(indicated, 0);
  EXPECT_EQ(indicated_again, RSI_ERROR_BLE_ATT_CMD_IN_PROGRESS);
  EXPECT_EQ(after_confirmation, 0);
  EXPECT_TRUE(state["connected"]);
  EXPECT_EQ(state["mtu"], 247);
  EXPECT_EQ(state["phy"], "2M");
  EXPECT_EQ(seen.disconnect_reason, 0x13) << "the phone ended the link";
}

// Advertising as the worker does with a bond: to the bonded identity only, from a resolvable
// private address.
void advertise_to(const uint8_t* identity, uint8_t identity_type) {
  // Clearing first leaves exactly one accept-list entry, the bonded identity.
  ASSERT_EQ(rsi_ble_clear_acceptlist(), 0);
  ASSERT_EQ(rsi_ble_addto_acceptlist(identity, identity_type), 0);
  rsi_ble_req_adv_t params{};
  params.status = 1;
  params.adv_type = 0x80;
  params.filter_type = 3;
  params.own_addr_type = 3;
  // Directs advertising at the identity address given, with the same interval and channel map as
  // advertise().
  params.direct_addr_type = identity_type;
  std::memcpy(params.direct_addr, identity, 6);
  params.adv_int_min = 0x100;
  params.adv_int_max = 0x200;
  params.adv_channel_map = 7;
  ASSERT_EQ(rsi_ble_start_advertising_with_values(&params), 0);
}

void reconnect() {
  // Counts earlier connects so the wait only ends on a new connect event, whatever earlier tests
  // left in seen.order.
  const size_t connects = std::count(seen.order.begin(), seen.order.end(), "connect");
  ASSERT_TRUE(phone({{"action", "connect"}})["ok"].get<bool>());
  ASSERT_TRUE(wait_for([connects] {
    return static_cast<size_t>(std::count(seen.order.begin(), seen.order.end(), "connect")) > connects;
  }));
}

void hang_up() {
  // Same counting approach as reconnect, for disconnect events. The phone's reply is not checked
  // here.
  const size_t before = std::count(seen.order.begin(), seen.order.end(), "disconnect");
  phone({{"action", "disconnect"}});
  ASSERT_TRUE(wait_for([before] {
    return static_cast<size_t>(std::count(seen.order.begin(), seen.order.end(), "disconnect")) > before;
  }));
}

TEST(RsiBleTest, PairingBondsAndTheBondedPhoneComesBackToAPrivateAddressOnlyItsBondResolves) {
  static json paired, first_scan, back, second_scan, forgotten;
  static rsi_bt_event_encryption_enabled_t first{}, again{};
  static std::string public_address;
  // Set before pairing so the test can check that the key event hands back this same local IRK.
  static const uint8_t local_irk[16] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                        0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01};
  sim::add_control_handler(sim::nwp::kControlCommands, sim::nwp::control_command);
  Boot<BootStage::HardwareLayer>([] {
    start_driver();
    ASSERT_EQ(rsi_ble_set_local_irk_value(local_irk), 0);
    register_uart();
    advertise();
    // The public address the phone sees, used later to tell the bonded connection apart from the
    // private one.
    public_address = phone({{"action", "scan"}})["devices"][0]["address"];
    // Setting RSI_BLE_TEST_PCAP also writes an air capture of this test to that path.
    if (const char* capture = std::getenv("RSI_BLE_TEST_PCAP")) {
      std::string error;
      ASSERT_TRUE(sim::nwp::ble_capture(capture, error)) << error;
    }
    reconnect();
    const uint8_t* peer = seen.connection.dev_addr;
    phone({{"action", "pair"}});
    // The phone's pairing request arrives first, and the firmware answers it below.
    ASSERT_TRUE(wait_for([] { return seen.pairing_request.auth_req != 0; }));
    ASSERT_EQ(rsi_ble_smp_pair_response(peer, RSI_BLE_IO_NO_INPUT_NO_OUTPUT, 1), 0);
    // Key distribution ends pairing; a nonzero first identity byte shows the keys event arrived.
    ASSERT_TRUE(wait_for([] { return seen.keys.Identity_addr[0] != 0; }));
    first = seen.encryption;
    // Polls the phone's state, making one control request per 5-tick step, until it reports a
    // bond.
    ASSERT_TRUE(wait_for([] { return phone({{"action", "state"}})["bonded"].get<bool>(); }));
    paired = phone({{"action", "state"}});

    // What the worker does with the new keys.
    const rsi_bt_event_le_security_keys_t keys = seen.keys;
    // Adds the phone's identity and both IRKs to the resolving list, then turns resolution on
    // before advertising from a private address.
    ASSERT_EQ(rsi_ble_resolvlist(RSI_BLE_RESOLVING_LIST_ADD, keys.Identity_addr_type, keys.Identity_addr,
                                 keys.remote_irk, keys.local_irk), 0);
    ASSERT_EQ(rsi_ble_set_addr_resolution_enable(1, 900), 0);
    hang_up();

    advertise_to(keys.Identity_addr, keys.Identity_addr_type);
    first_scan = phone({{"action", "scan"}})["devices"][0];
    reconnect();
    // On reconnect the phone asks for the stored key instead of pairing again, and the firmware
    // replies with the LTK saved from the first encryption event.
    ASSERT_TRUE(wait_for([] { return seen.ltk_requests == 1; }));
    ASSERT_EQ(rsi_ble_ltk_req_reply(seen.connection.dev_addr, static_cast<uint8_t>(1 | 0x80), first.localltk), 0);
    ASSERT_TRUE(wait_for([] { return phone({{"action", "state"}})["bonded"].get<bool>(); }));
    again = seen.encryption;
    // back is expected to show the same private address as first_scan, and again to carry the same
    // LTK as first.
    back = phone({{"action", "state"}});
    hang_up();
    advertise_to(keys.Identity_addr, keys.Identity_addr_type);
    second_scan = phone({{"action", "scan"}})["devices"][0];

    // Forgotten on the device: it answers the phone's key request negatively.
    ASSERT_EQ(rsi_ble_resolvlist(RSI_BLE_RESOLVING_LIST_CLEAR, 0, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(rsi_ble_stop_advertising(), 0);
    advertise();
    reconnect();
    ASSERT_TRUE(wait_for([] { return seen.ltk_requests == 2; }));
    ASSERT_EQ(rsi_ble_ltk_req_reply(seen.connection.dev_addr, 0, nullptr), 0);
    // After the negative reply the phone drops its bond but keeps the link.
    ASSERT_TRUE(wait_for([] { return !phone({{"action", "state"}})["has_bond"].get<bool>(); }));
    forgotten = phone({{"action", "state"}});
  });
  talovar_test::RunToEnd(120 * sim::kSec);

  // Bit 0x01 asks for bonding and 0x08 for Secure Connections, and the phone's request must set
  // both.
  EXPECT_EQ(seen.pairing_request.auth_req & 0x09, 0x09) << "bonding, Secure Connections";
  EXPECT_EQ(seen.pairing_request.io_cap, RSI_BLE_IO_NO_INPUT_NO_OUTPUT);
  EXPECT_EQ(first.enabled, 1);
  EXPECT_EQ(first.sc_enable, 1);
  EXPECT_NE(std::vector<uint8_t>(first.localltk, first.localltk + 16), std::vector<uint8_t>(16, 0));
  EXPECT_EQ(std::memcmp(seen.keys.local_irk, local_irk, 16), 0);
  // The LTK handed over in the keys event matches the one from the encryption event.
  EXPECT_EQ(std::memcmp(seen.keys.remote_ltk, first.localltk, 16), 0);
  const uint8_t phone_identity[] = {0x01, 0x00, 0x00, 0x00, 0x17, 0x5c};
  EXPECT_EQ(std::memcmp(seen.keys.Identity_addr, phone_identity, 6), 0);
  EXPECT_NE(std::vector<uint8_t>(seen.keys.remote_irk, seen.keys.remote_irk + 16), std::vector<uint8_t>(16, 0));
  EXPECT_TRUE(paired["bonded"]);
  EXPECT_EQ(paired["address"], public_address);

  EXPECT_EQ(first_scan["address_type"], "random");
  EXPECT_TRUE(first_scan["resolved"]);
  EXPECT_NE(first_scan["address"], public_address);
  EXPECT_TRUE(back["bonded"]);
  EXPECT_TRUE(back["resolved"]);
  EXPECT_EQ(back["address"], first_scan["address"]);
  EXPECT_EQ(std::memcmp(again.localltk, first.localltk, 16), 0);
  EXPECT_TRUE(second_scan["resolved"]);
  EXPECT_NE(second_scan["address"], first_scan["address"]) << "a new private address each time";

  EXPECT_FALSE(forgotten["bonded"]);
  EXPECT_TRUE(forgotten["connected"]) << "the phone stays, unencrypted, and may pair again";
}

// Runs a shell command and returns its standard output.
std::string run(const std::string& command) {
  // Returns an empty string if popen fails. Output is read in 4096-byte chunks until fread returns
  // 0, and the exit status from pclose is ignored.
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// The values tshark shows for `field`, one per packet that has it, in capture order.
std::vector<std::string> decoded(const std::string& file, const std::string& field) {
  std::vector<std::string> out;
  // field is pasted into the command as it is, so a caller can add tshark options after it, as the
  // -Y filter below does.
  const std::string text = run("tshark -r '" + file + "' -T fields -e " + field + " 2>/dev/null");
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    // Empty lines come from packets without the field and are skipped. Text after the last newline
    // is dropped.
    if (end > start) out.push_back(text.substr(start, end - start));
  }
  return out;
}

TEST(RsiBleTest, TheAirCaptureDecodesIntoTheAdvertisingAttAndSmpOperations) {
  // Without tshark the capture cannot be decoded, so the test is skipped rather than failed.
  if (run("command -v tshark").empty()) GTEST_SKIP() << "tshark is not installed: the capture cannot be judged";
  static std::string file;
  static uint16_t tx_handle;
  file = ::testing::TempDir() + "rsi_ble_capture.pcap";
  sim::add_control_handler(sim::nwp::kControlCommands, sim::nwp::control_command);
  Boot<BootStage::HardwareLayer>([] {
    std::string error;
    // The capture starts before the driver, so it also holds the advertising and the connection
    // request.
    ASSERT_TRUE(sim::nwp::ble_capture(file, error)) << error;
    start_driver();
    const Uart uart = register_uart();
    tx_handle = uart.tx;
    advertise();
    reconnect();
    const uint8_t* peer = seen.connection.dev_addr;
    phone({{"action", "pair"}});
    ASSERT_TRUE(wait_for([] { return seen.pairing_request.auth_req != 0; }));
    ASSERT_EQ(rsi_ble_smp_pair_response(peer, RSI_BLE_IO_NO_INPUT_NO_OUTPUT, 1), 0);
    ASSERT_TRUE(wait_for([] { return phone({{"action", "state"}})["bonded"].get<bool>(); }));
    phone({{"action", "write"}, {"uuid", kRx}, {"hex", "68690d"}});
    phone({{"action", "subscribe"}, {"uuid", kTx}});
    // The write arrives before the subscribe, and each must be answered before the phone sends the
    // next, so this answers them one at a time.
    for (size_t answered = 0; answered < 2; ++answered) {
      ASSERT_TRUE(wait_for([answered] { return seen.writes.size() > answered; }));
      ASSERT_EQ(rsi_ble_gatt_write_response(peer, 0), 0);
    }
    // Waits until the phone is idle, so the notification is the last ATT packet in the capture.
    ASSERT_TRUE(wait_for([] { return !phone({{"action", "state"}})["busy"].get<bool>(); }));
    const uint8_t text[] = "hello";
    ASSERT_EQ(rsi_ble_set_local_att_value(uart.tx, 5, text), 0);
    ASSERT_TRUE(wait_for([] { return received(kTx) == "68656c6c6f"; }));
    hang_up();
  });
  talovar_test::RunToEnd(60 * sim::kSec);

  const auto adv = decoded(file, "btle.advertising_header.pdu_type");
  ASSERT_GE(adv.size(), 2u);
  EXPECT_EQ(adv[0], "0x00") << "ADV_IND";
  EXPECT_EQ(adv.back(), "0x05") << "CONNECT_IND";
  // SMP opcodes in order: pairing request and response, both public keys, confirm, both randoms,
  // both DHKey checks, then identity information and identity address information from each side.
  const std::vector<std::string> smp = {"0x01", "0x02", "0x0c", "0x0c", "0x03", "0x04", "0x04",
                                        "0x0d", "0x0d", "0x08", "0x09", "0x08", "0x09"};
  EXPECT_EQ(decoded(file, "btsmp.opcode"), smp);
  const auto att = decoded(file, "btatt.opcode");
  // MTU exchange, discovery (group type, type, find information), the two writes, the notification.
  for (const char* op : {"0x02", "0x03", "0x10", "0x11", "0x08", "0x09", "0x04", "0x05", "0x12", "0x13", "0x1b"}) {
    EXPECT_NE(std::find(att.begin(), att.end(), op), att.end()) << op;
  }
  ASSERT_FALSE(att.empty());
  // The "hello" notification comes after all other ATT traffic.
  EXPECT_EQ(att.back(), "0x1b");
  char handle[8];
  // Formats the handle the way tshark prints it; a TX handle of 20, for example, gives "0x0014",
  // which fits the 8-byte buffer with its nul.
  std::snprintf(handle, sizeof handle, "0x%04x", tx_handle);
  // The filter keeps only notification frames whose bytes include "hello", and exactly one should
  // match, on the TX value handle.
  EXPECT_EQ(decoded(file, "btatt.handle -Y 'btatt.opcode == 0x1b && frame contains 68:65:6c:6c:6f'"),
            std::vector<std::string>{handle})
      << "the notification of \"hello\"";
  const auto control = decoded(file, "btle.control_opcode");
  ASSERT_FALSE(control.empty());
  EXPECT_EQ(control.back(), "0x02") << "LL_TERMINATE_IND";
  // Every packet's CRC checks, and nothing is malformed or out of sequence.
  EXPECT_EQ(run("tshark -r '" + file + "' -Y 'btle.crc.incorrect || _ws.malformed || _ws.expert.severity >= "
                "6291456' 2>/dev/null"),
            "");
}

}  // namespace

/*
 * Tests WifiClient through a send function that keeps the last message sent and handlers that
 * record every answer and state report. Device messages are built as zeroed WifiResponse structs,
 * filled in field by field and fed to receive() as their raw bytes. The tests cover how requests
 * are encoded, what connect() refuses, how answers and reports are decoded, how malformed messages
 * are counted, the security mode names, and the tables and JSON rendered for the tool.
 */
#include "host/wifi_client.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace talovar::host {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the struct's object representation, so the message is exactly sizeof(WifiResponse) bytes,
// the one size receive() accepts.
Bytes bytes_of(const WifiResponse& response) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&response);
  return Bytes(p, p + sizeof response);
}

// Every network gets WPA2, and its RSSI is stored as the unsigned magnitude the device sends; the
// client is expected to negate it (48 becomes -48). The SSID is copied without a NUL, so shorter
// names rely on the zeroed struct for their end, and a 32-byte name fills its field completely.
WifiResponse scan_answer(std::vector<std::pair<std::string, std::uint8_t>> networks) {
  WifiResponse response{};
  response.type = WifiRequestTypeScan;
  for (std::size_t i = 0; i < networks.size(); ++i) {
    std::memcpy(response.scan_results.data[i].ssid, networks[i].first.data(),
                networks[i].first.size());
    response.scan_results.data[i].security_mode = WifiSecurityModeWpa2;
    response.scan_results.data[i].rssi = networks[i].second;
  }
  response.scan_results.count = static_cast<std::uint8_t>(networks.size());
  return response;
}

// Collects what the client produced; `sent` holds only the most recent message because each send
// overwrites it.
struct Received {
  std::vector<WifiAnswer> answers;
  std::vector<WifiLinkState> states;
  Bytes sent;
};

// The lambdas keep `received` by reference, so it must outlive the client. The client holds a
// std::mutex and cannot be moved, so handlers are set on a heap object that is returned by
// pointer.
std::unique_ptr<WifiClient> client_for(Received& received) {
  auto client = std::make_unique<WifiClient>([&received](std::span<const std::uint8_t> m) {
    received.sent.assign(m.begin(), m.end());
    return true;
  });
  client->set_answer_handler([&received](const WifiAnswer& a) { received.answers.push_back(a); });
  client->set_state_handler([&received](const WifiLinkState& s) { received.states.push_back(s); });
  return client;
}

// Checks that each argument-less request is WifiRequestSize bytes long, starts with its type byte
// and passes the wire's own wifi_request_check.
TEST(WifiClient, RequestsAreWholeHundredByteMessagesTheDeviceAccepts) {
  Received received;
  const auto owned = client_for(received);
  WifiClient& client = *owned;
  // Member function pointers let one loop drive request_mac, scan and disconnect.
  const struct {
    bool (WifiClient::*send)();
    std::uint8_t type;
  } cases[] = {{&WifiClient::request_mac, WifiRequestTypeInit},
               {&WifiClient::scan, WifiRequestTypeScan},
               {&WifiClient::disconnect, WifiRequestTypeDisconnect}};
  for (const auto& c : cases) {
    ASSERT_TRUE((client.*c.send)());
    ASSERT_EQ(received.sent.size(), WifiRequestSize);
    EXPECT_EQ(received.sent[0], c.type);
    EXPECT_EQ(wifi_request_check(received.sent.data(), received.sent.size()), WifiRequestCheckOk);
  }
  ASSERT_TRUE(client.connect("Workshop", "correct horse", WifiSecurityModeWpa2));
  WifiRequest request;
  ASSERT_EQ(received.sent.size(), sizeof request);
  // The connect message is copied back into a WifiRequest. EXPECT_STREQ then needs each text field
  // to end in a NUL inside its array.
  std::memcpy(&request, received.sent.data(), sizeof request);
  EXPECT_EQ(request.type, WifiRequestTypeConnect);
  EXPECT_STREQ(request.credentials.ssid, "Workshop");
  EXPECT_STREQ(request.credentials.passphrase, "correct horse");
  EXPECT_EQ(request.credentials.security_mode, WifiSecurityModeWpa2);
}

// Each case must return false, name the reason in `problem` and send nothing. A fresh client per
// case keeps `received.sent` empty unless that case sent something.
TEST(WifiClient, ConnectRefusesWhatTheWireCannotCarry) {
  const struct {
    std::string ssid, passphrase;
    WifiSecurityMode security;
    const char* problem;
  } cases[] = {
      {"", "", WifiSecurityModeOpen, "1 to 32 bytes"},
      {std::string(33, 's'), "", WifiSecurityModeOpen, "1 to 32 bytes"},
      {"Net", std::string(64, 'p'), WifiSecurityModeWpa2, "at most 63"},
      {std::string("a\0b", 3), "", WifiSecurityModeOpen, "NUL"},
      {"Net", "x", WifiSecurityModeUnsupported, "security mode"},
      {"Net", "x", WifiSecurityModeMax, "security mode"},
  };
  // The "a\0b" case is built with an explicit length of 3 so that the embedded NUL stays in the
  // string.
  for (const auto& c : cases) {
    Received received;
    const auto owned = client_for(received);
    WifiClient& client = *owned;
    std::string problem;
    EXPECT_FALSE(client.connect(c.ssid, c.passphrase, c.security, &problem)) << c.problem;
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    EXPECT_TRUE(received.sent.empty()) << c.problem;
  }
  // The longest texts fit with their NULs.
  EXPECT_TRUE(wifi_connect_message(std::string(32, 's'), std::string(63, 'p'), WifiSecurityModeWpa3));
}

// Feeds an Init answer, a Scan answer and a BackendInfo report in that order. Init and Scan reach
// the answer handler, while the report reaches only the state handler and the stored state.
TEST(WifiClient, DecodesAnswersAndKeepsTheLastReportedState) {
  Received received;
  const auto owned = client_for(received);
  WifiClient& client = *owned;
  // Before any report, state() returns the default Disconnected.
  EXPECT_FALSE(client.state_reported());
  EXPECT_EQ(client.state().state, WifiBackendStateDisconnected);

  WifiResponse init{};
  init.type = WifiRequestTypeInit;
  const std::uint8_t mac[] = {0x02, 0x17, 0, 0, 0, 1};
  std::memcpy(init.hw_address, mac, sizeof mac);
  client.receive(bytes_of(init));
  // A full 32-byte SSID leaves no room for a NUL before the field's padding.
  client.receive(bytes_of(scan_answer({{"Workshop", 48}, {std::string(32, 'W'), 90}})));
  WifiResponse report{};
  report.type = WifiRequestTypeBackendInfo;
  report.backend_info.state = WifiBackendStateConnected;
  const std::uint8_t bssid[] = {0xa0, 0xb1, 0xc2, 0, 0, 1};
  std::memcpy(report.backend_info.bssid, bssid, sizeof bssid);
  // The link RSSI is a signed field and passes through unchanged, unlike the scan magnitudes.
  report.backend_info.rssi = -48;
  report.backend_info.channel = 6;
  client.receive(bytes_of(report));

  // Two answers, not three, because a BackendInfo report is not an answer to a request.
  ASSERT_EQ(received.answers.size(), 2u);
  EXPECT_EQ(received.answers[0].type, WifiRequestTypeInit);
  EXPECT_EQ(mac_text(received.answers[0].mac), "02:17:00:00:00:01");
  // The magnitudes 48 and 90 come back as -48 and -90. The 32-byte SSID comes back whole, so the
  // client bounds the name by its field size and not by a NUL.
  EXPECT_EQ(received.answers[1].networks,
            (std::vector<WifiNetwork>{{"Workshop", WifiSecurityModeWpa2, -48},
                                      {std::string(32, 'W'), WifiSecurityModeWpa2, -90}}));
  ASSERT_EQ(received.states.size(), 1u);
  EXPECT_TRUE(client.state_reported());
  const WifiLinkState state = client.state();
  EXPECT_EQ(state.state, WifiBackendStateConnected);
  EXPECT_EQ(mac_text(state.bssid), "a0:b1:c2:00:00:01");
  EXPECT_EQ(state.rssi_dbm, -48);
  EXPECT_EQ(state.channel, 6);
  EXPECT_EQ(client.malformed(), 0u);
}

// Every malformed message must raise malformed() by exactly one and set last_problem(). None may
// reach a handler or mark the state as reported.
TEST(WifiClient, RefusesMalformedMessagesAndCountsThem) {
  WifiResponse unknown_type{};
  // Only the type is bad here; every other field is zero and valid.
  unknown_type.type = WifiRequestTypeMax;
  WifiResponse unknown_status{};
  unknown_status.status = WifiStatusMax;
  // Starts from a valid empty scan and sets the count one above WifiScanResultsMax, the 28 named
  // in the problem text.
  WifiResponse too_many = scan_answer({});
  too_many.scan_results.count = WifiScanResultsMax + 1;
  WifiResponse bad_state{};
  bad_state.type = WifiRequestTypeBackendInfo;
  bad_state.backend_info.state = WifiBackendStateMax;
  // One byte short and one byte long of the 1016-byte message size.
  Bytes short_one = bytes_of(WifiResponse{});
  short_one.pop_back();
  Bytes long_one = bytes_of(WifiResponse{});
  long_one.push_back(0);

  const struct {
    Bytes message;
    const char* problem;
  } cases[] = {
      {{}, "size is not 1016 bytes"},
      {short_one, "size is not 1016 bytes"},
      {long_one, "size is not 1016 bytes"},
      {bytes_of(unknown_type), "unknown response type"},
      {bytes_of(unknown_status), "unknown status"},
      {bytes_of(too_many), "more than 28 scan results"},
      {bytes_of(bad_state), "unknown backend state"},
  };
  Received received;
  const auto owned = client_for(received);
  WifiClient& client = *owned;
  std::size_t count = 0;
  // The running count advances in step with the cases, so a case that is skipped or counted twice
  // fails at that case.
  for (const auto& c : cases) {
    client.receive(c.message);
    EXPECT_EQ(client.malformed(), ++count) << c.problem;
    EXPECT_EQ(client.last_problem(), c.problem);
  }
  EXPECT_TRUE(received.answers.empty());
  EXPECT_TRUE(received.states.empty());
  EXPECT_FALSE(client.state_reported());
}

TEST(WifiClient, SecurityNamesRoundTripAndUnknownOnesAreRefused) {
  // Every mode below Unsupported must round-trip: its display text parses back to the same mode.
  for (std::uint8_t mode = 0; mode < WifiSecurityModeUnsupported; ++mode) {
    EXPECT_EQ(wifi_security_mode_named(wifi_security_mode_text(mode)), mode);
  }
  // "unsupported" is only ever displayed, never parsed. Names are case-sensitive, so "WPA2" is
  // refused.
  EXPECT_FALSE(wifi_security_mode_named("unsupported"));
  EXPECT_FALSE(wifi_security_mode_named("WPA2"));
  EXPECT_FALSE(wifi_security_mode_named("enterprise"));
}

// In the table, the 6-byte SSID "Bad\n\"\xff" escapes to the 12 characters Bad\x0A"\xFF; the quote
// is left as it is. The SSID column is that longest entry plus two spaces (14), and the SECURITY
// column is 17 wide.
TEST(WifiRendering, TablesAlignAndEscapeAndJsonParses) {
  const std::vector<WifiNetwork> networks = {{"Workshop", WifiSecurityModeWpa2, -48},
                                             {std::string("Bad\n\"\xff", 6), WifiSecurityModeOpen, -61}};
  EXPECT_EQ(wifi_networks_table(networks),
            "SSID          SECURITY         RSSI\n"
            "Workshop      wpa2             -48 dBm\n"
            "Bad\\x0A\"\\xFF  open             -61 dBm\n");
  const auto json = nlohmann::json::parse(wifi_networks_json(networks));
  EXPECT_EQ(json["status"], "ok");
  ASSERT_EQ(json["access_points"].size(), 2u);
  EXPECT_EQ(json["access_points"][0],
            nlohmann::json::parse(R"({"ssid":"Workshop","security":"wpa2","rssi":-48})"));
  // In JSON the newline and the quote survive through JSON escapes, while the invalid byte 0xFF
  // becomes U+FFFD (EF BF BD).
  EXPECT_EQ(json["access_points"][1]["ssid"], "Bad\n\"\xEF\xBF\xBD");

  // Aggregate order is state, status, bssid, rssi, channel. The table prints them as state, bssid,
  // channel, rssi.
  WifiLinkState connected{WifiBackendStateConnected, WifiStatusOk, {0xa0, 0xb1, 0xc2, 0, 0, 1}, -48, 6};
  EXPECT_EQ(wifi_link_state_table(connected),
            "state    connected\nbssid    a0:b1:c2:00:00:01\nchannel  6\nrssi     -48 dBm\n");
  EXPECT_EQ(nlohmann::json::parse(wifi_link_state_json(connected)),
            nlohmann::json::parse(R"({"status":"ok","state":"connected","bssid":"a0:b1:c2:00:00:01",
                                      "channel":6,"rssi":-48})"));
  // Only the state is set. Since the other fields apply only while Connected, both renderings show
  // the state alone.
  const WifiLinkState away{WifiBackendStateReconnecting};
  EXPECT_EQ(wifi_link_state_table(away), "state    reconnecting\n");
  EXPECT_EQ(nlohmann::json::parse(wifi_link_state_json(away)),
            nlohmann::json::parse(R"({"status":"ok","state":"reconnecting"})"));
}

}  // namespace
}  // namespace talovar::host

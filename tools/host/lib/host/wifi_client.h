// The host's end of channel WifiControl (wire/wifi.h): requests for the device's Wi-Fi client,
// its answers and its state reports, as a protocol core with no I/O of its own.
//
//   WifiClient wifi([&](auto message) { return session.send(IntercomChannelIdWifiControl,
//                                                           message, timeout) == message.size(); });
//   wifi.set_answer_handler([](const WifiAnswer& answer) { ... });
//   session.open_channel(IntercomChannelIdWifiControl, [&](auto m) { wifi.receive(m); });
//   wifi.scan();
//
// Every answer and report is one channel message of 1016 bytes. Thread-safety: the client may be
// used from several threads; handlers run on the thread that called receive(), without a lock.
#pragma once

#include <wire/wifi.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/result.h"

namespace talovar::host {

using MacAddress = std::array<std::uint8_t, WifiMacAddressSize>;
using WifiRequestMessage = std::array<std::uint8_t, WifiRequestSize>;

// One access point of a scan, strongest first as the device lists them.
struct WifiNetwork {
  std::string ssid;  // the SSID's bytes, as many as the device gave (at most 32 of interest)
  WifiSecurityMode security = WifiSecurityModeOpen;
  int rssi_dbm = 0;  // negative: the device reports the magnitude
  bool operator==(const WifiNetwork&) const = default;
};

// The link as the device last reported it (BackendInfo).
struct WifiLinkState {
  WifiBackendState state = WifiBackendStateDisconnected;
  WifiStatus status = WifiStatusOk;  // not Ok when the device could not read the link's details
  MacAddress bssid{};                // the fields below only while Connected
  std::int32_t rssi_dbm = 0;
  std::uint16_t channel = 0;
  bool operator==(const WifiLinkState&) const = default;
};

// The answer to a request.
struct WifiAnswer {
  WifiRequestType type = WifiRequestTypeInit;
  WifiStatus status = WifiStatusOk;
  MacAddress mac{};                   // Init
  std::vector<WifiNetwork> networks;  // Scan
};

// A whole message of one of the kinds the device serves: Init, Scan, Disconnect.
WifiRequestMessage wifi_request_message(WifiRequestType type);
// A Connect; refuses an empty or too long SSID (1..32 bytes), a passphrase of more than 63 bytes,
// a text with a NUL inside, and a mode the device cannot join (Unsupported and above).
Result<WifiRequestMessage> wifi_connect_message(std::string_view ssid, std::string_view passphrase,
                                                WifiSecurityMode security);

// The names people and world files use: "open", "wpa", "wpa2", "wep", "wpa-wpa2", "wpa3",
// "wpa3-transition" ("unsupported" is only ever shown).
std::optional<WifiSecurityMode> wifi_security_mode_named(std::string_view name);
// "02:17:00:00:00:01".
std::string mac_text(const MacAddress& mac);

// Renderings for the tool: aligned tables for people (texts with control characters or bytes
// above 0x7E escaped as \xNN), one JSON object for scripts.
std::string wifi_networks_table(const std::vector<WifiNetwork>& networks);
std::string wifi_networks_json(const std::vector<WifiNetwork>& networks);
std::string wifi_link_state_table(const WifiLinkState& state);
std::string wifi_link_state_json(const WifiLinkState& state);

class WifiClient {
 public:
  // Sends one message; true when all of it was handed to the link.
  using SendMessage = std::function<bool(std::span<const std::uint8_t> message)>;
  using AnswerHandler = std::function<void(const WifiAnswer& answer)>;
  using StateHandler = std::function<void(const WifiLinkState& state)>;

  explicit WifiClient(SendMessage send) : send_(std::move(send)) {}

  // Set before the first receive().
  void set_answer_handler(AnswerHandler handler) { on_answer_ = std::move(handler); }
  void set_state_handler(StateHandler handler) { on_state_ = std::move(handler); }

  // Each sends one request; false when it could not be sent.
  bool request_mac();
  bool scan();
  bool disconnect();
  // Also false (nothing sent) for what wifi_connect_message refuses; `problem` then says why.
  bool connect(std::string_view ssid, std::string_view passphrase, WifiSecurityMode security,
               std::string* problem = nullptr);

  // One message received on the channel. A malformed one (wrong size, unknown type, status or
  // state, too many scan results) is counted and otherwise ignored.
  void receive(std::span<const std::uint8_t> message);

  // The state of the last report; Disconnected, as the device starts, until one came.
  WifiLinkState state() const;
  bool state_reported() const;
  std::size_t malformed() const;
  std::string last_problem() const;

 private:
  const SendMessage send_;
  AnswerHandler on_answer_;
  StateHandler on_state_;

  mutable std::mutex mutex_;
  WifiLinkState state_;
  bool state_reported_ = false;
  std::size_t malformed_ = 0;
  std::string last_problem_;
};

}  // namespace talovar::host

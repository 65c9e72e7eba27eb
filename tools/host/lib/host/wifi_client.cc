/*
 * Turns Wifi channel requests into fixed-size zero-filled messages and checks their inputs the way
 * the device would. It decodes the device's responses and formats scan results and link state as
 * aligned text or JSON. WifiClient sends through a caller-supplied sender and hands each decoded
 * response to one of two callbacks: a BackendInfo report becomes the stored link state, and every
 * other type becomes an answer. The counters, last problem and state are guarded by mutex_, so
 * readers on other threads see consistent values.
 */
#include "host/wifi_client.h"

#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

namespace talovar::host {

namespace {

// The table is indexed by WifiSecurityMode. The assertion ties its size to
// WifiSecurityModeUnsupported, so each mode below that value has a name, and the name lookup maps
// names back by position.
constexpr const char* kSecurityNames[] = {"open", "wpa",  "wpa2",           "wep",
                                          "wpa-wpa2", "wpa3", "wpa3-transition"};
static_assert(std::size(kSecurityNames) == WifiSecurityModeUnsupported);

std::string printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Backslash is escaped too, so an escape in the output cannot be confused with SSID text. Byte
    // 0x07 prints as \x07 and a backslash as \x5C.
    if (byte < 0x20 || byte > 0x7E || c == '\\') {
      // Four characters plus the terminating NUL.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// Compact output (indent -1), with non-ASCII characters left unescaped.
std::string dump(const nlohmann::json& value) {
  // An SSID is bytes, not necessarily UTF-8: what is not UTF-8 becomes U+FFFD.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

WifiRequestMessage wifi_request_message(WifiRequestType type) {
  // The message is zero-filled, so unused fields and the tails of shorter strings are NUL bytes.
  WifiRequestMessage message{};
  message[offsetof(WifiRequest, type)] = static_cast<std::uint8_t>(type);
  return message;
}

Result<WifiRequestMessage> wifi_connect_message(std::string_view ssid, std::string_view passphrase,
                                                WifiSecurityMode security) {
  if (ssid.empty() || ssid.size() > WifiSsidLengthMax) {
    return Result<WifiRequestMessage>::failure("an SSID has 1 to 32 bytes");
  }
  if (passphrase.size() > WifiPassphraseLengthMax) {
    return Result<WifiRequestMessage>::failure("a passphrase has at most 63 bytes");
  }
  if (ssid.find('\0') != std::string_view::npos || passphrase.find('\0') != std::string_view::npos) {
    return Result<WifiRequestMessage>::failure("the device takes no NUL inside an SSID or passphrase");
  }
  // Unsupported and every value above it are refused, which keeps the mode among the named ones.
  if (security >= WifiSecurityModeUnsupported) {
    return Result<WifiRequestMessage>::failure("the device cannot join with that security mode");
  }
  // The message is built only after every check passes; the copies rely on the length limits
  // checked above.
  WifiRequestMessage message = wifi_request_message(WifiRequestTypeConnect);
  std::memcpy(&message[offsetof(WifiRequest, credentials.ssid)], ssid.data(), ssid.size());
  std::memcpy(&message[offsetof(WifiRequest, credentials.passphrase)], passphrase.data(),
              passphrase.size());
  message[offsetof(WifiRequest, credentials.security_mode)] = static_cast<std::uint8_t>(security);
  return message;
}

std::optional<WifiSecurityMode> wifi_security_mode_named(std::string_view name) {
  for (std::size_t i = 0; i < std::size(kSecurityNames); ++i) {
    if (name == kSecurityNames[i]) return static_cast<WifiSecurityMode>(i);
  }
  return std::nullopt;
}

std::string mac_text(const MacAddress& mac) {
  // Seventeen characters for six hex pairs and five colons, plus the NUL.
  char text[18];
  std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3],
                mac[4], mac[5]);
  return text;
}

std::string wifi_networks_table(const std::vector<WifiNetwork>& networks) {
  // The SSID column is as wide as the longest escaped SSID, at least the header's 4, plus two
  // spaces. For example, SSIDs "ab" and "office-5g" give a column of 11.
  std::size_t width = 4;  // "SSID"
  for (const WifiNetwork& network : networks) width = std::max(width, printable(network.ssid).size());
  std::string table = padded("SSID", width + 2) + padded("SECURITY", 17) + "RSSI\n";
  for (const WifiNetwork& network : networks) {
    table += padded(printable(network.ssid), width + 2) +
             padded(wifi_security_mode_text(network.security), 17) +
             std::to_string(network.rssi_dbm) + " dBm\n";
  }
  return table;
}

std::string wifi_networks_json(const std::vector<WifiNetwork>& networks) {
  nlohmann::json list = nlohmann::json::array();
  for (const WifiNetwork& network : networks) {
    list.push_back({{"ssid", network.ssid},
                    {"security", wifi_security_mode_text(network.security)},
                    {"rssi", network.rssi_dbm}});
  }
  return dump({{"status", "ok"}, {"access_points", list}});
}

std::string wifi_link_state_table(const WifiLinkState& state) {
  std::string table = std::string("state    ") + wifi_backend_state_text(state.state) + "\n";
  // Only a connected link has details; a connected link whose details failed shows the status text
  // instead.
  if (state.state != WifiBackendStateConnected) return table;
  if (state.status != WifiStatusOk) {
    return table + "details  not available (" + wifi_status_text(state.status) + ")\n";
  }
  return table + "bssid    " + mac_text(state.bssid) + "\nchannel  " +
         std::to_string(state.channel) + "\nrssi     " + std::to_string(state.rssi_dbm) + " dBm\n";
}

std::string wifi_link_state_json(const WifiLinkState& state) {
  nlohmann::json value = {{"status", "ok"}, {"state", wifi_backend_state_text(state.state)}};
  // The JSON omits bssid, channel and rssi exactly when the text table would show no details or
  // the not-available line.
  if (state.state == WifiBackendStateConnected && state.status == WifiStatusOk) {
    value["bssid"] = mac_text(state.bssid);
    value["channel"] = state.channel;
    value["rssi"] = state.rssi_dbm;
  }
  return dump(value);
}

bool WifiClient::request_mac() {
  const WifiRequestMessage message = wifi_request_message(WifiRequestTypeInit);
  return send_(message);
}

bool WifiClient::scan() {
  const WifiRequestMessage message = wifi_request_message(WifiRequestTypeScan);
  return send_(message);
}

bool WifiClient::disconnect() {
  const WifiRequestMessage message = wifi_request_message(WifiRequestTypeDisconnect);
  return send_(message);
}

bool WifiClient::connect(std::string_view ssid, std::string_view passphrase,
                         WifiSecurityMode security, std::string* problem) {
  const Result<WifiRequestMessage> message = wifi_connect_message(ssid, passphrase, security);
  if (!message) {
    // problem may be null; the reason is then dropped and only the false return reports the
    // failure.
    if (problem != nullptr) *problem = message.error();
    return false;
  }
  return send_(*message);
}

void WifiClient::receive(std::span<const std::uint8_t> message) {
  const WifiResponseCheck check = wifi_response_check(message.data(), message.size());
  // A malformed response only bumps the counter and records the check's text; no callback runs.
  if (check != WifiResponseCheckOk) {
    const std::lock_guard lock(mutex_);
    ++malformed_;
    last_problem_ = wifi_response_check_text(check);
    return;
  }
  WifiResponse wire;
  std::memcpy(&wire, message.data(), sizeof wire);
  const auto status = static_cast<WifiStatus>(wire.status);
  if (wire.type == WifiRequestTypeBackendInfo) {
    WifiLinkState state;
    state.state = static_cast<WifiBackendState>(wire.backend_info.state);
    state.status = status;
    // For any other state, bssid, rssi and channel keep the WifiLinkState defaults.
    if (state.state == WifiBackendStateConnected) {
      std::memcpy(state.bssid.data(), wire.backend_info.bssid, state.bssid.size());
      // Both ends are little-endian, as the wire is.
      state.rssi_dbm = wire.backend_info.rssi;
      state.channel = wire.backend_info.channel;
    }
    {
      const std::lock_guard lock(mutex_);
      state_ = state;
      state_reported_ = true;
    }
    // Callbacks run after mutex_ is released, so they may call state() or the other getters
    // without deadlocking.
    if (on_state_) on_state_(state);
    return;
  }
  WifiAnswer answer;
  answer.type = static_cast<WifiRequestType>(wire.type);
  answer.status = status;
  if (answer.type == WifiRequestTypeInit) {
    std::memcpy(answer.mac.data(), wire.hw_address, answer.mac.size());
  } else if (answer.type == WifiRequestTypeScan) {
    for (std::size_t i = 0; i < wire.scan_results.count; ++i) {
      const WifiScanResult& slot = wire.scan_results.data[i];
      const auto* ssid = reinterpret_cast<const char*>(slot.ssid);
      answer.networks.push_back(
          WifiNetwork{std::string(ssid, wifi_text_length(ssid, sizeof slot.ssid)),
                      slot.security_mode < WifiSecurityModeMax
                          ? static_cast<WifiSecurityMode>(slot.security_mode)
                          : WifiSecurityModeUnsupported,
                      -static_cast<int>(slot.rssi)});
    }
  }
  // Init answers carry the MAC and scan answers carry the networks; any other type passes on with
  // only its type and status.
  if (on_answer_) on_answer_(answer);
}

WifiLinkState WifiClient::state() const {
  const std::lock_guard lock(mutex_);
  return state_;
}

bool WifiClient::state_reported() const {
  const std::lock_guard lock(mutex_);
  return state_reported_;
}

std::size_t WifiClient::malformed() const {
  const std::lock_guard lock(mutex_);
  return malformed_;
}

std::string WifiClient::last_problem() const {
  const std::lock_guard lock(mutex_);
  return last_problem_;
}

}  // namespace talovar::host

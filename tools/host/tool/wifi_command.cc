// talovar-host wifi: the device's Wi-Fi client (channel WifiControl), one request per run.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "commands.h"
#include "host/wifi_client.h"
#include "terminal.h"

namespace talovar::host_tool {

namespace {

// How often a wait looks at the link and at terminating signals.
constexpr std::chrono::milliseconds kLinkCheck{100};
// Without --timeout: a join may take three attempts of two minutes each, the rest moments.
constexpr double kConnectTimeoutS = 400;
constexpr double kRequestTimeoutS = 30;
// The state report that follows an association comes moments after the Connect's answer; a
// device that reported nothing since its link started has not changed state since it started.
constexpr std::chrono::milliseconds kReportWait{2000};
constexpr std::chrono::milliseconds kStatusWait{500};

// Answers and reports as they arrive (delivery thread), for the main thread to wait on.
struct Inbox {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<host::WifiAnswer> answer;
  std::size_t reports = 0;
};

class Waiter {
 public:
  Waiter(Inbox& inbox, host::HostConnection& session, const SignalWatch& signals)
      : inbox_(inbox), session_(session), signals_(signals) {}

  // Waits until `ready` holds (true), or the time-out, a signal or the end of the link (false).
  template <typename Ready>
  bool wait(std::chrono::steady_clock::duration timeout, Ready ready) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(inbox_.mutex);
    while (!ready()) {
      if (std::chrono::steady_clock::now() >= deadline || signals_.signal() != 0 ||
          session_.status().failed()) {
        return false;
      }
      inbox_.changed.wait_for(lock, kLinkCheck);
    }
    return true;
  }

 private:
  Inbox& inbox_;
  host::HostConnection& session_;
  const SignalWatch& signals_;
};

void print(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

std::string json_status(WifiStatus status) {
  return std::string(R"({"status":")") + wifi_status_text(status) + "\"}\n";
}

}  // namespace

int run_wifi(const ConnectOptions& options, const WifiCommand& request) {
  const SignalWatch signals;
  Inbox inbox;
  std::unique_ptr<host::HostConnection> session;
  host::WifiClient wifi([&session](std::span<const std::uint8_t> message) {
    return session->send(IntercomChannelIdWifiControl, message, kSendTimeout) == message.size();
  });
  wifi.set_answer_handler([&inbox](const host::WifiAnswer& answer) {
    const std::lock_guard lock(inbox.mutex);
    inbox.answer = answer;
    inbox.changed.notify_all();
  });
  wifi.set_state_handler([&inbox](const host::WifiLinkState&) {
    const std::lock_guard lock(inbox.mutex);
    ++inbox.reports;
    inbox.changed.notify_all();
  });
  session = connect_channel(options, IntercomChannelIdWifiControl, "Wi-Fi",
                            [&wifi](std::span<const std::uint8_t> m) { wifi.receive(m); });
  if (!session) return kExitFailed;
  Waiter waiter(inbox, *session, signals);

  const auto timeout = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(request.timeout_s > 0 ? request.timeout_s
                                    : request.action == WifiAction::Connect ? kConnectTimeoutS
                                                                            : kRequestTimeoutS));
  int result = kExitOk;
  if (request.action == WifiAction::Status) {
    waiter.wait(kStatusWait, [&] { return inbox.reports > 0; });
    print(request.json ? host::wifi_link_state_json(wifi.state()) + "\n"
                       : host::wifi_link_state_table(wifi.state()));
  } else {
    std::size_t reports_before = 0;
    {
      const std::lock_guard lock(inbox.mutex);
      reports_before = inbox.reports;
    }
    bool sent = false;
    WifiRequestType type = WifiRequestTypeInit;
    switch (request.action) {
      case WifiAction::Mac:
        sent = wifi.request_mac();
        break;
      case WifiAction::Scan:
        type = WifiRequestTypeScan;
        sent = wifi.scan();
        break;
      case WifiAction::Connect:
        type = WifiRequestTypeConnect;
        sent = wifi.connect(request.ssid, request.passphrase, request.security);
        break;
      default:
        type = WifiRequestTypeDisconnect;
        sent = wifi.disconnect();
        break;
    }
    const bool answered =
        sent && waiter.wait(timeout, [&] { return inbox.answer && inbox.answer->type == type; });
    if (!answered) {
      const host::LinkStatus status = session->status();
      if (signals.signal() == 0) {
        std::fprintf(stderr, "talovar-host: %s\n",
                     !sent              ? "the request was not sent"
                     : status.failed() ? ("link failed: " + status.describe()).c_str()
                                       : "the device did not answer in time");
      }
      result = kExitFailed;
    } else if (inbox.answer->status != WifiStatusOk) {
      std::fprintf(stderr, "talovar-host: wifi %s failed: %s\n", request.action_name.c_str(),
                   wifi_status_text(inbox.answer->status));
      if (request.json) print(json_status(inbox.answer->status));
      result = kExitFailed;
    } else if (request.action == WifiAction::Mac) {
      const std::string mac = host::mac_text(inbox.answer->mac);
      print(request.json ? R"({"status":"ok","mac":")" + mac + "\"}\n" : mac + "\n");
    } else if (request.action == WifiAction::Scan) {
      print(request.json ? host::wifi_networks_json(inbox.answer->networks) + "\n"
                         : host::wifi_networks_table(inbox.answer->networks));
    } else {
      // The state report that follows tells where the link stands now.
      waiter.wait(kReportWait, [&] { return inbox.reports > reports_before; });
      print(request.json ? host::wifi_link_state_json(wifi.state()) + "\n"
                         : host::wifi_link_state_table(wifi.state()));
    }
  }
  session->close();
  if (wifi.malformed() != 0) {
    std::fprintf(stderr, "talovar-host: %zu malformed Wi-Fi messages skipped (last: %s)\n",
                 wifi.malformed(), wifi.last_problem().c_str());
  }
  return result;
}

}  // namespace talovar::host_tool

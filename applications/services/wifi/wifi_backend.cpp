// The service: start-up, the host's requests, scan completion, the network processor's
// module-state reports and the backend state they drive, and the state reports to the host.
#include <string.h>

#include "nwp/sl_net.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_log.h"
#include "quor/core/quor_record.h"
#include "wifi/wifi.h"
#include "wifi_config/wifi_config.h"
#include "wifi_internal.h"

namespace {

// Internal event kind for a request the host got wrong: answered with WifiStatusError by the
// service's thread, since the receive thread must not wait for the transmitter.
constexpr uint8_t kWifiEventTypeRequestRefused = 3;

// Period of the backend-info timer, which runs only between an association report and the next
// unassociated one, so the host gets a report every 15 s only while associated.
constexpr uint32_t kInfoReportIntervalMs = 15000;
// handle_connect tries sl_net_up up to three times with a 250 ms pause after each failure, so
// three failures cost the driver's own timeouts three times plus 750 ms.
constexpr uint32_t kConnectAttempts = 3;
constexpr uint32_t kConnectRetryPauseMs = 250;
// Warnings about faulty input from the host come at most once a second: a log line costs more
// than the input does.
constexpr uint32_t kWarningIntervalMs = 1000;

// Compared with the upper nibble of the module-state code; any other class is only traced and
// sends no report.
constexpr uint8_t kModuleStateClassAssociated = 0x80;
constexpr uint8_t kModuleStateClassUnassociated = 0x90;

// A host that never opened WifiControl would hold this thread for good, and through the full
// queue the driver's thread with it: its answers are dropped instead.
void send_response(Wifi* wifi, const WifiResponse& response) {
  // A zero timeout only asks whether the host's side is open; the warning below has its own
  // once-a-second limit, kept in statics and shared by every dropped answer.
  if (!intercom_channel_wait_until_ready(wifi->intercom_ch_control, 0)) {
    static uint32_t reported_at = 0;
    static bool reported = false;
    const uint32_t now = quor_get_tick();
    // Unsigned subtraction keeps the interval right across tick wraparound; `reported` makes the
    // very first drop log even while the tick is still 0.
    if (!reported || now - reported_at >= quor_ms_to_ticks(kWarningIntervalMs)) {
      reported = true;
      reported_at = now;
      QUOR_LOG_W(WIFI_TAG, "Dropped an answer: the host has not opened the channel");
    }
    return;
  }
  // Once the channel is open this waits without limit for room; anything short of the whole
  // response stops the firmware through quor_check.
  const size_t sent = intercom_tx(wifi->intercom_ch_control, &response, sizeof response, QuorWaitForever);
  quor_check(sent == sizeof response);
}

void answer(Wifi* wifi, WifiResponse& response, uint8_t type, sl_status_t status) {
  response.type = type;
  // The handler has already filled the payload fields; only the type and the status translated
  // from the driver's code are set here, so every answer names the request it answers.
  response.status = static_cast<uint8_t>(wifi_decode_sl_status(status));
  send_response(wifi, response);
}

void set_state(Wifi* wifi, WifiBackendState state) {
  // Only real changes are published; subscribers get a pointer to a local byte that lives only
  // until this function returns, so they must copy it.
  if (wifi->state == state) return;
  wifi->state = static_cast<uint8_t>(state);
  uint8_t published = wifi->state;
  quor_pubsub_publish(wifi->event_pubsub, &published);
}

// --- Requests -------------------------------------------------------------------------------------

sl_status_t handle_init(Wifi*, WifiResponse& response) {
  QUOR_LOG_D(WIFI_TAG, "Init");
  sl_mac_address_t mac{};
  // Init changes no state: it only reports the client interface's MAC address, leaving hw_address
  // zero when the driver fails.
  const sl_status_t status = sl_wifi_get_mac_address(SL_WIFI_CLIENT_INTERFACE, &mac);
  if (status != SL_STATUS_OK) {
    QUOR_LOG_E(WIFI_TAG, "Failed to get MAC address: %lX", static_cast<unsigned long>(status));
  } else {
    memcpy(response.hw_address, mac.octet, sizeof response.hw_address);
  }
  return status;
}

sl_status_t handle_scan(Wifi* wifi, WifiResponse&) {
  QUOR_LOG_D(WIFI_TAG, "Scan");
  sl_wifi_scan_configuration_t configuration{};
  // Extended scan over every 2.4 GHz channel bit and every 5 GHz word; SL_STATUS_IN_PROGRESS means
  // the scan has started and is the only success here.
  configuration.type = SL_WIFI_SCAN_TYPE_EXTENDED;
  configuration.flags = 0;
  configuration.periodic_scan_interval = 0;
  configuration.channel_bitmap_2g4 = 0xFFFF;
  for (uint32_t& word : configuration.channel_bitmap_5g) word = 0xFFFFFFFFu;
  configuration.lp_mode = 0;
  const sl_status_t status = sl_wifi_start_scan(SL_WIFI_CLIENT_2_4GHZ_INTERFACE, nullptr, &configuration);
  if (status == SL_STATUS_IN_PROGRESS) {
    // handle_scan_finished answers only while this flag is set, and handle_request sends nothing
    // for IN_PROGRESS, so the scan gets exactly one answer, from the completion.
    wifi->scan_in_progress = true;
  } else {
    QUOR_LOG_E(WIFI_TAG, "Failed to initiate scan: %lX", static_cast<unsigned long>(status));
  }
  return status;
}

sl_status_t handle_connect(Wifi* wifi, const WifiRequest& request) {
  QUOR_LOG_D(WIFI_TAG, "Connect");
  const WifiCredentials& credentials = request.credentials;
  sl_net_wifi_client_profile_t profile{};
  // The length is taken with WifiSsidLengthMax as its bound and then stored in the profile's
  // one-byte length field.
  const size_t ssid_length = wifi_text_length(credentials.ssid, WifiSsidLengthMax);
  memcpy(profile.config.ssid.value, credentials.ssid, ssid_length);
  profile.config.ssid.length = static_cast<uint8_t>(ssid_length);
  profile.config.security = wifi_encode_security_mode(credentials.security_mode);
  profile.config.credential_id = SL_NET_DEFAULT_WIFI_CLIENT_CREDENTIAL_ID;

  sl_status_t status = sl_net_set_profile(SL_NET_WIFI_CLIENT_1_INTERFACE, SL_NET_PROFILE_ID_0, &profile);
  if (status != SL_STATUS_OK) {
    QUOR_LOG_E(WIFI_TAG, "Failed to set Wifi profile: %lX", static_cast<unsigned long>(status));
    return status;
  }
  // Open networks get no credential; any other mode stores the passphrase under the credential id
  // the profile names, before the interface is brought up.
  if (credentials.security_mode != WifiSecurityModeOpen) {
    // The field holds 64 bytes; a host that left out the NUL gets exactly those.
    const size_t length = wifi_text_length(credentials.passphrase, WifiPassphraseFieldSize);
    status = sl_net_set_credential(SL_NET_DEFAULT_WIFI_CLIENT_CREDENTIAL_ID, SL_NET_WIFI_PSK,
                                   credentials.passphrase, static_cast<uint32_t>(length));
    if (status != SL_STATUS_OK) {
      QUOR_LOG_E(WIFI_TAG, "Failed to set Wifi passphrase: %lX", static_cast<unsigned long>(status));
      return status;
    }
  }
  // Example: two failures and then a success cost two 250 ms pauses; three failures leave the last
  // failing status to be logged and answered.
  for (uint32_t attempt = 0; attempt < kConnectAttempts; ++attempt) {
    status = sl_net_up(SL_NET_WIFI_CLIENT_1_INTERFACE, SL_NET_PROFILE_ID_0);
    if (status == SL_STATUS_OK) break;
    quor_delay_ms(kConnectRetryPauseMs);
  }
  if (status == SL_STATUS_OK) {
    // Only a successful connect moves the state to Connected; a failure leaves the state as it
    // was.
    set_state(wifi, WifiBackendStateConnected);
  } else {
    QUOR_LOG_E(WIFI_TAG, "Failed to bring Wifi interface UP: %lX", static_cast<unsigned long>(status));
  }
  return status;
}

sl_status_t handle_disconnect(Wifi* wifi) {
  QUOR_LOG_D(WIFI_TAG, "Disconnect");
  const sl_status_t status = sl_net_down(SL_NET_WIFI_CLIENT_1_INTERFACE);
  if (status != SL_STATUS_OK) {
    QUOR_LOG_E(WIFI_TAG, "Failed to bring Wifi interface DOWN: %lX", static_cast<unsigned long>(status));
  } else {
    // The state turns Disconnected only when sl_net_down succeeds.
    set_state(wifi, WifiBackendStateDisconnected);
  }
  return status;
}

void handle_request(Wifi* wifi, const WifiRequest& request) {
  // Checked on arrival: only the four served types get here.
  quor_check(request.type <= WifiRequestTypeDisconnect);
  WifiResponse response{};
  sl_status_t status = SL_STATUS_OK;
  switch (request.type) {
    case WifiRequestTypeInit:
      status = handle_init(wifi, response);
      break;
    case WifiRequestTypeScan:
      status = handle_scan(wifi, response);
      break;
    case WifiRequestTypeConnect:
      status = handle_connect(wifi, request);
      break;
    case WifiRequestTypeDisconnect:
      status = handle_disconnect(wifi);
      break;
  }
  // A scan answers when it finishes.
  if (status == SL_STATUS_IN_PROGRESS) return;
  answer(wifi, response, request.type, status);
}

void answer_refused(Wifi* wifi, uint8_t type) {
  WifiResponse response{};
  response.type = type;
  // Refused requests get WifiStatusError with the type the host sent, which on_request has already
  // found to be below WifiRequestTypeMax.
  response.status = WifiStatusError;
  send_response(wifi, response);
}

// --- Scan completion -------------------------------------------------------------------------------

void handle_scan_finished(Wifi* wifi, sl_status_t scan_status) {
  // A scan event with no scan of ours outstanding is logged and not answered.
  if (!wifi->scan_in_progress) {
    QUOR_LOG_W(WIFI_TAG, "BUG: Unexpected scan response from NWP");
    return;
  }
  wifi->scan_in_progress = false;
  WifiResponse response{};
  // A failed scan is answered with the error mapped from the driver's scan status and no results.
  if (wifi_decode_sl_status(scan_status) != WifiStatusOk) {
    QUOR_LOG_E(WIFI_TAG, "Scan finished with error: 0x%lX", static_cast<unsigned long>(scan_status));
    answer(wifi, response, WifiRequestTypeScan, scan_status);
    return;
  }
  // Up to WifiScanResultsMax driver records are fetched into a heap array, which is freed once
  // they are copied into the response.
  auto* results = new sl_wifi_extended_scan_result_t[WifiScanResultsMax];
  uint16_t count = 0;
  sl_wifi_extended_scan_result_parameters_t parameters{results, WifiScanResultsMax, &count};
  const sl_status_t status = sl_wifi_get_stored_scan_results(SL_WIFI_CLIENT_2_4GHZ_INTERFACE, &parameters);
  // A failed fetch answers with zero results and that fetch's status; a count above the array's
  // size is clamped so the copy stays inside both arrays.
  if (status != SL_STATUS_OK) count = 0;
  if (count > WifiScanResultsMax) count = WifiScanResultsMax;
  for (uint16_t i = 0; i < count; ++i) {
    WifiScanResult& slot = response.scan_results.data[i];
    // Copies the whole SSID slot, whatever the network name's length.
    memcpy(slot.ssid, results[i].ssid, sizeof slot.ssid);
    slot.security_mode = static_cast<uint8_t>(wifi_decode_security_mode(results[i].security_mode));
    slot.rssi = results[i].rssi;
  }
  response.scan_results.count = static_cast<uint8_t>(count);
  // The driver's stored results are flushed after each finished scan, whether or not the fetch
  // succeeded.
  sli_wifi_flush_scan_results_database();
  delete[] results;
  answer(wifi, response, WifiRequestTypeScan, status);
}

// --- State reports -----------------------------------------------------------------------------------

void send_backend_info(void* context) {
  // Run by the periodic info timer and pended after each handled module-state report. The state is
  // always sent; bssid, rssi and channel only while Connected and only when both driver queries
  // succeed, otherwise they stay zero and status carries the failing query's error.
  auto* wifi = static_cast<Wifi*>(context);
  WifiResponse response{};
  response.type = WifiRequestTypeBackendInfo;
  response.backend_info.state = wifi->state;
  sl_status_t status = SL_STATUS_OK;
  if (wifi->state == WifiBackendStateConnected) {
    sl_wifi_interface_info_t info{};
    status = sl_wifi_get_interface_info(SL_WIFI_CLIENT_2_4GHZ_INTERFACE, &info);
    if (status != SL_STATUS_OK) {
      QUOR_LOG_E(WIFI_TAG, "Failed to get wireless info: %lX", static_cast<unsigned long>(status));
    } else {
      int32_t rssi = 0;
      status = sl_wifi_get_signal_strength(SL_WIFI_CLIENT_2_4GHZ_INTERFACE, &rssi);
      if (status != SL_STATUS_OK) {
        QUOR_LOG_E(WIFI_TAG, "Failed to get RSSI: %lX", static_cast<unsigned long>(status));
      } else {
        memcpy(response.backend_info.bssid, info.bssid.octet, sizeof response.backend_info.bssid);
        response.backend_info.rssi = rssi;
        response.backend_info.channel = info.channel;
      }
    }
  }
  response.status = static_cast<uint8_t>(wifi_decode_sl_status(status));
  send_response(wifi, response);
}

void handle_module_stats(Wifi* wifi, uint8_t state_code, uint8_t reason_code) {
  // Example: state code 0x8A has class 0x80 (associated); a reason byte of 0x83 becomes 3 once its
  // top bit is dropped.
  const uint8_t klass = state_code & 0xF0;
  const uint8_t reason = reason_code & 0x7F;
  if (klass == kModuleStateClassAssociated) {
    // Association ends a Reconnecting spell: the stack's interface comes up before Connected is
    // published.
    if (wifi->state == WifiBackendStateReconnecting) {
      wifi_net_tcpip_netif_up(wifi);
      set_state(wifi, WifiBackendStateConnected);
    } else if (wifi->state == WifiBackendStateDisconnected) {
      QUOR_LOG_W(WIFI_TAG, "Association while disconnected");
    }
    // Every association report starts the periodic info timer, whatever the state; every
    // unassociated report stops it.
    quor_event_loop_timer_start(wifi->info_timer, quor_ms_to_ticks(kInfoReportIntervalMs));
  } else if (klass == kModuleStateClassUnassociated) {
    switch (reason) {
      case 1:
      case 16:
        // Reasons 1 and 16 move a Connected link to Reconnecting and take the stack's interface
        // down until the next association report brings it back up.
        if (wifi->state == WifiBackendStateConnected) {
          set_state(wifi, WifiBackendStateReconnecting);
          wifi_net_tcpip_netif_down(wifi);
          QUOR_LOG_D(WIFI_TAG, "No response from AP, current state: %d", wifi->state);
        }
        break;
      case 2:
      case 8:
        // Reasons 2 and 8 end a Reconnecting spell as Disconnected; in any other state they are
        // only traced.
        if (wifi->state == WifiBackendStateReconnecting) {
          QUOR_LOG_W(WIFI_TAG, "AP credentials were changed, disconnecting");
          set_state(wifi, WifiBackendStateDisconnected);
        } else {
          QUOR_LOG_T(WIFI_TAG, "Authentication error");
        }
        break;
      case 3:
        // Reason 3 also gives up a Reconnecting link; from Connected it changes nothing.
        if (wifi->state == WifiBackendStateReconnecting) set_state(wifi, WifiBackendStateDisconnected);
        QUOR_LOG_D(WIFI_TAG, "AP not found, current state: %d", wifi->state);
        break;
      case 6:
        if (wifi->state != WifiBackendStateDisconnected) {
          QUOR_LOG_W(WIFI_TAG, "Deassociation by user request while disconnected");
        }
        break;
      default:
        QUOR_LOG_E(WIFI_TAG, "BUG: Unhandled reason code 0x%hhX, please report", reason);
        break;
    }
    // Every unassociated report stops the timer, including those with reasons not handled above.
    quor_event_loop_timer_stop(wifi->info_timer);
  } else {
    QUOR_LOG_T(WIFI_TAG, "Module state: 0x%hhX, reason: 0x%hhX", klass, reason);
    return;
  }
  // Each handled report pends one immediate state report, so the host hears of every association
  // change without waiting for the timer.
  quor_event_loop_pend_callback(wifi->event_loop, send_backend_info, wifi);
}

// --- The queue -------------------------------------------------------------------------------------

void on_event(QuorEventLoopObject* object, void* context) {
  auto* wifi = static_cast<Wifi*>(context);
  WifiEvent event;
  // Both queues feed this one handler; zero timeouts drain the signalled queue, so each wake-up
  // handles every event waiting in it.
  while (quor_message_queue_get(reinterpret_cast<QuorMessageQueue*>(object), &event, 0) == QuorStatusOk) {
    switch (event.type) {
      case WifiEventTypeRequestReceived:
        handle_request(wifi, event.request_received.request);
        break;
      case WifiEventTypeScanFinished:
        handle_scan_finished(wifi, event.scan_finished.status);
        break;
      case WifiEventTypeModuleStats:
        handle_module_stats(wifi, event.module_stats.state_code, event.module_stats.reason_code);
        break;
      // Refused events carry the copied request bytes in request_received, so the type byte is
      // read from there.
      case kWifiEventTypeRequestRefused:
        answer_refused(wifi, event.request_received.request.type);
        break;
      default:
        quor_crash("Invalid WifiEventType");
    }
  }
}

// Intercom receive thread: hands the request to the service without waiting. A request the
// host got wrong is answered with WifiStatusError (unless it names no request type at all); one
// that finds the queue full (the service is busy with a connect, up to six minutes) is dropped.
// All of them are logged, at most once a second.
void on_request(const uint8_t* data, size_t size, void* context) {
  auto* wifi = static_cast<Wifi*>(context);
  // The check runs here on the receive thread, so handle_request can rely on it; a known type that
  // fails the check is queued as refused and answered with an error.
  const WifiRequestCheck check = wifi_request_check(data, size);
  // An answer names the request type it answers: a message without a known one gets none.
  const bool answerable = size > 0 && data[0] < WifiRequestTypeMax;
  WifiEvent event{};
  event.type = check == WifiRequestCheckOk ? static_cast<uint8_t>(WifiEventTypeRequestReceived)
                                           : kWifiEventTypeRequestRefused;
  // At most sizeof(WifiRequest) bytes are copied; a short message leaves the rest zero from
  // event{}.
  if (size > 0) memcpy(&event.request_received.request, data, size < sizeof(WifiRequest) ? size : sizeof(WifiRequest));
  // A zero timeout keeps this thread from waiting on the service; a full queue counts as a
  // refusal.
  const bool queued = answerable && quor_message_queue_put(wifi->event_queue, &event, 0) == QuorStatusOk;
  if (check == WifiRequestCheckOk && queued) return;
  // One counter and one timestamp cover every kind of refusal, so all of them together log at most
  // one line a second, each with the running total.
  ++wifi->refused_requests;
  const uint32_t now = quor_get_tick();
  // The first refusal always logs, whatever the tick.
  if (wifi->refused_requests == 1 || now - wifi->refused_reported_at >= quor_ms_to_ticks(kWarningIntervalMs)) {
    wifi->refused_reported_at = now;
    if (!answerable) {
      QUOR_LOG_W(WIFI_TAG, "Refused a request from the host: %s, not answered (%lu refused in all)",
                 wifi_request_check_text(check), static_cast<unsigned long>(wifi->refused_requests));
    } else if (!queued) {
      QUOR_LOG_W(WIFI_TAG, "Dropped a request from the host: the queue is full (%lu refused in all)",
                 static_cast<unsigned long>(wifi->refused_requests));
    } else {
      QUOR_LOG_W(WIFI_TAG, "Refused a request from the host: %s (%lu refused in all)",
                 wifi_request_check_text(check), static_cast<unsigned long>(wifi->refused_requests));
    }
  }
}

// Driver thread. Never waits: the service may be inside a driver request whose answer this very
// thread has to deliver, so waiting for room would hold both until the request timed out.
void queue_from_driver(Wifi* wifi, const WifiEvent& event) {
  // driver_queue is separate from event_queue, so host requests filling theirs cannot crowd out
  // driver events.
  if (quor_message_queue_put(wifi->driver_queue, &event, 0) == QuorStatusOk) return;
  ++wifi->lost_driver_events;
  // Every lost event is logged, with no rate limit, and the counter keeps the total.
  QUOR_LOG_E(WIFI_TAG, "Lost a network processor event of type %u (%lu in all)", static_cast<unsigned>(event.type),
             static_cast<unsigned long>(wifi->lost_driver_events));
}

sl_status_t on_scan_event(sl_wifi_event_t event, void* data, uint32_t data_length, void* context) {
  // Only scan-result events, with or without the fail bit, are queued; on failure the status is
  // read from the event data when it is long enough, otherwise it is SL_STATUS_FAIL.
  if ((event & ~SL_WIFI_EVENT_FAIL_INDICATION) != SL_WIFI_SCAN_RESULT_EVENT) return SL_STATUS_OK;
  WifiEvent queued{};
  queued.type = WifiEventTypeScanFinished;
  queued.scan_finished.status = SL_STATUS_OK;
  if ((event & SL_WIFI_EVENT_FAIL_INDICATION) != 0) {
    sl_status_t status = SL_STATUS_FAIL;
    if (data != nullptr && data_length >= sizeof status) memcpy(&status, data, sizeof status);
    queued.scan_finished.status = status;
  }
  queue_from_driver(static_cast<Wifi*>(context), queued);
  return SL_STATUS_OK;
}

sl_status_t on_stats_event(sl_wifi_event_t event, void* data, uint32_t data_length, void* context) {
  // Only successful module-state events pass; just the two codes are copied into the queued event.
  if ((event & SL_WIFI_EVENT_FAIL_INDICATION) != 0 || event != SL_WIFI_STATS_MODULE_STATE_EVENT) {
    return SL_STATUS_OK;
  }
  quor_assert(data != nullptr && data_length >= sizeof(sl_wifi_module_state_stats_t));
  const auto* stats = static_cast<const sl_wifi_module_state_stats_t*>(data);
  WifiEvent queued{};
  queued.type = WifiEventTypeModuleStats;
  queued.module_stats.state_code = stats->state_code;
  queued.module_stats.reason_code = stats->reason_code;
  queue_from_driver(static_cast<Wifi*>(context), queued);
  return SL_STATUS_OK;
}

// --- Start-up --------------------------------------------------------------------------------------

sl_status_t wifi_init_driver(Wifi* wifi) {
  // Start-up stops at the first failing step and returns its status; the callbacks are registered
  // before the MAC is read and used to set up the IP stack.
  sl_status_t status = sl_net_init(SL_NET_WIFI_CLIENT_1_INTERFACE, &wifi_config_client);
  if (status != SL_STATUS_OK) return status;
  status = sl_wifi_set_advanced_client_configuration(SL_WIFI_CLIENT_2_4GHZ_INTERFACE, &wifi_config_advanced_client);
  if (status != SL_STATUS_OK) return status;
  status = sli_wifi_set_callback(SL_WIFI_SCAN_RESULT_EVENTS, on_scan_event, wifi);
  if (status != SL_STATUS_OK) return status;
  status = sli_wifi_set_callback(SL_WIFI_STATS_RESPONSE_EVENTS, on_stats_event, wifi);
  if (status != SL_STATUS_OK) return status;
  sl_mac_address_t mac{};
  status = sl_wifi_get_mac_address(SL_WIFI_CLIENT_2_4GHZ_INTERFACE, &mac);
  if (status != SL_STATUS_OK) return status;
  // Reached only when every earlier step succeeded, so a failed start-up leaves the IP stack
  // unset.
  wifi_net_tcpip_init(wifi, mac.octet);
  return SL_STATUS_OK;
}

Wifi* wifi_alloc() {
  // Everything the service uses is allocated here, before any callback or channel can reach it.
  auto* wifi = new Wifi();
  wifi->state = WifiBackendStateDisconnected;
  wifi->event_loop = quor_event_loop_alloc();
  wifi->event_queue = quor_message_queue_alloc(WifiEventQueueLength, sizeof(WifiEvent));
  wifi->driver_queue = quor_message_queue_alloc(WifiDriverEventQueueLength, sizeof(WifiEvent));
  wifi->event_pubsub = quor_pubsub_alloc();
  // Created but not started; handle_module_stats starts and stops it.
  wifi->info_timer =
      quor_event_loop_timer_alloc(wifi->event_loop, send_backend_info, QuorEventLoopTimerTypePeriodic, wifi);
  wifi->tcpip_lock = quor_semaphore_alloc(1, 0);
  wifi->ipv6_ready_semaphore = quor_semaphore_alloc(1, 0);
  return wifi;
}

}  // namespace

extern "C" int32_t wifi_srv(void* /*context*/) {
  Wifi* wifi = wifi_alloc();
  quor_record_open("network");
  // Both queues are subscribed before the channels open, so requests arriving as soon as
  // WifiControl opens are queued and handled once the loop runs.
  quor_event_loop_subscribe_message_queue(wifi->event_loop, wifi->event_queue, QuorEventLoopEventIn, on_event,
                                          wifi);
  quor_event_loop_subscribe_message_queue(wifi->event_loop, wifi->driver_queue, QuorEventLoopEventIn, on_event,
                                          wifi);
  auto* intercom = static_cast<Intercom*>(quor_record_open(INTERCOM_RECORD_NAME));
  wifi->intercom_ch_control = intercom_channel_open(intercom, IntercomChannelIdWifiControl, on_request, wifi);
  wifi->intercom_ch_data = intercom_channel_open(intercom, IntercomChannelIdWifiData, wifi_net_data_from_host, wifi);
  // A start-up failure is only logged: the record is still created and the loop still runs, so
  // requests are still taken and answered.
  const sl_status_t status = wifi_init_driver(wifi);
  if (status != SL_STATUS_OK) {
    QUOR_LOG_E(WIFI_TAG, "Failed to initialise Wifi: %lX", static_cast<unsigned long>(status));
  }
  // Creating the record after start-up, whether it succeeded or not, is what releases the parts
  // that wait by opening "wifi".
  quor_record_create(RECORD_WIFI, wifi->event_pubsub);
  quor_event_loop_run(wifi->event_loop);
  quor_check(false);  // nobody stops the loop
  return 0;
}

// What arrives from the host: messages on channel Cli and news about the link.
#include <string.h>

#include "cli/cli_ansi.h"
#include "cli_intercom_internal.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_log.h"

namespace {

// Warnings about what the host sent, at most one a second: a host sending nothing but faults
// must not turn the receive thread into a log writer (a line holds it ~3 ms at the log port's
// 230,400 baud). What is left out is counted and reported with the next warning.
constexpr uint32_t kWarningEveryMs = 1000;
uint32_t last_warning_tick = 0;
bool warned = false;
uint32_t warnings_left_out = 0;

bool may_warn() {
  const uint32_t now = quor_get_tick();
  if (warned && now - last_warning_tick < quor_ms_to_ticks(kWarningEveryMs)) {
    ++warnings_left_out;
    return false;
  }
  warned = true;
  last_warning_tick = now;
  if (warnings_left_out > 0) {
    QUOR_LOG_W(CLI_INTERCOM_TAG, "%lu more messages dropped",
               static_cast<unsigned long>(warnings_left_out));
    warnings_left_out = 0;
  }
  return true;
}

}  // namespace

extern "C" {

bool cli_intercom_post_event(CliIntercom* cli, const CliIntercomInternalEvent* event) {
  if (quor_message_queue_put(cli->msg_queue, event, 0) == QuorStatusOk) return true;
  // The host sends a control message only now and then; a full queue means it misbehaves.
  if (may_warn()) {
    QUOR_LOG_W(CLI_INTERCOM_TAG, "Event queue full, event %d dropped",
               static_cast<int>(event->type));
  }
  return false;
}

bool cli_intercom_post(CliIntercom* cli, CliIntercomInternalEventType type) {
  CliIntercomInternalEvent event = {};
  event.type = type;
  return cli_intercom_post_event(cli, &event);
}

void cli_intercom_intercom_rx_callback(const uint8_t* data, size_t data_size, void* context) {
  auto* cli = static_cast<CliIntercom*>(context);
  quor_check(cli != nullptr);
  const CliIntercomMessageCheck check = cli_intercom_message_check(data, data_size);
  if (check != CliIntercomMessageCheckOk) {
    if (may_warn()) {
      QUOR_LOG_W(CLI_INTERCOM_TAG, "Message dropped (%s): status 0x%02x, %u bytes",
                 cli_intercom_message_check_text(check), data_size > 0 ? data[0] : 0,
                 static_cast<unsigned>(data_size));
    }
    return;
  }
  const uint8_t length = cli_intercom_status_length(data[0]);
  switch (cli_intercom_status_type(data[0])) {
    case CliIntercomMessageTypeSpawn:
      cli_intercom_post(cli, CliIntercomInternalEventTypeProtocolSpawn);
      return;
    case CliIntercomMessageTypeDisconnect: {
      // Counted before it is posted: the service may take it at once.
      __atomic_fetch_add(&cli->rx_disconnects_pending, 1u, __ATOMIC_ACQ_REL);
      CliIntercomInternalEvent event = {};
      event.type = CliIntercomInternalEventTypeProtocolDisconnect;
      event.has_rx_mark = true;
      event.rx_mark = __atomic_load_n(&cli->rx_stored, __ATOMIC_ACQUIRE);
      if (!cli_intercom_post_event(cli, &event)) {
        __atomic_fetch_sub(&cli->rx_disconnects_pending, 1u, __ATOMIC_ACQ_REL);
      }
      return;
    }
    default:
      break;
  }
  // Data. This thread serves every channel and the link itself, so it never waits here: what
  // does not fit the stream (a paste faster than the shell or a command reads) is dropped, and
  // the service reports it.
  if (length == 0) return;
  const uint8_t* payload = data + CliIntercomMessageHeaderSize;
  const size_t stored = quor_stream_buffer_send(cli->intercom_rx_stream, payload, length, 0);
  __atomic_fetch_add(&cli->rx_stored, static_cast<uint32_t>(stored), __ATOMIC_RELEASE);
  if (stored < length) {
    __atomic_fetch_add(&cli->rx_dropped, static_cast<uint32_t>(length - stored), __ATOMIC_RELAXED);
    uint32_t events = CliIntercomCustomEventInputDropped;
    // A Ctrl+C must get through however much the host typed ahead of it.
    if (memchr(payload + stored, CliKeyETX, length - stored) != nullptr) {
      events |= CliIntercomCustomEventInterrupt;
    }
    quor_event_loop_set_custom_event(cli->event_loop, events);
  }
}

void cli_intercom_intercom_state_callback(const void* message, void* context) {
  auto* cli = static_cast<CliIntercom*>(context);
  const uint8_t status = *static_cast<const uint8_t*>(message);
  if (status <= IntercomStatusUnknown) return;
  QUOR_LOG_W(CLI_INTERCOM_TAG, "Intercom lost sync, signaling death");
  cli_intercom_post(cli, CliIntercomInternalEventTypeIntercomDesync);
}

}  // extern "C"

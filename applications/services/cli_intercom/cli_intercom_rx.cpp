// What arrives from the host: messages on channel Cli and news about the link.
#include "cli_intercom_internal.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_log.h"

extern "C" {

bool cli_intercom_post(CliIntercom* cli, CliIntercomInternalEventType type) {
  CliIntercomInternalEvent event = {};
  event.type = type;
  if (quor_message_queue_put(cli->msg_queue, &event, 0) == QuorStatusOk) return true;
  // The host sends a control message only now and then; a full queue means it misbehaves.
  QUOR_LOG_W(CLI_INTERCOM_TAG, "Event queue full, event %d dropped", static_cast<int>(type));
  return false;
}

void cli_intercom_intercom_rx_callback(const uint8_t* data, size_t data_size, void* context) {
  auto* cli = static_cast<CliIntercom*>(context);
  quor_check(cli != nullptr);
  const CliIntercomMessageCheck check = cli_intercom_message_check(data, data_size);
  if (check != CliIntercomMessageCheckOk) {
    QUOR_LOG_W(CLI_INTERCOM_TAG, "Message dropped (%s): status 0x%02x, %u bytes",
               cli_intercom_message_check_text(check), data_size > 0 ? data[0] : 0,
               static_cast<unsigned>(data_size));
    return;
  }
  const uint8_t length = cli_intercom_status_length(data[0]);
  switch (cli_intercom_status_type(data[0])) {
    case CliIntercomMessageTypeSpawn:
      cli_intercom_post(cli, CliIntercomInternalEventTypeProtocolSpawn);
      return;
    case CliIntercomMessageTypeDisconnect:
      cli_intercom_post(cli, CliIntercomInternalEventTypeProtocolDisconnect);
      return;
    default:
      break;
  }
  // Data. A full stream holds this thread, and with it the host: back-pressure down to the wire.
  const uint8_t* payload = data + CliIntercomMessageHeaderSize;
  size_t stored = 0;
  while (stored < length) {
    stored += quor_stream_buffer_send(cli->intercom_rx_stream, payload + stored, length - stored,
                                      QuorWaitForever);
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

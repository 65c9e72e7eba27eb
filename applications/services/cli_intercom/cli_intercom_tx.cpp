// Towards the host: the shell's output in Data messages, and the closing Disconnect.
#include <string.h>

#include "cli_intercom_internal.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_kernel.h"

namespace {

enum class Sent { Everything, Stopping, Failed };

// Sends everything waiting in the pipe, 63 bytes per message, until the pipe is empty or the
// service asks the thread to stop.
Sent send_waiting_output(CliIntercom* cli) {
  uint8_t payload[CliIntercomMessagePayloadMax];
  while (!cli->tx_shutdown) {
    size_t size = pipe_bytes_available(cli->own_pipe);
    if (size > sizeof payload) size = sizeof payload;
    if (size == 0 || pipe_receive(cli->own_pipe, payload, size) != size) return Sent::Everything;
    if (!cli_intercom_send_protocol_payload(cli, CliIntercomMessageTypeData, payload, size,
                                            CliIntercomDataTimeoutMs)) {
      return Sent::Failed;
    }
  }
  return Sent::Stopping;
}

// Drops whatever waits in the pipe.
void discard_waiting_output(CliIntercom* cli) {
  uint8_t sink[CliIntercomMessagePayloadMax];
  for (size_t size; (size = pipe_bytes_available(cli->own_pipe)) > 0;) {
    if (pipe_receive(cli->own_pipe, sink, size < sizeof sink ? size : sizeof sink) == 0) return;
  }
}

// After a failed send the output has nowhere to go, yet the pipe must not stay full: while `log`
// runs, every thread that logs writes into it while holding the log lock, and would wait for
// ever. So this thread, the pipe's only reader, asks the service to close the connection and
// keeps the pipe empty until the service stops it. It never logs meanwhile: it would wait for
// that very lock. (The service reports the failure.)
void hand_over_failure(CliIntercom* cli) {
  cli->tx_failed = true;
  CliIntercomInternalEvent event = {};
  event.type = CliIntercomInternalEventTypeProtocolDisconnect;
  bool posted = false;
  while (!cli->tx_shutdown) {
    if (!posted) posted = quor_message_queue_put(cli->msg_queue, &event, 0) == QuorStatusOk;
    discard_waiting_output(cli);
    quor_semaphore_acquire(cli->tx_data_available, quor_ms_to_ticks(CliIntercomTxWaitMs));
  }
}

}  // namespace

extern "C" {

bool cli_intercom_send_protocol(CliIntercom* cli, const uint8_t* data, size_t size,
                                uint32_t timeout_ms) {
  const uint32_t timeout = timeout_ms == 0 ? QuorWaitForever : timeout_ms;
  return intercom_tx(cli->intercom_ch, data, size, timeout) == size;
}

bool cli_intercom_send_protocol_payload(CliIntercom* cli, CliIntercomMessageType type,
                                        const uint8_t* payload, size_t size, uint32_t timeout_ms) {
  quor_check(size <= CliIntercomMessagePayloadMax);
  CliIntercomMessage message;
  message.status = cli_intercom_status_pack(type, size);
  memcpy(message.payload, payload, size);
  return cli_intercom_send_protocol(cli, &message.status, CliIntercomMessageHeaderSize + size,
                                    timeout_ms);
}

bool cli_intercom_send_protocol_status(CliIntercom* cli, CliIntercomMessageType type,
                                       uint32_t timeout_ms) {
  const uint8_t status = cli_intercom_status_pack(type, 0);
  return cli_intercom_send_protocol(cli, &status, sizeof status, timeout_ms);
}

int32_t cli_intercom_tx_thread(void* context) {
  auto* cli = static_cast<CliIntercom*>(context);
  quor_check(cli != nullptr);
  while (!cli->tx_shutdown) {
    quor_semaphore_acquire(cli->tx_data_available, quor_ms_to_ticks(CliIntercomTxWaitMs));
    if (send_waiting_output(cli) != Sent::Failed) continue;
    // Already stopping: the failure needs no report and no Disconnect.
    if (!cli->tx_shutdown) hand_over_failure(cli);
    return 0;
  }
  // Whatever ended the connection, the host hears of it; over a broken link this may fail.
  cli_intercom_send_protocol_status(cli, CliIntercomMessageTypeDisconnect,
                                    CliIntercomDisconnectTimeoutMs);
  return 0;
}

}  // extern "C"

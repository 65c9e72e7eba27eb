// The service: start-up and the event loop that serves its queue.
#include "cli_intercom_internal.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_log.h"
#include "quor/core/quor_record.h"
#include "quor/core/quor_state.h"

namespace {

void on_event(QuorEventLoopObject* object, void* context) {
  auto* cli = static_cast<CliIntercom*>(context);
  CliIntercomInternalEvent event = {};
  if (quor_message_queue_get(static_cast<QuorMessageQueue*>(object), &event, 0) != QuorStatusOk) {
    return;
  }
  switch (event.type) {
    case CliIntercomInternalEventTypeProtocolSpawn:
      cli_intercom_handle_spawn(cli);
      break;
    case CliIntercomInternalEventTypeProtocolDisconnect:
      if (cli->tx_failed) QUOR_LOG_E(CLI_INTERCOM_TAG, "TX failed, disconnecting");
      QUOR_LOG_D(CLI_INTERCOM_TAG, "ProtocolDisconnect");
      cli_intercom_handle_disconnect(cli, &event);
      break;
    case CliIntercomInternalEventTypeIntercomDesync:
      cli_intercom_handle_disconnect(cli, nullptr);
      break;
    case CliIntercomInternalEventTypeApiSpawn:
    case CliIntercomInternalEventTypeApiJoin:
      // Only this service posts, and it never posts these.
      quor_crash("CliIntercom: unexpected event");
  }
}

void on_rx_stream(QuorEventLoopObject* /*object*/, void* context) {
  cli_intercom_drain_rx_stream(static_cast<CliIntercom*>(context));
}

// Dropped input is reported at most once a second: during a flood the log port would otherwise
// take more of this thread's time than the input does.
QuorEventLoopTimer* drop_report_timer = nullptr;
bool drop_report_quiet = false;

void on_drop_report_timer(void* context) {
  drop_report_quiet = false;
  cli_intercom_report_dropped_input(static_cast<CliIntercom*>(context));
}

void on_custom_event(uint32_t events, void* context) {
  auto* cli = static_cast<CliIntercom*>(context);
  if ((events & CliIntercomCustomEventInputDropped) != 0 && !drop_report_quiet) {
    cli_intercom_report_dropped_input(cli);
    drop_report_quiet = true;
    quor_event_loop_timer_start(drop_report_timer, quor_ms_to_ticks(CliIntercomDropReportMs));
  }
  if ((events & CliIntercomCustomEventInterrupt) != 0) cli_intercom_handle_interrupt(cli);
}

CliIntercom* cli_intercom_alloc() {
  auto* cli = new CliIntercom();
  cli->registry = static_cast<CliRegistry*>(quor_record_open(RECORD_CLI));
  auto* intercom = static_cast<Intercom*>(quor_record_open(INTERCOM_RECORD_NAME));

  // The queue and the stream exist before the channel opens and the status subscription is
  // made: either may hand work on at once (a Spawn right after the announcement, a link that
  // already failed).
  cli->event_loop = quor_event_loop_alloc();
  quor_event_loop_set_custom_event_callback(cli->event_loop, on_custom_event, cli);
  drop_report_timer = quor_event_loop_timer_alloc(cli->event_loop, on_drop_report_timer,
                                                  QuorEventLoopTimerTypeOnce, cli);
  cli->msg_queue =
      quor_message_queue_alloc(CliIntercomEventQueueLength, sizeof(CliIntercomInternalEvent));
  quor_event_loop_subscribe_message_queue(cli->event_loop, cli->msg_queue, QuorEventLoopEventIn,
                                          on_event, cli);
  cli->intercom_rx_stream = quor_stream_buffer_alloc(CliIntercomRxStreamSize, 1);
  cli->tx_data_available = quor_semaphore_alloc(1, 0);
  quor_event_loop_subscribe_stream_buffer(
      cli->event_loop, cli->intercom_rx_stream,
      QuorEventLoopEventIn | QuorEventLoopEventFlagEdge, on_rx_stream, cli);

  cli->intercom_ch = intercom_channel_open(intercom, IntercomChannelIdCli,
                                           cli_intercom_intercom_rx_callback, cli);
  quor_state_subscribe(intercom_get_state(intercom), cli_intercom_intercom_state_callback, cli);

  quor_record_create(RECORD_CLI_INTERCOM, cli);
  return cli;
}

}  // namespace

extern "C" int32_t cli_intercom_srv(void* /*context*/) {
  CliIntercom* cli = cli_intercom_alloc();
  quor_event_loop_run(cli->event_loop);
  quor_check(false);  // nobody stops the loop
  return 0;
}

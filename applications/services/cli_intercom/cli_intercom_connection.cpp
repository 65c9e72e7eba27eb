// Opening and closing a shell connection, and host input on its way into the pipe. All of it
// runs on the service thread.
#include "cli_intercom_internal.h"
#include "cli_si917/cli_main_shell.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_log.h"

namespace {

CliIntercom* cli_of(void* context) {
  quor_check(context != nullptr);
  return static_cast<CliIntercom*>(context);
}

void on_pipe_data_arrived(PipeSide* /*pipe*/, void* context) {
  quor_semaphore_release(cli_of(context)->tx_data_available);
}

void on_pipe_space_freed(PipeSide* /*pipe*/, void* context) {
  cli_intercom_drain_rx_stream(cli_of(context));
}

// The shell ended by itself (`exit`, Ctrl+D) and freed its end.
void on_pipe_broken(PipeSide* /*pipe*/, void* context) {
  cli_intercom_handle_disconnect(cli_of(context));
}

void clear_rx_stream(CliIntercom* cli) {
  if (quor_stream_buffer_reset(cli->intercom_rx_stream) == QuorStatusOk) return;
  // The receive thread waits for room in the stream: read it empty instead.
  uint8_t discard[CliIntercomDrainChunk];
  while (quor_stream_buffer_receive(cli->intercom_rx_stream, discard, sizeof discard, 0) > 0) {
  }
}

}  // namespace

extern "C" {

void cli_intercom_handle_spawn(CliIntercom* cli) {
  if (cli->own_pipe != nullptr) {
    // One connection at a time; the host never asks twice, so this one is dropped, not queued.
    QUOR_LOG_W(CLI_INTERCOM_TAG, "Spawn while a shell is connected, dropped");
    return;
  }
  QUOR_LOG_D(CLI_INTERCOM_TAG, "ProtocolSpawn");
  const PipeSideBundle pipe = pipe_alloc(CliIntercomPipeSize, 1);

  cli->own_pipe = pipe.alices_side;
  pipe_attach_to_event_loop(cli->own_pipe, cli->event_loop);
  pipe_set_callback_context(cli->own_pipe, cli);
  pipe_set_data_arrived_callback(cli->own_pipe, on_pipe_data_arrived, QuorEventLoopEventFlagEdge);
  pipe_set_space_freed_callback(cli->own_pipe, on_pipe_space_freed, QuorEventLoopEventFlagEdge);
  pipe_set_broken_callback(cli->own_pipe, on_pipe_broken, QuorEventLoopEventFlagEdge);
  cli->tx_shutdown = false;
  cli->tx_thread = quor_thread_alloc_ex("CliIntercomTx", CliIntercomTxThreadStackSize,
                                        cli_intercom_tx_thread, cli);
  quor_thread_start(cli->tx_thread);
  // Input the host sent before the Spawn is the shell's first input.
  cli_intercom_drain_rx_stream(cli);
  quor_semaphore_release(cli->tx_data_available);

  cli->cli_shell = cli_shell_alloc(cli_main_motd, nullptr, pipe.bobs_side, cli->registry, nullptr);
  cli_shell_free_pipe_on_exit(cli->cli_shell);
  cli_shell_set_prompt(cli->cli_shell, "917");
  cli_shell_start(cli->cli_shell);
}

void cli_intercom_handle_disconnect(CliIntercom* cli) {
  if (cli->tx_thread != nullptr) {
    // The thread's last act is the Disconnect message to the host.
    cli->tx_shutdown = true;
    quor_semaphore_release(cli->tx_data_available);
    quor_thread_join(cli->tx_thread);
    quor_thread_free(cli->tx_thread);
    cli->tx_thread = nullptr;
    cli->tx_failed = false;
  }
  if (cli->own_pipe != nullptr) {
    // The shell now sees a broken pipe and stops once it has read what still waits for it.
    pipe_detach_from_event_loop(cli->own_pipe);
    pipe_free(cli->own_pipe);
    cli->own_pipe = nullptr;
  }
  clear_rx_stream(cli);
  if (cli->cli_shell != nullptr) {
    cli_shell_join(cli->cli_shell);
    cli_shell_free(cli->cli_shell);
    cli->cli_shell = nullptr;
  }
}

void cli_intercom_drain_rx_stream(CliIntercom* cli) {
  uint8_t chunk[CliIntercomDrainChunk];
  while (cli->own_pipe != nullptr) {
    const size_t waiting = quor_stream_buffer_bytes_available(cli->intercom_rx_stream);
    const size_t room = pipe_spaces_available(cli->own_pipe);
    size_t size = waiting < room ? waiting : room;
    if (size > sizeof chunk) size = sizeof chunk;
    if (size == 0) return;
    const size_t taken = quor_stream_buffer_receive(cli->intercom_rx_stream, chunk, size, 0);
    if (taken == 0) return;
    pipe_send(cli->own_pipe, chunk, taken);
  }
}

}  // extern "C"

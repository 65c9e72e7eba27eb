// Opening and closing a shell connection, and host input on its way into the pipe. All of it
// runs on the service thread.
#include "cli/cli_ansi.h"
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
  cli_intercom_handle_disconnect(cli_of(context), nullptr);
}

uint32_t rx_stored(CliIntercom* cli) { return __atomic_load_n(&cli->rx_stored, __ATOMIC_ACQUIRE); }

// Takes up to `size` bytes of host input out of the stream.
size_t take_rx(CliIntercom* cli, uint8_t* buffer, size_t size) {
  const size_t taken = quor_stream_buffer_receive(cli->intercom_rx_stream, buffer, size, 0);
  __atomic_fetch_add(&cli->rx_taken, static_cast<uint32_t>(taken), __ATOMIC_RELEASE);
  return taken;
}

// Drops host input up to `mark` (a value of rx_stored); input stored after it stays.
void drop_rx_until(CliIntercom* cli, uint32_t mark) {
  uint8_t discard[CliIntercomDrainChunk];
  for (;;) {
    const int32_t ahead = static_cast<int32_t>(mark - __atomic_load_n(&cli->rx_taken,
                                                                      __ATOMIC_ACQUIRE));
    if (ahead <= 0) return;
    const size_t size = static_cast<size_t>(ahead) < sizeof discard ? static_cast<size_t>(ahead)
                                                                     : sizeof discard;
    if (take_rx(cli, discard, size) == 0) return;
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

void cli_intercom_handle_disconnect(CliIntercom* cli, const CliIntercomInternalEvent* event) {
  // Noted before the host can hear of the close (the transmit thread's Disconnect below): what
  // it sends after that is for its next connection.
  const bool from_host = event != nullptr && event->has_rx_mark;
  const uint32_t mark = from_host ? event->rx_mark : rx_stored(cli);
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
  drop_rx_until(cli, mark);
  cli->etx_owed = false;
  if (from_host) __atomic_fetch_sub(&cli->rx_disconnects_pending, 1u, __ATOMIC_ACQ_REL);
  if (cli->cli_shell != nullptr) {
    cli_shell_join(cli->cli_shell);
    cli_shell_free(cli->cli_shell);
    cli->cli_shell = nullptr;
  }
}

void cli_intercom_drain_rx_stream(CliIntercom* cli) {
  uint8_t chunk[CliIntercomDrainChunk];
  // Behind a Disconnect not handled yet the input may be for the next connection: it waits.
  while (cli->own_pipe != nullptr &&
         __atomic_load_n(&cli->rx_disconnects_pending, __ATOMIC_ACQUIRE) == 0) {
    if (cli->etx_owed) {
      const char etx = CliKeyETX;
      if (pipe_spaces_available(cli->own_pipe) == 0) return;
      pipe_send(cli->own_pipe, &etx, 1);
      cli->etx_owed = false;
    }
    const size_t waiting = quor_stream_buffer_bytes_available(cli->intercom_rx_stream);
    const size_t room = pipe_spaces_available(cli->own_pipe);
    size_t size = waiting < room ? waiting : room;
    if (size > sizeof chunk) size = sizeof chunk;
    if (size == 0) return;
    const size_t taken = take_rx(cli, chunk, size);
    if (taken == 0) return;
    pipe_send(cli->own_pipe, chunk, taken);
  }
}

void cli_intercom_handle_interrupt(CliIntercom* cli) {
  // Behind a pending Disconnect the input is the next connection's: not this Ctrl+C's to drop.
  if (__atomic_load_n(&cli->rx_disconnects_pending, __ATOMIC_ACQUIRE) != 0) return;
  drop_rx_until(cli, rx_stored(cli));
  if (cli->own_pipe == nullptr) return;
  cli->etx_owed = true;
  cli_intercom_drain_rx_stream(cli);
}

void cli_intercom_report_dropped_input(CliIntercom* cli) {
  const uint32_t dropped = __atomic_exchange_n(&cli->rx_dropped, 0u, __ATOMIC_ACQ_REL);
  if (dropped == 0) return;
  QUOR_LOG_W(CLI_INTERCOM_TAG, "Input buffer full, %lu bytes dropped",
             static_cast<unsigned long>(dropped));
}

}  // extern "C"

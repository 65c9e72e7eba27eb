// The insides of the command line over the intercom, shared by its source files.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <wire/cli.h>

#include "cli/cli_registry.h"
#include "cli_intercom/cli_intercom.h"
#include "cli_shell/cli_shell.h"
#include "containers/pipe.h"
#include "intercom/intercom.h"
#include "quor/core/quor_event_flag.h"
#include "quor/core/quor_event_loop.h"
#include "quor/core/quor_message_queue.h"
#include "quor/core/quor_semaphore.h"
#include "quor/core/quor_stream_buffer.h"
#include "quor/core/quor_thread.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CLI_INTERCOM_TAG "CliIntercom"

enum {
  CliIntercomEventQueueLength = 4,
  CliIntercomRxStreamSize = 4096,
  CliIntercomPipeSize = 1024,
  CliIntercomTxThreadStackSize = 1024,
  // Bytes moved from the receive stream into the pipe at once (a stack buffer).
  CliIntercomDrainChunk = 126,
  CliIntercomTxWaitMs = 100,
  CliIntercomDataTimeoutMs = 2000,
  CliIntercomDisconnectTimeoutMs = 100,
  CliIntercomDropReportMs = 1000,
};

// Custom event bits of the service's loop.
enum {
  CliIntercomCustomEventInputDropped = 1u << 0,  // host input did not fit the receive stream
  CliIntercomCustomEventInterrupt = 1u << 1,     // ... and a Ctrl+C was part of what was dropped
};

// Events on the service's own queue.
typedef enum {
  CliIntercomInternalEventTypeProtocolSpawn = 0,
  CliIntercomInternalEventTypeProtocolDisconnect = 1,
  CliIntercomInternalEventTypeApiSpawn = 2,  // reserved for a local attach; never posted
  CliIntercomInternalEventTypeApiJoin = 3,   // reserved for a local attach; never posted
  CliIntercomInternalEventTypeIntercomDesync = 4,
} CliIntercomInternalEventType;

// Results of a local attach, which this system does not offer; kept for the event's layout.
typedef enum {
  CliIntercomSpawnStatusOk = 0,
  CliIntercomSpawnStatusChannelTaken = 1,
  CliIntercomSpawnStatusTimeout = 2,
} CliIntercomSpawnStatus;

// `type`, and for a Disconnect from the host `rx_mark`; the rest belongs to the local attach and
// stays zero.
typedef struct {
  CliIntercomInternalEventType type;
  QuorEventFlag* api_lock;
  PipeSide* pipe;
  CliIntercomSpawnStatus* spawn_status;
  bool close_pipe_on_detach;
  // Host Disconnect only: host input stored before it (counted as CliIntercom::rx_stored). That
  // input belonged to the connection it ends; what follows belongs to the next one.
  bool has_rx_mark;
  uint32_t rx_mark;
} CliIntercomInternalEvent;

// Allocated once, never freed. Connection state (cli_shell, own_pipe, tx_thread) changes only on
// the service thread; the transmit thread reads own_pipe and tx_shutdown and is always joined
// before the pipe goes.
struct CliIntercom {
  IntercomChannel* intercom_ch;
  CliRegistry* registry;
  QuorMessageQueue* msg_queue;
  // Host input on its way to the pipe: written by the intercom's receive thread, read by the
  // service thread.
  QuorStreamBuffer* intercom_rx_stream;
  QuorEventLoop* event_loop;
  CliShell* cli_shell;
  PipeSide* own_pipe;
  bool close_pipe_on_detach;  // reserved for the local attach
  QuorThread* tx_thread;
  QuorSemaphore* tx_data_available;
  volatile bool tx_shutdown;
  // Set by the transmit thread when output could not be sent; cleared when the connection closes.
  volatile bool tx_failed;
  // Host input in counts that wrap: bytes ever stored in the receive stream (receive thread),
  // bytes ever taken out of it (service thread), and bytes dropped because it was full
  // (receive thread adds, service thread reports and clears). Accessed atomically.
  uint32_t rx_stored;
  uint32_t rx_taken;
  uint32_t rx_dropped;
  // Host Disconnects posted and not yet handled: input behind them must not enter the pipe of
  // the connection they end. Receive thread adds, service thread subtracts; atomic.
  uint32_t rx_disconnects_pending;
  // A Ctrl+C that did not fit the receive stream: the input typed ahead of it was dropped, and the
  // Ctrl+C enters the pipe first when it has room. Service thread only.
  bool etx_owed;
  QuorEventFlag* join_lock;  // reserved for the local attach; always null
};

// --- Receiving (cli_intercom_rx.cpp) ---------------------------------------------------------

// Channel Cli's receive callback, on the intercom's receive thread.
void cli_intercom_intercom_rx_callback(const uint8_t* data, size_t data_size, void* context);
// Subscribed to the intercom's status; `message` points to one IntercomStatus byte.
void cli_intercom_intercom_state_callback(const void* message, void* context);
// Queues an event without waiting; false (and a log line) when the queue is full.
bool cli_intercom_post(CliIntercom* cli, CliIntercomInternalEventType type);
bool cli_intercom_post_event(CliIntercom* cli, const CliIntercomInternalEvent* event);

// --- Connections (cli_intercom_connection.cpp), service thread --------------------------------

void cli_intercom_handle_spawn(CliIntercom* cli);
// Closes the connection, each step only for what exists, and drops the host input that was meant
// for it: what arrived before `event` (a host Disconnect carrying its mark), or, with a null
// event (the shell ended, sending failed, the link broke), before the close began. Input the
// host sends after that waits for the next connection.
void cli_intercom_handle_disconnect(CliIntercom* cli, const CliIntercomInternalEvent* event);
// Moves waiting host input into the pipe while both have bytes and room.
void cli_intercom_drain_rx_stream(CliIntercom* cli);
// Logs how much host input was dropped since the last report, if any.
void cli_intercom_report_dropped_input(CliIntercom* cli);
// A Ctrl+C was dropped with other input: drops the input typed ahead of it and hands the
// connection's shell or command a Ctrl+C as soon as the pipe has room (a terminal's interrupt
// discards typed-ahead input too).
void cli_intercom_handle_interrupt(CliIntercom* cli);

// --- Sending (cli_intercom_tx.cpp) ------------------------------------------------------------

// One message on channel Cli; `timeout_ms` 0 waits for ever. True only if all of it went.
bool cli_intercom_send_protocol(CliIntercom* cli, const uint8_t* data, size_t size,
                                uint32_t timeout_ms);
// A Data message with `size` (at most 63) payload bytes.
bool cli_intercom_send_protocol_payload(CliIntercom* cli, CliIntercomMessageType type,
                                        const uint8_t* payload, size_t size, uint32_t timeout_ms);
// A message without payload (Disconnect).
bool cli_intercom_send_protocol_status(CliIntercom* cli, CliIntercomMessageType type,
                                       uint32_t timeout_ms);
// The transmit thread's body ("CliIntercomTx"), with the service as context.
int32_t cli_intercom_tx_thread(void* context);

#ifdef __cplusplus
}
#endif

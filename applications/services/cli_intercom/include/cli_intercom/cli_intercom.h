// The command line over the intercom: the host MCU opens a shell on the co-processor through
// channel Cli (wire/cli.h) and both sides exchange terminal bytes until either ends it.
//
// One connection at a time. For each, the service creates a pipe, keeps one end and gives the
// other to a new shell running the global command registry (record RECORD_CLI); a transmit
// thread ("CliIntercomTx") carries the shell's output to the host, the service's event loop
// carries the host's input into the pipe. A connection ends on a Disconnect from the host, when
// the shell ends (`exit`, Ctrl+D; the host then receives a Disconnect), when output cannot be
// sent for 2 s, or when the link fails.
//
// Messages from the host that break the protocol (wrong size, a payload on Spawn or Disconnect,
// type 3, a Spawn while connected) are dropped with a log line; they never reach the shell.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The service's record (a CliIntercom), created once the service listens on its channel.
#define RECORD_CLI_INTERCOM "cli_intercom"

typedef struct CliIntercom CliIntercom;

// The service entry ("CliIntercomSrv"): waits for the command registry and the intercom, opens
// channel Cli (which blocks until the link is up) and serves connections for ever.
int32_t cli_intercom_srv(void* context);

#ifdef __cplusplus
}
#endif

// The simulator's command-line options for the intercom port and the device's state:
//   --intercom tcp:HOST:PORT | unix:PATH | pty   serve USART0 to an external program
//   --once                                       end after the first connection
//   --trace FILE                                 write every intercom frame to FILE
//   --state DIR                                  the device's non-volatile state (created)
#pragma once

#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

namespace sim {

struct IntercomOptions {
  std::string intercom;
  bool once = false;
  std::string trace;
  std::string state_dir;
};

void add_intercom_options(CLI::App& app, IntercomOptions& options);

// What the device process attaches once its machine exists.
struct IntercomSession {
  int fd = -1;            // the connection; -1 without --intercom
  FILE* trace = nullptr;  // --trace, or null
};

// After parsing, before the machine exists and before any thread: creates the state directory,
// opens the port (forcing real-time mode) and serves connections. Returns in the process that
// runs a device; the serving process never returns. Bad options end the program with status 2.
IntercomSession start_intercom(const IntercomOptions& options, bool& realtime);

// Once the machine exists: connects the session's peer to USART0 (nothing without one).
void attach_intercom(const IntercomSession& session);

}  // namespace sim

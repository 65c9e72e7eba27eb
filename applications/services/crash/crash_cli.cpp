#include "crash/crash_cli.h"

#include <stdio.h>

#include "quor/core/quor_check.h"
#include "quor/core/quor_thread.h"

extern "C" void crash_cli_command(PipeSide* /*pipe*/, QuorString* /*args*/, void* /*context*/) {
  printf("No regrets.");
  // The report halts the device: the words would stay in the buffer otherwise.
  quor_thread_stdout_flush();
  quor_crash("Crash CLI command invoked");
}

// The device's shell as people meet it.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// The message of the day of every shell connection (a CliShellMotd; `context` is unused):
// the coloured welcome banner, then "Firmware version: <branch> <version> (<hash>[-dirty] built
// on <date>)" when the build has a version record. Prints to the calling thread's standard
// output.
void cli_main_motd(void* context);

#ifdef __cplusplus
}
#endif

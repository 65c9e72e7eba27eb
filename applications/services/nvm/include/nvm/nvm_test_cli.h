// The `nvm_test` command: look at and change the storage service's objects from the shell.
//
//   nvm_test list                 every object: key, kind, size (a counter's value)
//   nvm_test read KEY             a data object's bytes in hex (and as text when printable),
//                                 or a counter's value
//   nvm_test write KEY TEXT       stores the rest of the line as a data object
//   nvm_test write_hex KEY HEX    stores the bytes written in hex (an even number of digits)
//   nvm_test counter KEY VALUE    stores a counter (VALUE decimal, or hex with 0x)
//   nvm_test increment KEY        adds one to a counter and prints its new value
//   nvm_test delete KEY           removes an object
//   nvm_test erase_all            empties the store through the store (nvm_erase_all)
//   nvm_test purge_all            erases the store's flash through the network processor
//                                 (nvm_purge_all; see nvm.h for what stays visible)
//
// KEY is hexadecimal ("0x" optional), at most 0xFFFFF. Success prints "OK" (or the value
// asked for); a failure prints a line starting "Error:"; anything else prints the usage.
// Runs on its own thread with the shell's pipe as standard input and output.
#pragma once

#include "cli/cli_command.h"

#ifdef __cplusplus
extern "C" {
#endif

void nvm_test_cli_command(PipeSide* pipe, QuorString* args, void* context);

#ifdef __cplusplus
}
#endif

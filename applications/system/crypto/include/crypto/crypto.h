// The `crypto` shell command: provisions and inspects the key storage in the network
// processor's flash (quor_hal/quor_hal_crypto_storage.h) from a terminal, normally the host's
// through the shell over the intercom.
//
//   crypto wipe <partition>                                  erase a partition
//   crypto dump                                              the raw 20 KiB area in hex
//   crypto read <partition> <type> <id>                      one key with its slot header
//   crypto write <partition> <type> <id> <wrap> <size> <hex> store a key (wrapped if wrap != 0)
//   crypto gen <partition> <type> <id> <wrap>                a random key (and an ECDSA public key)
//   crypto gen_csr <partition> <id> <reserved> <subject>     a P-256 key pair and its request
//   crypto list <partition>                                  the keys of a partition
//
// Partition 0 is Main, 1 User; type is decimal, id, wrap and reserved hexadecimal. Every
// storage operation ends with a result line and "RET: 0" (success) or "RET: 1" (failure), for
// provisioning tools. Runs on a thread of its own (4096-byte stack) with the shell's pipe as
// standard input and output; waits for the network processor (record "wifi") first.
#pragma once

#include "containers/pipe.h"
#include "quor/core/quor_string.h"
#include "quor_hal/quor_hal_crypto.h"
#include "quor_hal/quor_hal_crypto_storage.h"

#ifdef __cplusplus
extern "C" {
#endif

void crypto_command(PipeSide* pipe, QuorString* args, void* context);

// The subcommands, each on the arguments after its own word.
void crypto_command_wipe(PipeSide* pipe, QuorString* args, void* context);
void crypto_command_dump(PipeSide* pipe, QuorString* args, void* context);
void crypto_command_read(PipeSide* pipe, QuorString* args, void* context);
void crypto_command_write(PipeSide* pipe, QuorString* args, void* context);
void crypto_command_gen(PipeSide* pipe, QuorString* args, void* context);
void crypto_command_gen_csr(PipeSide* pipe, QuorString* args, void* context);
void crypto_command_list(PipeSide* pipe, QuorString* args, void* context);

void crypto_command_print_usage(void);
// "QuorHalCryptoKeyTypeAes128" ... "QuorHalCryptoKeyTypeMatterDeviceInfo"; "Unknown type".
const char* crypto_command_show_type(QuorHalCryptoKeyType type);

#ifdef __cplusplus
}
#endif

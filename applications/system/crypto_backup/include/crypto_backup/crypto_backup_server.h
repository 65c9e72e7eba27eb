// The key-storage backup server: the host backs up, restores and wipes the key storage area of
// the network processor's common flash over channel CryptoBackup (wire/crypto_backup.h).
//
// No thread of its own between commands: each accepted command runs on a short-lived worker
// thread "CryptoBackup" (2048-byte stack) that waits for the network processor (record "wifi"),
// carries the command out, replies and ends; one command at a time.
//
// The receive callback waits only a bounded time: a command that arrives while the previous one
// is still ending (the pause after a Read's last block, the worker's exit) gets in if that one
// ends within CRYPTO_BACKUP_BUSY_WAIT_MS; otherwise, and for a message the format does not
// allow, the answer is a Nack (whose send waits at most CRYPTO_BACKUP_NACK_WAIT_MS) and a
// warning, logged at most once a second.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "intercom/intercom.h"
#include "quor/core/quor_semaphore.h"
#include "quor/core/quor_thread.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CRYPTO_BACKUP_SERVER_TAG "CryptoBackupServer"
// How long the receive thread may wait for a running command to end.
#define CRYPTO_BACKUP_BUSY_WAIT_MS 20u
// How long the receive thread may wait for the transmitter to send a Nack.
#define CRYPTO_BACKUP_NACK_WAIT_MS 10u

typedef struct {
  IntercomChannel* intercom_ch;     // channel CryptoBackup
  QuorSemaphore* access_semaphore;  // max 1: one command at a time
  uint32_t buffer_size;             // size of the command being executed
  uint8_t* buffer;                  // heap copy of it; null between commands
} CryptoBackupServer;

extern CryptoBackupServer crypto_backup_server;

// The start-up hook: opens the channel (waits until the link is operational).
void crypto_backup_server_init(void);

// Channel CryptoBackup's receive callback (the intercom's receive thread).
void crypto_backup_server_rx_callback(const uint8_t* data, size_t size, void* context);

// The worker's body and its state callback (Stopped: frees the thread and the command, lets the
// next command in).
int32_t crypto_backup_server_thread_callback(void* context);
void crypto_backup_server_thread_state_callback(QuorThread* thread, QuorThreadState state, void* context);

#ifdef __cplusplus
}
#endif

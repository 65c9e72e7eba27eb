/*
 * Serves backup, restore and wipe of the key storage area in the network processor's common flash
 * to the host over intercom channel CryptoBackup. crypto_backup_server_init must run first: it
 * creates the one-holder semaphore and opens the channel whose receive callback gets each message.
 * The callback checks the message, takes the semaphore within a bounded wait, copies the message
 * into the shared buffer and starts a worker thread; if the check or the wait fails, it refuses
 * with a Nack instead. The worker dispatches on the command and replies on the channel. When the
 * thread stops, its state callback frees the thread and the buffer and releases the semaphore, so
 * one command runs at a time.
 */
#include "crypto_backup/crypto_backup_server.h"

#include <stdlib.h>
#include <string.h>
#include <wire/crypto_backup.h>

#include "nwp/sl_si91x.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_log.h"
#include "quor/core/quor_record.h"
#include "quor/core/quor_thread.h"
#include "toolbox/warning_limit.h"
#include "wifi/wifi.h"

// The one server; its buffer and semaphore are shared by the receive callback, the worker and the
// thread's state callback.
CryptoBackupServer crypto_backup_server;

namespace {

constexpr const char* kTag = CRYPTO_BACKUP_SERVER_TAG;
constexpr size_t kWorkerStackSize = 2048;

// Only the receive thread warns (the limit holds no lock).
bool may_warn() {
  // One limit for every call; left_out counts the warnings it held back, reported with the next
  // one allowed.
  static WarningLimit limit;
  uint32_t left_out = 0;
  if (!warning_limit_allow(&limit, &left_out)) return false;
  if (left_out > 0) QUOR_LOG_W(kTag, "%lu more commands refused", static_cast<unsigned long>(left_out));
  return true;
}

// On the receive thread: a short, bounded send, so a host that stopped reading cannot hold up
// every other channel.
void refuse(CryptoBackupServer* server, const char* why) {
  static const CryptoBackupEvent kNack = {CryptoBackupCmdNack, 0, 0, {}};
  // A host that never opened its side of the channel would only make the send wait out its bound.
  const bool sent = intercom_channel_wait_until_ready(server->intercom_ch, 0) &&
                    intercom_tx(server->intercom_ch, &kNack, sizeof kNack, CRYPTO_BACKUP_NACK_WAIT_MS) == sizeof kNack;
  if (may_warn()) QUOR_LOG_W(kTag, "Refused a command from the host: %s%s", why, sent ? "" : " (Nack not sent)");
}

void send_reply(CryptoBackupServer* server, const CryptoBackupEvent* reply) {
  // Waits without bound for room on the channel, unlike refuse; only the worker thread sends this
  // way.
  const size_t sent = intercom_tx(server->intercom_ch, reply, sizeof *reply, QuorWaitForever);
  // A short send stops the firmware through quor_check.
  quor_check(sent == sizeof *reply);
}

void reply_with(CryptoBackupServer* server, CryptoBackupEvent* reply, uint32_t cmd) {
  // The reply is initialised afresh for each use; the tests see data_size and address 0 in these
  // replies.
  crypto_backup_event_init(reply, cmd);
  send_reply(server, reply);
}

void read_area(CryptoBackupServer* server, CryptoBackupEvent* reply) {
  QUOR_LOG_D(kTag, "Get command received");
  reply_with(server, reply, CryptoBackupCmdAsk);
  // The pause follows every block, the last one included, and the worker holds the semaphore
  // through it.
  quor_delay_ms(CryptoBackupBlockIntervalMs);
  int blocks = 0;
  // With the area and block sizes the tests use, this gives 40 blocks of 512 bytes.
  for (uint32_t address = 0; address < CryptoBackupAreaSize; address += CryptoBackupBlockSize) {
    // Each block is initialised anew and keeps the address init leaves (the tests see 0), so the
    // host places blocks by their order of arrival.
    crypto_backup_event_init(reply, CryptoBackupCmdRead);
    const sl_status_t status = sl_si91x_command_to_read_common_flash(address, CryptoBackupBlockSize, reply->data);
    if (status != SL_STATUS_OK) {
      QUOR_LOG_E(kTag, "Failed to read from NWP flash: 0x%08lx", static_cast<unsigned long>(status));
      // No reply follows a failed read; the host sees fewer blocks than it expected.
      return;
    }
    reply->data_size = CryptoBackupBlockSize;
    send_reply(server, reply);
    ++blocks;
    QUOR_LOG_T(kTag, "Transmitted %d packets, %ld  bytes", blocks, static_cast<long>(address + CryptoBackupBlockSize));
    quor_delay_ms(CryptoBackupBlockIntervalMs);
  }
}

// `command` passed crypto_backup_event_check: its range lies inside the area.
void write_block(CryptoBackupServer* server, const CryptoBackupEvent* command, CryptoBackupEvent* reply) {
  QUOR_LOG_D(kTag, "Set command received");
  sl_status_t status = SL_STATUS_OK;
  // A write with data_size 0 touches no flash and is still answered with Ask.
  if (command->data_size > 0) {
    // The check has already bounded data_size to one block (513 is refused in the tests), so the
    // 16-bit cast keeps it.
    status = sl_si91x_command_to_write_common_flash(command->address, command->data,
                                                    static_cast<uint16_t>(command->data_size),
                                                    SL_SI91X_COMMON_FLASH_WRITE);
  }
  if (status != SL_STATUS_OK) {
    QUOR_LOG_E(kTag, "Failed to write to NWP flash: 0x%08lx", static_cast<unsigned long>(status));
    reply_with(server, reply, CryptoBackupCmdNack);
    return;
  }
  reply_with(server, reply, CryptoBackupCmdAsk);
}

void wipe_area(CryptoBackupServer* server, CryptoBackupEvent* reply) {
  QUOR_LOG_D(kTag, "User Data Wipe command received");
  // Erases from address 0 over the area size only; the tests find the common flash beyond it
  // untouched.
  const sl_status_t status =
      sl_si91x_command_to_write_common_flash(0, nullptr, CryptoBackupAreaSize, SL_SI91X_COMMON_FLASH_ERASE);
  if (status != SL_STATUS_OK) {
    QUOR_LOG_E(kTag, "Failed to wipe NWP flash: 0x%08lx", static_cast<unsigned long>(status));
    reply_with(server, reply, CryptoBackupCmdNack);
    return;
  }
  QUOR_LOG_D(kTag, "Wiped NWP flash");
  reply_with(server, reply, CryptoBackupCmdAsk);
}

}  // namespace

extern "C" {

void crypto_backup_server_init(void) {
  CryptoBackupServer* server = &crypto_backup_server;
  QUOR_LOG_I(kTag, "Server Init");
  // At most one holder, free at the start: held from a command's acceptance until its thread
  // stops.
  server->access_semaphore = quor_semaphore_alloc(1, 1);
  server->buffer = nullptr;
  server->buffer_size = 0;
  auto* intercom = static_cast<Intercom*>(quor_record_open(INTERCOM_RECORD_NAME));
  // The callback gets the server as context; the record is closed again while the channel stays
  // open.
  server->intercom_ch =
      intercom_channel_open(intercom, IntercomChannelIdCryptoBackup, crypto_backup_server_rx_callback, server);
  quor_record_close(INTERCOM_RECORD_NAME);
}

void crypto_backup_server_rx_callback(const uint8_t* data, size_t size, void* context) {
  auto* server = static_cast<CryptoBackupServer*>(context);
  // Malformed sizes and ranges are refused before any wait on the semaphore.
  const CryptoBackupEventCheck check = crypto_backup_event_check(data, size);
  if (check != CryptoBackupEventCheckOk) {
    refuse(server, crypto_backup_event_check_text(check));
    return;
  }
  // A running command holds the semaphore until its thread stops, so a newcomer waits only this
  // long before its Nack.
  if (quor_semaphore_acquire(server->access_semaphore, CRYPTO_BACKUP_BUSY_WAIT_MS) != QuorStatusOk) {
    refuse(server, "a command is still running");
    return;
  }
  // The worker reads this copy, not data; the state callback frees it once the thread stops.
  server->buffer = static_cast<uint8_t*>(malloc(size));
  memcpy(server->buffer, data, size);
  server->buffer_size = static_cast<uint32_t>(size);
  QUOR_LOG_T(kTag, "Starting thread");
  QuorThread* worker =
      quor_thread_alloc_ex("CryptoBackup", kWorkerStackSize, crypto_backup_server_thread_callback, server);
  // The state callback and its context are set before the start, so the thread's stop is always
  // seen.
  quor_thread_set_state_callback(worker, crypto_backup_server_thread_state_callback);
  quor_thread_set_state_context(worker, server);
  quor_thread_start(worker);
}

int32_t crypto_backup_server_thread_callback(void* context) {
  auto* server = static_cast<CryptoBackupServer*>(context);
  QUOR_LOG_D(kTag, "Start");
  // The "wifi" record stays open for the whole command and is closed before the thread returns.
  quor_record_open(RECORD_WIFI);
  // Both on the heap: the worker's stack is small.
  auto* reply = static_cast<CryptoBackupEvent*>(calloc(1, sizeof(CryptoBackupEvent)));
  // Points into the copy the receive callback made.
  const auto* command = reinterpret_cast<const CryptoBackupEvent*>(server->buffer);
  QUOR_LOG_D(kTag, "Cmd: %d", static_cast<int>(command->cmd));
  switch (command->cmd) {
    case CryptoBackupCmdRead:
      read_area(server, reply);
      break;
    case CryptoBackupCmdWrite:
      write_block(server, command, reply);
      break;
    case CryptoBackupCmdNwpInit:
      QUOR_LOG_D(kTag, "NWP Init command received");
      reply_with(server, reply, CryptoBackupCmdAsk);
      break;
    case CryptoBackupCmdNwpDeinit:
      QUOR_LOG_D(kTag, "NWP Deinit command received");
      reply_with(server, reply, CryptoBackupCmdAsk);
      break;
    case CryptoBackupCmdUserDataWipe:
      wipe_area(server, reply);
      break;
    // Any other value, Ask and CryptoBackupCmdMax included, gets Error and touches no flash.
    default:
      QUOR_LOG_E(kTag, "Unknown command: %d", static_cast<int>(command->cmd));
      reply_with(server, reply, CryptoBackupCmdError);
      break;
  }
  free(reply);
  QUOR_LOG_D(kTag, "Stopping thread");
  quor_record_close(RECORD_WIFI);
  return 0;
}

void crypto_backup_server_thread_state_callback(QuorThread* thread, QuorThreadState state, void* context) {
  // Only the stop matters; the other states need no cleanup.
  if (state != QuorThreadStateStopped) return;
  auto* server = static_cast<CryptoBackupServer*>(context);
  quor_thread_free(thread);
  QUOR_LOG_D(kTag, "Stop");
  // The buffer is cleared before the release, so the next command's buffer is set only after this
  // one's is freed.
  free(server->buffer);
  server->buffer = nullptr;
  server->buffer_size = 0;
  quor_semaphore_release(server->access_semaphore);
}

}  // extern "C"

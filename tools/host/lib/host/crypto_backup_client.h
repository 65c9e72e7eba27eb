// The host's end of channel CryptoBackup (wire/crypto_backup.h): backup, restore and wipe of the
// device's key storage area (20 KiB of the network processor's common flash).
//
//   CryptoBackupClient backup(
//       [&](auto message) { return session.send(IntercomChannelIdCryptoBackup, message, t) == message.size(); },
//       [&](auto timeout, auto ready) { ... let time pass until ready() or the time-out ... });
//   session.open_channel(IntercomChannelIdCryptoBackup, [&](auto m) { backup.receive(m); });
//   Result<std::vector<uint8_t>> image = backup.save();
//
// The procedures send one command at a time and wait for its answers through the Wait given at
// construction, so the same client serves a program (waiting on wait_for_change) and a test on
// the simulated machine (running the machine). Thread-safety: receive() may run on another
// thread than the procedures; the procedures themselves are for one thread at a time.
#pragma once

#include <wire/crypto_backup.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "host/result.h"

namespace talovar::host {

// One message from the device.
struct CryptoBackupAnswer {
  std::uint32_t cmd = CryptoBackupCmdError;
  std::uint32_t address = 0;
  std::vector<std::uint8_t> data;  // data_size bytes
};

// "Ask", "Nack", "Read", ..., or the number.
std::string crypto_backup_cmd_name(std::uint32_t cmd);

class CryptoBackupClient {
 public:
  using SendMessage = std::function<bool(std::span<const std::uint8_t> message)>;
  // Lets time pass until `ready()` holds (true) or `timeout` has passed (false).
  using Wait = std::function<bool(std::chrono::milliseconds timeout, const std::function<bool()>& ready)>;
  // Called after each block moved: blocks done so far, of CryptoBackupBlockCount.
  using Progress = std::function<void(unsigned done)>;

  // How long a command may take to be answered: a wipe erases 20 KiB (five sectors).
  static constexpr std::chrono::milliseconds kAnswerTimeout{5000};
  // How long a read may go without a block arriving (they come 10 ms apart).
  static constexpr std::chrono::milliseconds kBlockTimeout{2000};

  CryptoBackupClient(SendMessage send, Wait wait) : send_(std::move(send)), wait_(std::move(wait)) {}

  // One message received on the channel. A malformed one is counted and otherwise ignored.
  void receive(std::span<const std::uint8_t> message);

  // The whole area, 40 blocks of 512 bytes in address order. Fails unless the device
  // acknowledged the Read and all 40 blocks arrived.
  Result<std::vector<std::uint8_t>> save(const Progress& progress = {});
  // Erases the area. Empty when done; else why not.
  std::string wipe();
  // Wipes the area (flash bits are only cleared by an erase), then writes `image`
  // (CryptoBackupAreaSize bytes) as 40 blocks, each of which the device must acknowledge.
  // Empty when done; else why not.
  std::string restore(std::span<const std::uint8_t> image, const Progress& progress = {});
  // Sends one command with no data and returns the device's one answer.
  Result<CryptoBackupAnswer> command(std::uint32_t cmd);

  // For a Wait of a program: blocks until a message arrives or `timeout` passes.
  void wait_for_change(std::chrono::milliseconds timeout);

  std::size_t malformed() const;
  std::string last_problem() const;

 private:
  bool send(std::uint32_t cmd, std::uint32_t address, std::span<const std::uint8_t> data);
  // The next answer, waiting up to `timeout`; failure says what did not come.
  Result<CryptoBackupAnswer> next(std::chrono::milliseconds timeout, const char* what);
  std::string expect_ask(const char* what);

  const SendMessage send_;
  const Wait wait_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<CryptoBackupAnswer> answers_;
  std::size_t malformed_ = 0;
  std::string last_problem_;
};

}  // namespace talovar::host

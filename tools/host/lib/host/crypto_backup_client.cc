/*
 * Implements the host side of the CryptoBackup channel. receive() checks each incoming message,
 * then queues it as an answer under mutex_ and wakes any waiter. Each procedure first clears the
 * queue, then sends one fixed-size event. It then takes answers off the front through the Wait
 * given at construction. save() expects an Ask followed by one Read answer per block. restore()
 * wipes the area, then writes each block and waits for an Ask after each one.
 */
#include "host/crypto_backup_client.h"

#include <cstring>

namespace talovar::host {

// Unknown command values are shown as their decimal number, so error texts stay readable.
std::string crypto_backup_cmd_name(std::uint32_t cmd) {
  switch (cmd) {
    case CryptoBackupCmdRead: return "Read";
    case CryptoBackupCmdWrite: return "Write";
    case CryptoBackupCmdNwpInit: return "NwpInit";
    case CryptoBackupCmdNwpDeinit: return "NwpDeinit";
    case CryptoBackupCmdUserDataWipe: return "UserDataWipe";
    case CryptoBackupCmdAsk: return "Ask";
    case CryptoBackupCmdNack: return "Nack";
    case CryptoBackupCmdError: return "Error";
    default: return std::to_string(cmd);
  }
}

// Runs on the receiving thread. A rejected message only updates the count and the problem text; it
// never reaches answers_.
void CryptoBackupClient::receive(std::span<const std::uint8_t> message) {
  const std::lock_guard lock(mutex_);
  const CryptoBackupEventCheck check = crypto_backup_event_check(message.data(), message.size());
  if (check != CryptoBackupEventCheckOk) {
    ++malformed_;
    last_problem_ = crypto_backup_event_check_text(check);
    return;
  }
  CryptoBackupEvent event;
  // Copies sizeof event bytes into a local, aligned event. This point is reached only after the
  // check has accepted the message.
  std::memcpy(&event, message.data(), sizeof event);
  // Only the first data_size bytes of the event's data become the answer's payload.
  answers_.push_back({event.cmd, event.address, std::vector<std::uint8_t>(event.data, event.data + event.data_size)});
  changed_.notify_all();
}

// Wakes on any receive() or when the time runs out, and returns either way. The caller's ready()
// check decides whether to wait again.
void CryptoBackupClient::wait_for_change(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout);
}

std::size_t CryptoBackupClient::malformed() const {
  const std::lock_guard lock(mutex_);
  return malformed_;
}

std::string CryptoBackupClient::last_problem() const {
  const std::lock_guard lock(mutex_);
  return last_problem_;
}

// Every event on the wire has the full struct size, whatever the amount of data. Address and
// data_size tell the device how much of it counts.
bool CryptoBackupClient::send(std::uint32_t cmd, std::uint32_t address, std::span<const std::uint8_t> data) {
  {
    // Whatever an earlier command left behind is not an answer to this one.
    const std::lock_guard lock(mutex_);
    // The queue is cleared before sending, so a reply that arrives right after the send is never
    // thrown away.
    answers_.clear();
  }
  CryptoBackupEvent event;
  crypto_backup_event_init(&event, cmd);
  event.address = address;
  event.data_size = static_cast<std::uint32_t>(data.size());
  if (!data.empty()) std::memcpy(event.data, data.data(), data.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&event);
  return send_(std::span<const std::uint8_t>(bytes, sizeof event));
}

// wait_'s ready() takes mutex_ itself, so wait_ is called without the lock held. The queue is
// checked again afterwards because the Wait's return value alone is not relied on.
Result<CryptoBackupAnswer> CryptoBackupClient::next(std::chrono::milliseconds timeout, const char* what) {
  const bool arrived = wait_(timeout, [this] {
    const std::lock_guard lock(mutex_);
    return !answers_.empty();
  });
  const std::lock_guard lock(mutex_);
  if (!arrived || answers_.empty()) return Result<CryptoBackupAnswer>::failure(std::string("no answer to ") + what);
  CryptoBackupAnswer answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

std::string CryptoBackupClient::expect_ask(const char* what) {
  const Result<CryptoBackupAnswer> answer = next(kAnswerTimeout, what);
  // Returns next()'s "no answer to ..." text.
  if (!answer) return answer.error();
  if (answer->cmd != CryptoBackupCmdAsk) {
    return std::string("the device answered ") + what + " with " + crypto_backup_cmd_name(answer->cmd);
  }
  // An empty string means the device answered with Ask.
  return {};
}

// Any answer counts as success, Nack and Error included. The caller has to look at its cmd.
Result<CryptoBackupAnswer> CryptoBackupClient::command(std::uint32_t cmd) {
  if (!send(cmd, 0, {})) return Result<CryptoBackupAnswer>::failure("the command was not sent");
  return next(kAnswerTimeout, crypto_backup_cmd_name(cmd).c_str());
}

// Blocks are appended in the order they arrive. The answer's address is not checked.
Result<std::vector<std::uint8_t>> CryptoBackupClient::save(const Progress& progress) {
  using Failure = Result<std::vector<std::uint8_t>>;
  if (!send(CryptoBackupCmdRead, 0, {})) return Failure::failure("the Read command was not sent");
  if (std::string problem = expect_ask("Read"); !problem.empty()) return Failure::failure(problem);
  std::vector<std::uint8_t> image;
  image.reserve(CryptoBackupAreaSize);
  for (unsigned block = 0; block < CryptoBackupBlockCount; ++block) {
    // Each block gets its own kBlockTimeout, so a long read only fails when a gap between blocks
    // is too long.
    const Result<CryptoBackupAnswer> answer = next(kBlockTimeout, "Read");
    if (!answer) {
      return Failure::failure("only " + std::to_string(block) + " of " + std::to_string(CryptoBackupBlockCount) +
                              " blocks arrived");
    }
    if (answer->cmd != CryptoBackupCmdRead || answer->data.size() != CryptoBackupBlockSize) {
      return Failure::failure("block " + std::to_string(block) + " is a " + crypto_backup_cmd_name(answer->cmd) +
                              " of " + std::to_string(answer->data.size()) + " bytes, not 512 bytes read");
    }
    image.insert(image.end(), answer->data.begin(), answer->data.end());
    // Reports blocks completed, so the first call is progress(1) and the last is
    // progress(CryptoBackupBlockCount).
    if (progress) progress(block + 1);
  }
  return image;
}

std::string CryptoBackupClient::wipe() {
  if (!send(CryptoBackupCmdUserDataWipe, 0, {})) return "the UserDataWipe command was not sent";
  return expect_ask("UserDataWipe");
}

// Stops at the first failure. The area is left wiped, with only the blocks before the failure
// written.
std::string CryptoBackupClient::restore(std::span<const std::uint8_t> image, const Progress& progress) {
  if (image.size() != CryptoBackupAreaSize) {
    return "a backup is " + std::to_string(CryptoBackupAreaSize) + " bytes, not " + std::to_string(image.size());
  }
  if (std::string problem = wipe(); !problem.empty()) return problem;
  for (unsigned block = 0; block < CryptoBackupBlockCount; ++block) {
    // The block index times the block size. With 512-byte blocks, block 3 starts at 1536, and that
    // offset is used for both the device address and the slice of the image.
    const std::uint32_t address = block * CryptoBackupBlockSize;
    if (!send(CryptoBackupCmdWrite, address, image.subspan(address, CryptoBackupBlockSize))) {
      return "the Write of block " + std::to_string(block) + " was not sent";
    }
    const std::string what = "the Write of block " + std::to_string(block);
    // Each send clears the queue, so the Ask checked here can only answer this block's Write.
    if (std::string problem = expect_ask(what.c_str()); !problem.empty()) return problem;
    if (progress) progress(block + 1);
  }
  return {};
}

}  // namespace talovar::host

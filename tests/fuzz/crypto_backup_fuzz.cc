// Fuzz target "crypto_backup": commands from the host on channel CryptoBackup, through the
// receive path to the backup server, its worker threads and the network processor's flash.
//
// Input: a sequence of records, each
//   kind (1)   bit 7 clear: a message; the low bits pick its size: 0..3 exactly 524 bytes (a
//              command as the protocol has it), otherwise the next byte * 4 (0..1019);
//              bit 7 set: a pause of (kind & 0x7F) * 10 ms, so commands finish or overlap
//   bytes      the message (the rest zero when the input ends); a 524-byte message takes its
//              command modulo 8, its address modulo 0x5400 and its data_size modulo 0x220, so
//              every command, the area's end and sizes just above 512 come up often
//
// Checked: the receive path is never held beyond its bounds (50 ms), every message the device sends is a
// well-formed answer (Ask, Nack, Read or Error), warnings about refused commands come at most
// once a second, the common flash beyond the key storage area never changes, the server answers
// a good command after the input, and the device is back at rest afterwards.
#include <wire/crypto_backup.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_device.h"
#include "sim/nwp.h"

namespace {

// The callback waits at most 20 ms for a running command to end and 10 ms to send a Nack.
constexpr uint64_t kReceiveLimit = 50 * sim::kMs;
// A Read takes 41 messages 10 ms apart; a wipe erases five sectors.
constexpr uint64_t kSettle = 1500 * sim::kMs;
// The common flash after the key storage area, which no command may reach.
constexpr uint32_t kBeyond = CryptoBackupAreaSize;
constexpr uint32_t kBeyondSize = 0x10000 - CryptoBackupAreaSize;

std::vector<CryptoBackupEvent> answers;
std::string bad_answer;

void boot() {
  static bool opened = false;
  fuzz::boot();
  if (opened) return;
  opened = true;
  fuzz::peer().open_channel(IntercomChannelIdCryptoBackup, [](std::span<const uint8_t> m) {
    const CryptoBackupEventCheck check = crypto_backup_event_check(m.data(), m.size());
    if (check != CryptoBackupEventCheckOk) {
      bad_answer = crypto_backup_event_check_text(check);
      return;
    }
    CryptoBackupEvent event;
    std::memcpy(&event, m.data(), sizeof event);
    const bool known = event.cmd == CryptoBackupCmdAsk || event.cmd == CryptoBackupCmdNack ||
                       (event.cmd == CryptoBackupCmdRead && event.data_size == CryptoBackupBlockSize) ||
                       (event.cmd == CryptoBackupCmdError && event.data_size == 0);
    if (!known) bad_answer = "cmd " + std::to_string(event.cmd) + " with data_size " + std::to_string(event.data_size);
    answers.push_back(event);
  });
  fuzz::run(100 * sim::kMs);
}

void shape(std::vector<uint8_t>& message) {
  uint32_t cmd, address, data_size;
  std::memcpy(&cmd, message.data(), 4);
  std::memcpy(&address, message.data() + 4, 4);
  std::memcpy(&data_size, message.data() + 8, 4);
  cmd %= 8;
  address %= 0x5400;
  data_size %= 0x220;
  std::memcpy(message.data(), &cmd, 4);
  std::memcpy(message.data() + 4, &address, 4);
  std::memcpy(message.data() + 8, &data_size, 4);
  fuzz::note("command " + std::to_string(cmd) + " address " + std::to_string(address) + " data_size " +
             std::to_string(data_size));
}

void deliver(const std::vector<uint8_t>& message) {
  if (!fuzz::run_job([&] { fuzz::deliver(IntercomChannelIdCryptoBackup, message.data(), message.size()); },
                     kReceiveLimit)) {
    fuzz::finding("the receive path was held for 50 ms by a CryptoBackup message");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  boot();
  fuzz::start_input();
  answers.clear();
  bad_answer.clear();
  const std::vector<uint8_t> beyond = sim::nwp::common_flash(kBeyond, kBeyondSize);
  const uint64_t started = sim::Machine::instance().now_ns();
  size_t at = 0;
  while (at < size) {
    const uint8_t kind = data[at++];
    if (fuzz::pause(kind)) continue;
    std::vector<uint8_t> message = fuzz::take_message(data, size, &at, kind, CryptoBackupEventSize);
    if (message.size() == CryptoBackupEventSize) {
      shape(message);
    } else {
      fuzz::note("message of " + std::to_string(message.size()) + " bytes");
    }
    deliver(message);
  }
  fuzz::run(kSettle);
  fuzz::expect_warnings_limited("CryptoBackupServer", started);
  if (!bad_answer.empty()) fuzz::finding("the device sent a malformed CryptoBackup answer: " + bad_answer);
  if (sim::nwp::common_flash(kBeyond, kBeyondSize) != beyond) {
    fuzz::finding("the common flash beyond the key storage area changed");
  }

  answers.clear();
  CryptoBackupEvent init;
  crypto_backup_event_init(&init, CryptoBackupCmdNwpInit);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&init);
  deliver(std::vector<uint8_t>(bytes, bytes + sizeof init));
  fuzz::run(100 * sim::kMs);
  if (answers.size() != 1 || answers[0].cmd != CryptoBackupCmdAsk) {
    fuzz::finding("NwpInit after the input was not answered with exactly one Ask");
  }
  fuzz::back_to_rest();
  fuzz::show_log_if_asked();
  return 0;
}

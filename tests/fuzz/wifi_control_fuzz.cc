// Fuzz target "wifi_control": requests from the host on channel WifiControl, through the
// receive path to the Wi-Fi service and the network processor's model.
//
// Input: a sequence of records, each
//   kind (1)   bit 7 clear: a message; the low bits pick its size: 0..3 exactly 100 bytes (a
//              request as the protocol has it), otherwise the next byte * 4 (0..1020, clamped
//              to 1019);
//              bit 7 set: a pause of (kind & 0x7F) * 20 ms, so scans and joins can finish
//   bytes      the message, or fewer when the input ends (the rest zero); a 100-byte message
//              takes its first byte modulo 8, so every request type comes up often
//
// Checked: the receive path never blocks (the callback hands on and returns), every message the
// device sends on WifiControl is a well-formed answer or report, the service still answers an
// Init after the input (asked up to three times, 10 s of virtual time each, since a request
// that finds the queue full is dropped) (a connect to nowhere costs three joins and
// three pauses), and after a Disconnect the device is back at rest.
#include <wire/wifi.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_device.h"

namespace {

constexpr uint64_t kReceiveLimit = 5 * sim::kSec;
constexpr uint64_t kAnswerLimit = 10 * sim::kSec;

struct Record {
  bool pause;
  uint32_t pause_ms;
  std::vector<uint8_t> message;
};

std::vector<Record> decode(const uint8_t* data, size_t size) {
  std::vector<Record> records;
  size_t at = 0;
  auto byte = [&] { return at < size ? data[at++] : uint8_t{0}; };
  while (at < size) {
    const uint8_t kind = byte();
    if (kind & 0x80) {
      records.push_back(Record{true, (kind & 0x7Fu) * 20u, {}});
      continue;
    }
    size_t length = WifiRequestSize;
    if ((kind & 0x7F) > 3) length = std::min<size_t>(byte() * 4u, IntercomFrameDataSizeMax);
    std::vector<uint8_t> message(length, 0);
    const size_t n = std::min(length, size - at);
    if (n > 0) std::memcpy(message.data(), data + at, n);
    at += n;
    if (length == WifiRequestSize) message[0] %= 8;
    records.push_back(Record{false, 0, std::move(message)});
  }
  return records;
}

struct Answers {
  std::vector<std::vector<uint8_t>> messages;
  std::string bad;
};
Answers answers;

void on_answer(std::span<const uint8_t> message) {
  const WifiResponseCheck check = wifi_response_check(message.data(), message.size());
  if (check != WifiResponseCheckOk && answers.bad.empty()) {
    answers.bad = std::string("the device sent a malformed WifiControl message: ") + wifi_response_check_text(check);
  }
  answers.messages.emplace_back(message.begin(), message.end());
}

void boot() {
  static bool opened = false;
  fuzz::boot();
  if (opened) return;
  opened = true;
  fuzz::peer().open_channel(IntercomChannelIdWifiControl, on_answer);
  fuzz::run(100 * sim::kMs);
}

std::vector<uint8_t> request(uint8_t type) {
  std::vector<uint8_t> message(WifiRequestSize, 0);
  message[0] = type;
  return message;
}

// Sends `type` and runs until it was answered with WifiStatusOk; false when that did not come in
// time.
bool answered_once(uint8_t type) {
  const size_t before = answers.messages.size();
  const std::vector<uint8_t> message = request(type);
  if (!fuzz::run_job([&] { fuzz::deliver(IntercomChannelIdWifiControl, message.data(), message.size()); },
                     kReceiveLimit)) {
    fuzz::finding("the receive path was blocked by a WifiControl request");
  }
  const uint64_t end = sim::Machine::instance().now_ns() + kAnswerLimit;
  while (sim::Machine::instance().now_ns() < end) {
    fuzz::run(10 * sim::kMs);
    for (size_t i = before; i < answers.messages.size(); ++i) {
      // Answers to refused messages of the input may still come with the same type: only the
      // good answer counts.
      if (answers.messages[i][0] == type && answers.messages[i][1] == WifiStatusOk) return true;
    }
  }
  return false;
}

// A request that finds the service's queue full (three requests of the input still waiting
// behind a connect) is dropped by design: asked again, it must be answered.
bool answered(uint8_t type) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (answered_once(type)) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  boot();
  fuzz::start_input();
  answers = {};
  for (const Record& record : decode(data, size)) {
    if (record.pause) {
      fuzz::note("pause " + std::to_string(record.pause_ms) + " ms");
      fuzz::run(record.pause_ms * sim::kMs);
      continue;
    }
    fuzz::note("message of " + std::to_string(record.message.size()) + " bytes, first byte " +
               std::to_string(record.message.empty() ? 0 : record.message[0]));
    if (!fuzz::run_job([&] { fuzz::deliver(IntercomChannelIdWifiControl, record.message.data(), record.message.size()); },
                       kReceiveLimit)) {
      fuzz::finding("the receive path was blocked by a WifiControl message");
    }
  }
  if (!answered(WifiRequestTypeInit)) fuzz::finding("no good answer to Init after the input");
  // A connect the input made leaves the device associated: leave, so each input starts alike.
  if (!answered(WifiRequestTypeDisconnect)) fuzz::finding("no good answer to Disconnect after the input");
  fuzz::run(100 * sim::kMs);
  if (!answers.bad.empty()) fuzz::finding(answers.bad);
  fuzz::back_to_rest();
  fuzz::show_log_if_asked();
  return 0;
}

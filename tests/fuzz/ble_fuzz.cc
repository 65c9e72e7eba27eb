// Fuzz target "ble": frames from the host on channel Ble, through the receive callback to the
// BLE service, its command engine, the GATT services' value packs and the worker (with the
// network processor's model behind it; no phone).
//
// Input: a sequence of records, each
//   kind (1)   bit 7 set: a pause of (kind & 0x7F) * 10 ms;
//              kind % 4 == 0: a system frame: command (byte % 10), frame type (byte % 3),
//                             data size (byte % 24), the data;
//              kind % 4 == 1: a service frame: service (byte % 6), command (byte % 6), frame
//                             type (byte % 3), result (byte % 8 != 0), entries (byte % 4), each
//                             with index (byte % 4), frame type (byte % 3), value size (byte),
//                             sequence number (byte), the value; then padding (byte % 8);
//              otherwise: raw bytes (kind's take_message, the header's 14 bytes usually).
//
// Checked: the receive path is never held for more than a second (the callback waits at most
// 100 ms for the mailbox, 500 ms for a service's staging frame and 100 ms for the queue), every
// frame the device sends on Ble is well formed with a pack that keeps the limits (a refusal
// echoes the refused header), warnings come
// at most once a second, the service answers GetStatus after the input, and the device is back at
// rest (its heap at the level after the warm-up below).
#include <wire/ble.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_device.h"
#include "host/ble_client.h"

namespace {

constexpr uint64_t kReceiveLimit = sim::kSec;
constexpr uint64_t kAnswerTime = 300 * sim::kMs;

std::string bad_frame;
size_t status_answers = 0;

void on_frame(std::span<const uint8_t> message) {
  const BleFrameCheck check = ble_frame_check(message.data(), message.size());
  // A refusal gives the host its header back as it came (result 0, no data): its command or
  // service index may be the unknown one that was refused.
  BleIntercomFrameHeader echoed{};
  if (message.size() == sizeof echoed) std::memcpy(&echoed, message.data(), sizeof echoed);
  const bool refusal = message.size() == sizeof echoed && echoed.result == 0 && echoed.data_size == 0 &&
                       echoed.frame_type == BleIntercomFrameTypeResponse &&
                       (check == BleFrameCheckUnknownCommand || check == BleFrameCheckUnknownService);
  if (check != BleFrameCheckOk && !refusal) {
    if (bad_frame.empty()) bad_frame = std::string("a frame that breaks the rules: ") + ble_frame_check_text(check);
    return;
  }
  if (refusal) return;
  BleIntercomFrameHeader header;
  std::memcpy(&header, message.data(), sizeof header);
  if (header.source == BleIntercomFrameSourceService && header.result == 1) {
    const BleServiceDataCheck pack =
        ble_service_data_check(message.data() + sizeof header, header.data_size, ble_service_char_count(header.service_index));
    if (pack != BleServiceDataCheckOk && bad_frame.empty()) {
      bad_frame = std::string("a service frame whose pack breaks the limits: ") + ble_service_data_check_text(pack);
    }
  }
  if (header.source == BleIntercomFrameSourceSystem && header.command == BleCommandGetStatus) ++status_answers;
}

std::vector<uint8_t> frame(uint8_t source, uint8_t frame_type, uint8_t command, uint16_t service, uint8_t result,
                           const std::vector<uint8_t>& data) {
  BleIntercomFrameHeader header{};
  header.result = result;
  header.command = command;
  header.service_index = service;
  header.source = source;
  header.frame_type = frame_type;
  return talovar::host::ble_frame(header, data);
}

// A pack of `entries` that claims `count` of them, padded with zeros.
std::vector<uint8_t> pack(uint32_t count, const std::vector<talovar::host::BlePackEntry>& entries, size_t padding = 0) {
  std::vector<uint8_t> out = talovar::host::ble_pack(entries);
  std::memcpy(out.data(), &count, sizeof count);
  out.insert(out.end(), padding, 0);
  return out;
}

void deliver(const std::vector<uint8_t>& message) {
  if (!fuzz::run_job([&] { fuzz::deliver(IntercomChannelIdBle, message.data(), message.size()); }, kReceiveLimit)) {
    fuzz::finding("the receive path was held for a second by a Ble frame");
  }
}

std::vector<uint8_t> system_request(BleSystemCommand command, const std::vector<uint8_t>& data = {}) {
  return frame(BleIntercomFrameSourceSystem, BleIntercomFrameTypeRequest, command, 0, 1, data);
}

// Everything the service keeps for good once the host used it is made here, at its largest:
// the worker (Init) with its thread (Enable), every service registered with values at the
// characteristics' capacities (the Device Information values size their buffers), staging frames
// of 1004 bytes, the services' error texts.
void warm_up() {
  deliver(system_request(BleCommandInit));
  fuzz::run(50 * sim::kMs);
  for (uint16_t s = 0; s < BleServiceIndexCount; ++s) {
    std::vector<talovar::host::BlePackEntry> entries;
    for (uint16_t i = 0; i < ble_service_char_count(s); ++i) {
      const size_t capacity = s == BleServiceIndexDeviceInfo ? BleCharacteristicValueSizeMax
                              : s == BleServiceIndexBattery  ? (i == 0 ? 1 : 3)
                              : s == BleServiceIndexDeviceEvents || (s == BleServiceIndexNordicUart && i == 2)
                                  ? 4
                                  : BleUartValueSizeMax;
      entries.push_back({i, BleIntercomFrameTypeRequest, 0, std::vector<uint8_t>(capacity, 'w')});
    }
    deliver(frame(BleIntercomFrameSourceService, BleIntercomFrameTypeRequest, BleServiceCommandInit, s, 1,
                  pack(static_cast<uint32_t>(entries.size()), entries)));
    fuzz::run(50 * sim::kMs);
    deliver(frame(BleIntercomFrameSourceService, BleIntercomFrameTypeRequest, BleServiceCommandUpdate, s, 1,
                  pack(0, {}, BleIntercomFrameDataSizeMax - 4)));
    fuzz::run(50 * sim::kMs);
    deliver(frame(BleIntercomFrameSourceService, BleIntercomFrameTypeResponse, BleServiceCommandUpdate, s, 0, {}));
    fuzz::run(50 * sim::kMs);
  }
  deliver(system_request(BleCommandEnable));
  fuzz::run(100 * sim::kMs);
}

void boot() {
  static bool opened = false;
  fuzz::boot();
  if (opened) return;
  opened = true;
  fuzz::peer().open_channel(IntercomChannelIdBle, on_frame);
  fuzz::run(100 * sim::kMs);
  warm_up();
  fuzz::measure_rest();
}

uint8_t next(const uint8_t* data, size_t size, size_t* at) { return *at < size ? data[(*at)++] : 0; }

std::vector<uint8_t> bytes(const uint8_t* data, size_t size, size_t* at, size_t n) {
  std::vector<uint8_t> out(n, 0);
  for (size_t i = 0; i < n; ++i) out[i] = next(data, size, at);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  boot();
  fuzz::start_input();
  bad_frame.clear();
  const uint64_t started = sim::Machine::instance().now_ns();
  size_t at = 0;
  while (at < size) {
    const uint8_t kind = data[at++];
    if (fuzz::pause(kind)) continue;
    std::vector<uint8_t> message;
    if (kind % 4 == 0) {
      const uint8_t command = next(data, size, &at) % 10;
      const uint8_t frame_type = next(data, size, &at) % 3;
      const size_t n = next(data, size, &at) % 24;
      message = frame(BleIntercomFrameSourceSystem, frame_type, command, 0, 1, bytes(data, size, &at, n));
      fuzz::note("system frame: command " + std::to_string(command) + ", type " + std::to_string(frame_type) +
                 ", " + std::to_string(n) + " data bytes");
    } else if (kind % 4 == 1) {
      const uint16_t service = next(data, size, &at) % 6;
      const uint8_t command = next(data, size, &at) % 6;
      const uint8_t frame_type = next(data, size, &at) % 3;
      const uint8_t result = next(data, size, &at) % 8 != 0 ? 1 : 0;
      const uint32_t count = next(data, size, &at) % 4;
      std::vector<talovar::host::BlePackEntry> entries;
      for (uint32_t i = 0; i < count; ++i) {
        const uint16_t index = next(data, size, &at) % 4;
        const uint8_t type = next(data, size, &at) % 3;
        const size_t n = next(data, size, &at);
        entries.push_back({index, type, 0, bytes(data, size, &at, n)});
      }
      const size_t padding = next(data, size, &at) % 8;
      message = frame(BleIntercomFrameSourceService, frame_type, command, service, result, pack(count, entries, padding));
      fuzz::note("service frame: service " + std::to_string(service) + ", command " + std::to_string(command) +
                 ", type " + std::to_string(frame_type) + ", result " + std::to_string(result) + ", " +
                 std::to_string(count) + " entries");
    } else {
      message = fuzz::take_message(data, size, &at, kind, BleIntercomFrameHeaderSize);
      fuzz::note("raw message of " + std::to_string(message.size()) + " bytes");
    }
    deliver(message);
  }
  fuzz::run(100 * sim::kMs);
  if (!bad_frame.empty()) fuzz::finding("the device sent " + bad_frame);
  for (const char* tag : {"BLE", "BLE_917", "BleChar", "BleServiceBase", "BleService917", "BleSrvFrame"}) {
    fuzz::expect_warnings_limited(tag, started);
  }
  const size_t before = status_answers;
  deliver(system_request(BleCommandGetStatus));
  fuzz::run(kAnswerTime);
  if (status_answers == before) fuzz::finding("no answer to GetStatus after the input");
  // The worker's thread as after the warm-up: running.
  deliver(system_request(BleCommandEnable));
  fuzz::run(100 * sim::kMs);
  fuzz::back_to_rest();
  fuzz::show_log_if_asked();
  return 0;
}

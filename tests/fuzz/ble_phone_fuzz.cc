// Fuzz target: what a phone may put on the air to the network processor's model: ATT requests,
// SMP PDUs and link-layer control PDUs of any shape, between the steps of a normal session
// (the firmware's answers to writes, pairing requests and key requests). Judged by the event
// records the firmware would receive: each must have its record's size and a write's length must
// match the bytes that came with it, and the model must keep answering.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>

#include "ble_link.h"
#include "ble_radio.h"
#include "ble_timeline.h"

namespace {

using sim::nwp::ble::Radio;

using sim::nwp::ble::Timeline;

[[noreturn]] void finding(const char* what, unsigned id, size_t length) {
  std::fprintf(stderr, "ble_phone finding: %s (event %u, %zu bytes)\n", what, id, length);
  std::abort();
}

// The sizes of the records the driver copies (nwp/rsi_ble_events.h).
size_t record_size(uint16_t id) {
  switch (id) {
    case SIM_NWP_BLE_EVT_DISCONNECT: case SIM_NWP_BLE_EVT_PHY_UPDATE: case SIM_NWP_BLE_EVT_SMP_FAILED:
    case SIM_NWP_BLE_EVT_SC_METHOD: case SIM_NWP_BLE_EVT_MORE_DATA: case SIM_NWP_BLE_EVT_MTU:
    case SIM_NWP_BLE_EVT_INDICATION_CONFIRM: return 8;
    case SIM_NWP_BLE_EVT_DATA_LENGTH: case SIM_NWP_BLE_EVT_REMOTE_FEATURES: return 14;
    case SIM_NWP_BLE_EVT_CONN_UPDATE: case SIM_NWP_BLE_EVT_SMP_RESPONSE: return 12;
    case SIM_NWP_BLE_EVT_ENHANCED_CONNECTION: return sizeof(SimNwpBleConnection);
    case SIM_NWP_BLE_EVT_ENCRYPTION_ENABLED: return sizeof(SimNwpBleEncryption);
    case SIM_NWP_BLE_EVT_LTK_REQUEST: return sizeof(SimNwpBleLtkRequest);
    case SIM_NWP_BLE_EVT_SECURITY_KEYS: return sizeof(SimNwpBleSecurityKeys);
    case SIM_NWP_BLE_EVT_WRITE: return sizeof(SimNwpBleWrite);
    default: return 0;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Timeline timeline;
  std::vector<uint16_t> events;
  uint32_t responses = 0;
  Radio::Port port;
  port.clock = timeline.clock();
  port.respond = [&](uint32_t, uint16_t, uint32_t, std::vector<uint8_t>) { ++responses; };
  port.event = [&](uint16_t id, uint32_t, std::vector<uint8_t> record) {
    const size_t expected = record_size(id);
    if (expected == 0) finding("an event the driver does not know", id, record.size());
    if (id == SIM_NWP_BLE_EVT_WRITE) {
      SimNwpBleWrite write{};
      if (record.size() < offsetof(SimNwpBleWrite, value) || record.size() > sizeof write) {
        finding("a write record of a wrong size", id, record.size());
      }
      std::memcpy(&write, record.data(), record.size());
      if (write.length != record.size() - offsetof(SimNwpBleWrite, value)) finding("a write's length lies", id, record.size());
    } else if (record.size() != expected) {
      finding("a record of a wrong size", id, record.size());
    }
    events.push_back(id);
  };
  sim::nwp::World world;
  Radio radio(port, world);

  // The device's side as the firmware sets it up: one service with a writable characteristic
  // and a notifying one, advertising openly.
  uint32_t sequence = 0;
  auto command = [&](uint16_t code, const std::vector<uint8_t>& bytes) { radio.request(++sequence, code, bytes); };
  const std::vector<uint8_t> uuid16 = {2, 0, 0, 0, 0x0F, 0x18, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  command(SIM_NWP_CMD_BLE_ADD_SERVICE, uuid16);
  auto attribute = [&](uint16_t handle, uint16_t type, uint8_t properties, std::vector<uint8_t> value) {
    command(SIM_NWP_CMD_BLE_ADD_ATTRIBUTE, sim::nwp::ble::attribute_request(handle, type, properties, value, 0x10));
  };

  attribute(11, 0x2803, 0x02, {0x0A, 0, 12, 0, 0x19, 0x2A});
  attribute(12, 0x2A19, 0x0A, {50});
  attribute(13, 0x2803, 0x02, {0x12, 0, 14, 0, 0x1A, 0x2A});
  attribute(14, 0x2A1A, 0x12, {0, 0, 0});
  attribute(15, 0x2902, 0x0A, {0, 0});
  const SimNwpBleAdvertise advertise{1, 0x80, 0, 0, 0, {}, 7, 0x100, 0x200};
  std::vector<uint8_t> params(sizeof advertise);
  std::memcpy(params.data(), &advertise, sizeof advertise);
  command(SIM_NWP_CMD_BLE_START_ADV, params);
  radio.phone_command(nlohmann::json{{"action", "connect"}});
  timeline.run_until(timeline.now + 2'000'000'000ull);

  const uint8_t phone[6] = {0x01, 0x00, 0x00, 0x00, 0x17, 0x5c};
  auto with_phone = [&](std::vector<uint8_t> tail) {
    std::vector<uint8_t> bytes(phone, phone + 6);
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
  };
  // The input: one op byte, then for PDUs a length byte and that many bytes.
  size_t at = 0;
  while (at < size) {
    const uint8_t op = data[at++] % 8;
    if (op <= 2) {
      const size_t length = at < size ? data[at++] : 0;
      const size_t n = std::min(length, size - at);
      const std::vector<uint8_t> pdu(data + at, data + at + n);
      at += n;
      radio.phone_send_raw(op == 0 ? sim::nwp::ble::kAttChannel : op == 1 ? sim::nwp::ble::kSmpChannel : 0, pdu);
    } else if (op == 3) {
      command(SIM_NWP_CMD_BLE_WRITE_RESPONSE, with_phone({0, 0}));
    } else if (op == 4) {
      command(SIM_NWP_CMD_BLE_PAIR_RESPONSE, with_phone({3, 1}));
    } else if (op == 5) {
      std::vector<uint8_t> reply = with_phone({0x81, 0});
      reply.resize(sizeof(SimNwpBleLtkReply), 0x42);
      command(SIM_NWP_CMD_BLE_LTK_REPLY, reply);
    } else if (op == 6) {
      // The notifying characteristic's value: handle 14, 3 bytes.
      command(SIM_NWP_CMD_BLE_SET_LOCAL_VALUE, with_phone({14, 0, 3, 0, 0, 0, 1, 2, 3}));
    } else {
      timeline.run_until(timeline.now + 50'000'000ull);
    }
  }
  timeline.run_until(timeline.now + 40'000'000'000ull);
  // Every command was answered, whatever the phone did meanwhile.
  if (responses != sequence) finding("a command left unanswered", 0, responses);
  return 0;
}

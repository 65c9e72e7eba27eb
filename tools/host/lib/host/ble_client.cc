/*
 * Builds and reads the frames of the Ble channel, and keeps a sequence number and a
 * one-value-in-flight flag for each characteristic of each service. Outgoing calls first check
 * their arguments and update the shared table under mutex_. They then build the frame with
 * ble_frame or ble_pack and hand the bytes to send_ outside the lock. receive() checks each frame:
 * system frames become a BleSystemAnswer for on_system_, and service frames go to receive_service,
 * which settles acknowledgements, acknowledges the phone's writes and then calls the handlers.
 * init_service precedes update for a service, since it resets that service's numbering.
 */
#include "host/ble_client.h"

#include <cstdio>
#include <cstring>

namespace talovar::host {

// The caller's data_size is overwritten with the real length, so one header can serve any payload;
// a 5-byte payload gives a frame of sizeof header + 5 bytes with data_size 5.
Bytes ble_frame(const BleIntercomFrameHeader& header, std::span<const std::uint8_t> data) {
  BleIntercomFrameHeader h = header;
  h.data_size = static_cast<std::uint32_t>(data.size());
  // One allocation of the whole frame: growing it by insert() makes GCC 12 at -O2 warn of a
  // copy out of bounds that is not there.
  Bytes out(sizeof h + data.size());
  std::memcpy(out.data(), &h, sizeof h);
  if (!data.empty()) std::memcpy(out.data() + sizeof h, data.data(), data.size());
  return out;
}

// Value-initialised, so service_index and every field not set here are zero; result 1 is what all
// the host's requests carry.
Bytes ble_system_message(BleSystemCommand command, std::span<const std::uint8_t> data) {
  BleIntercomFrameHeader header{};
  header.result = 1;
  header.command = static_cast<std::uint8_t>(command);
  header.source = BleIntercomFrameSourceSystem;
  header.frame_type = BleIntercomFrameTypeRequest;
  return ble_frame(header, data);
}

// Layout: a BleServiceDataHeaderSize prefix whose first four bytes hold the entry count in host
// byte order, then for each entry a characteristic header followed by its value bytes. One 5-byte
// value gives prefix + header + 5 bytes.
Bytes ble_pack(const std::vector<BlePackEntry>& entries) {
  Bytes out(BleServiceDataHeaderSize);
  const auto count = static_cast<std::uint32_t>(entries.size());
  std::memcpy(out.data(), &count, sizeof count);
  for (const BlePackEntry& e : entries) {
    BleCharacteristicDataHeader h{};
    h.index = e.index;
    h.data_size = static_cast<std::uint16_t>(e.value.size());
    h.frame_type = e.frame_type;
    h.seq_num = e.seq_num;
    const std::size_t at = out.size();
    out.resize(at + sizeof h);
    std::memcpy(out.data() + at, &h, sizeof h);
    out.insert(out.end(), e.value.begin(), e.value.end());
  }
  return out;
}

bool ble_unpack(std::span<const std::uint8_t> pack, std::uint16_t char_count, std::vector<BlePackEntry>* entries) {
  struct Context {
    std::span<const std::uint8_t> pack;
    std::vector<BlePackEntry>* entries;
  } context{pack, entries};
  entries->clear();
  // Captureless, so it can serve as the walk's plain callback; its state travels through the void
  // pointer. offset is where this entry's value starts inside pack.
  auto visit = [](const BleCharacteristicDataHeader* h, std::size_t offset, void* c) {
    auto* ctx = static_cast<Context*>(c);
    const auto value = ctx->pack.subspan(offset, h->data_size);
    ctx->entries->push_back({h->index, h->frame_type, h->seq_num, Bytes(value.begin(), value.end())});
    return true;
  };
  // The walk does the limit checks against char_count; only a complete pass counts as success.
  return ble_service_data_walk(pack.data(), pack.size(), char_count, visit, &context) == BleServiceDataCheckOk;
}

const char* ble_status_name(std::uint8_t status) {
  static const char* const names[] = {"reset",       "initialization", "ready", "advertising",
                                      "connectable", "connected",      "error"};
  // A status at or past the count reads "unknown" instead of indexing beyond the table.
  return status < BleServiceStatusCount ? names[status] : "unknown";
}

const char* ble_command_name(std::uint8_t command) {
  static const char* const names[] = {"unknown",    "init",          "deinit",         "enable",
                                      "disable",    "status",        "set status",     "forget",
                                      "name"};
  return command < BleCommandCount ? names[command] : "unknown";
}

bool BleClient::system(BleSystemCommand command, std::span<const std::uint8_t> data) {
  // Checked before framing, so an oversized payload never reaches the link.
  if (data.size() > BleIntercomFrameDataSizeMax) return false;
  const Bytes message = ble_system_message(command, data);
  return send_(message);
}

bool BleClient::set_name(const std::string& name) {
  // The size counts the NUL appended below, so the longest name accepted is one byte under the
  // frame's data limit.
  if (name.find('\0') != std::string::npos || name.size() + 1 > BleIntercomFrameDataSizeMax) return false;
  Bytes data(name.begin(), name.end());
  data.push_back(0);
  return system(BleCommandSetDeviceName, data);
}

// result 1 as on system requests; frame_type is Request for Init and Update, and Response when
// acknowledging the phone's values.
bool BleClient::send_service(std::uint16_t service, std::uint8_t command, std::uint8_t frame_type, const Bytes& pack) {
  BleIntercomFrameHeader header{};
  header.result = 1;
  header.command = command;
  header.service_index = service;
  header.source = BleIntercomFrameSourceService;
  header.frame_type = frame_type;
  const Bytes message = ble_frame(header, pack);
  return send_(message);
}

bool BleClient::init_service(std::uint16_t service, const std::vector<Bytes>& values) {
  // Every value is checked before anything is changed or sent, so a rejected call leaves the
  // client's state as it was.
  if (service >= BleServiceIndexCount || values.size() != ble_service_char_count(service)) return false;
  std::vector<BlePackEntry> entries;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i].empty() || values[i].size() > BleCharacteristicValueSizeMax) return false;
    entries.push_back({static_cast<std::uint16_t>(i), BleIntercomFrameTypeRequest, 0, values[i]});
  }
  {
    const std::lock_guard lock(mutex_);
    // Zeroes seq and pending of all three characteristics; the device's acknowledgement of the
    // Init entries, which carry sequence 0, then moves each seq to 1. The reset stays even if the
    // send below fails.
    services_[service] = {};
  }
  return send_service(service, BleServiceCommandInit, BleIntercomFrameTypeRequest, ble_pack(entries));
}

bool BleClient::update(std::uint16_t service, std::uint16_t index, std::span<const std::uint8_t> value) {
  if (service >= BleServiceIndexCount || index >= ble_service_char_count(service) || value.empty() ||
      value.size() > BleCharacteristicValueSizeMax) {
    return false;
  }
  std::uint32_t seq = 0;
  {
    const std::lock_guard lock(mutex_);
    Characteristic& ch = services_[service].chars[index];
    // pending is claimed under the lock before sending, so two threads cannot both put a value in
    // flight on one characteristic; seq is read in the same step and advances only when the device
    // answers.
    if (ch.pending) return false;
    ch.pending = true;
    seq = ch.seq;
  }
  const Bytes pack = ble_pack({{index, BleIntercomFrameTypeRequest, seq, Bytes(value.begin(), value.end())}});
  // Sent outside the lock; on failure the claim is released so the next update() can try again.
  if (send_service(service, BleServiceCommandUpdate, BleIntercomFrameTypeRequest, pack)) return true;
  const std::lock_guard lock(mutex_);
  services_[service].chars[index].pending = false;
  return false;
}

bool BleClient::update_pending(std::uint16_t service, std::uint16_t index) const {
  const std::lock_guard lock(mutex_);
  // Bounds are checked before indexing; 3 is the size of each service's chars array.
  return service < BleServiceIndexCount && index < 3 && services_[service].chars[index].pending;
}

void BleClient::refuse(const std::string& problem) {
  const std::lock_guard lock(mutex_);
  ++malformed_;
  last_problem_ = problem;
}

void BleClient::receive(std::span<const std::uint8_t> message) {
  const BleFrameCheck check = ble_frame_check(message.data(), message.size());
  if (check != BleFrameCheckOk) {
    refuse(ble_frame_check_text(check));
    return;
  }
  BleIntercomFrameHeader header;
  // Copied out rather than cast, since the message bytes need not be aligned for the header type.
  std::memcpy(&header, message.data(), sizeof header);
  const auto data = message.subspan(sizeof header);
  if (header.source == BleIntercomFrameSourceService) {
    receive_service(header, data);
    return;
  }
  BleSystemAnswer answer;
  answer.header = header;
  answer.data.assign(data.begin(), data.end());
  // SetStatus always carries a state; GetStatus carries one only when the device succeeded.
  const bool carries_state = header.command == BleCommandSetStatus ||
                             (header.command == BleCommandGetStatus && header.result == 1);
  if (carries_state) {
    if (data.size() != BleStateSize) {
      refuse("a status frame of another size than 19 bytes");
      return;
    }
    BleState state;
    std::memcpy(&state, data.data(), sizeof state);
    answer.has_state = true;
    answer.status = state.status;
    // strnlen stops at the field's end, so an address filling the whole field without a NUL is
    // still read within bounds.
    answer.address.assign(state.remote_address, strnlen(state.remote_address, sizeof state.remote_address));
  }
  if (on_system_) on_system_(answer);
}

void BleClient::receive_service(const BleIntercomFrameHeader& header, std::span<const std::uint8_t> data) {
  const std::uint16_t service = header.service_index;
  const std::uint16_t count = ble_service_char_count(service);
  std::vector<BlePackEntry> entries;
  if (header.result == 0) {
    // The device refused what the host sent: no pack follows.
    {
      const std::lock_guard lock(mutex_);
      if (header.command == BleServiceCommandUpdate) {
        // A refusal carries no pack naming the characteristic, so every value in flight for the
        // service is released; a refused Init touches no flags.
        for (Characteristic& ch : services_[service].chars) ch.pending = false;
      }
    }
    if (on_service_) on_service_(service, header.command, false);
    return;
  }
  if (!ble_unpack(data, count, &entries)) {
    refuse("a value pack that breaks the limits");
    return;
  }
  std::vector<BlePackEntry> written;
  {
    const std::lock_guard lock(mutex_);
    for (const BlePackEntry& e : entries) {
      Characteristic& ch = services_[service].chars[e.index];
      // Each acknowledged or delivered value completes one exchange on both sides.
      if (e.frame_type == BleIntercomFrameTypeResponse) {
        ch.pending = false;
        // Both kinds set seq to one past the number received, so host and device continue one
        // shared count: after an acknowledged seq 1, the next update carries 2.
        ch.seq = e.seq_num + 1;
      } else {
        written.push_back(e);
        ch.seq = e.seq_num + 1;
      }
    }
  }
  if (!written.empty()) {
    // The phone's values: acknowledged at once, so the device answers the phone's write.
    std::vector<BlePackEntry> acks;
    // Each acknowledgement echoes the phone's number with an empty value: a phone write numbered 1
    // on index 0 is answered with seq 1, and that characteristic's own seq is now 2.
    for (const BlePackEntry& e : written) acks.push_back({e.index, BleIntercomFrameTypeResponse, e.seq_num, {}});
    send_service(service, BleServiceCommandUpdate, BleIntercomFrameTypeResponse, ble_pack(acks));
    if (on_value_) {
      // Handlers run after the lock is released, so a handler may call update() without deadlock.
      for (const BlePackEntry& e : written) on_value_(service, e.index, e.value);
    }
    return;
  }
  // Reached only by frames that held no phone writes, that is, pure acknowledgements such as the
  // answer to Init or Update.
  if (on_service_) on_service_(service, header.command, true);
}

std::size_t BleClient::malformed() const {
  const std::lock_guard lock(mutex_);
  return malformed_;
}

std::string BleClient::last_problem() const {
  const std::lock_guard lock(mutex_);
  return last_problem_;
}

}  // namespace talovar::host

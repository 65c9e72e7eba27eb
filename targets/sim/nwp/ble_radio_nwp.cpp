// The network processor's side of the radio: commands, the GATT server, advertising and the
// peripheral's half of the connection and of pairing.
#include <algorithm>
#include <cstring>

#include "ble_att.h"
#include "ble_radio.h"
#include "ble_smp.h"

namespace sim::nwp::ble {

namespace {

// Status codes passed to port_.respond; every other failure answers with one of the SIM_NWP_BLE_*
// codes.
constexpr uint32_t kOk = 0;
constexpr uint32_t kInvalidParameter = 0x21;

// Caps both the accept list and the resolving list, and is the size the RESOLVING_LIST_SIZE
// command reports.
constexpr size_t kListCapacity = 8;
// Notifications waiting for the air before a value write is held back (flow control).
constexpr uint64_t kNotificationBuffers = 8;
// Spacing between the PDUs sent on successive advertising channels within one event: 500 µs.
constexpr uint64_t kAdvertisingPduGapNs = 500 * 1000;
// One millisecond in nanoseconds, used to draw the 0–10 ms random delay added before each
// advertising event.
constexpr uint64_t kMsNs = 1000 * 1000;
// process_type values of the RESOLVING_LIST command; value 1 (add) is handled by the final else
// branch.
enum : uint8_t { RESOLVING_REMOVE = 2, RESOLVING_CLEAR = 3 };

// Copies only the first sizeof(T) bytes, so trailing bytes are allowed; this lets ADD_ATTRIBUTE
// and the value commands carry a payload after their header. Input that is too short fails and
// leaves out untouched.
template <typename T>
bool read_struct(const std::vector<uint8_t>& data, T& out) {
  if (data.size() < sizeof out) return false;
  std::memcpy(&out, data.data(), sizeof out);
  return true;
}

// Little-endian, as on the air: 0x1800 becomes {0x00, 0x18}. Attribute types are stored in this
// form, so type checks compare byte vectors built by the same function.
std::vector<uint8_t> u16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }

// Reads exactly 6 bytes; each caller first checks the size or reads from a fixed-size struct
// field.
Address to_address(const uint8_t* bytes) {
  Address out;
  std::memcpy(out.data(), bytes, 6);
  return out;
}

}  // namespace

// The busy counters begin at the world's configured counts, and each refused PHY or data length
// request uses one up. The phone's IRK is drawn from the clock's random source, so it follows that
// source's seed.
Radio::Radio(Port port, const World& world) : port_(std::move(port)), world_(world) {
  phy_busy_left_ = world_.phone.phy_busy;
  data_length_busy_left_ = world_.phone.data_length_busy;
  for (auto& b : phone_irk_) b = static_cast<uint8_t>(port_.clock.random());
  build_gap_database();
}

// Closing the link first ensures it makes no further callbacks into this object.
Radio::~Radio() {
  if (link_) link_->close();
}

// The link is closed and dropped before any flag is cleared. Bumping adv_generation_ makes an
// advertising_event that is already scheduled return without doing anything. name_ is not cleared,
// so the rebuilt GAP database keeps the last name that was set.
void Radio::reset() {
  if (link_) {
    link_->close();
    link_.reset();
  }
  connected_ = false;
  advertising_ = false;
  ++adv_generation_;
  database_.clear();
  services_.clear();
  accept_list_.clear();
  resolving_list_.clear();
  resolution_enabled_ = false;
  build_gap_database();
}

// Builds fixed handles 1–9 in ascending order. ADD_SERVICE continues from the last handle, so on a
// fresh database the first added service gets handle 10. Each attribute holds its handle, its type
// as u16 bytes, its properties, a zero config bitmap and its value.
void Radio::build_gap_database() {
  auto add = [this](uint16_t handle, uint16_t type, uint8_t properties, std::vector<uint8_t> value) {
    database_.push_back(Attribute{handle, u16(type), properties, 0, std::move(value)});
  };
  add(1, kPrimaryService, 0x02, u16(0x1800));
  add(2, kCharacteristic, 0x02, {0x02, 0x03, 0x00, 0x00, 0x2A});
  // The device name value comes from name_, and SET_NAME rewrites this handle as well, so handle 3
  // must stay the name characteristic's value.
  add(3, 0x2A00, 0x02, std::vector<uint8_t>(name_.begin(), name_.end()));
  add(4, kCharacteristic, 0x02, {0x02, 0x05, 0x00, 0x01, 0x2A});
  add(5, 0x2A01, 0x02, {0x00, 0x00});
  add(6, kPrimaryService, 0x02, u16(0x1801));
  add(7, kCharacteristic, 0x02, {0x20, 0x08, 0x00, 0x05, 0x2A});
  add(8, 0x2A05, 0x20, {0x01, 0x00, 0xFF, 0xFF});
  // Handle 9 directly follows value handle 8 with no declaration between them, so cccd_of(8)
  // returns 9.
  add(9, kClientConfiguration, 0x0A, {0x00, 0x00});
}

// Linear search. The returned pointer points into database_, so a later push_back can invalidate
// it; do not keep it across additions.
Radio::Attribute* Radio::attribute(uint16_t handle) {
  for (auto& a : database_) {
    if (a.handle == handle) return &a;
  }
  return nullptr;
}

// Walks the attributes after value_handle and stops at the next characteristic or service
// declaration. This relies on database_ being sorted by handle, which ADD_ATTRIBUTE enforces.
// Example: for value handle 8 the next attribute is handle 9, a client configuration, so the
// result is 9. A result of 0 means none; no attribute has handle 0, so attribute(0) then returns
// nullptr.
uint16_t Radio::cccd_of(uint16_t value_handle) {
  for (const auto& a : database_) {
    if (a.handle <= value_handle) continue;
    if (a.type == u16(kCharacteristic) || a.type == u16(kPrimaryService)) return 0;
    if (a.type == u16(kClientConfiguration)) return a.handle;
  }
  return 0;
}

// Copies length bytes of the caller's record into the event, so the record may live on the
// caller's stack.
void Radio::post(uint16_t id, uint32_t status, const void* record, size_t length) {
  std::vector<uint8_t> data(length);
  std::memcpy(data.data(), record, length);
  port_.event(id, status, std::move(data));
}

void Radio::request(uint32_t sequence, uint16_t cmd, const std::vector<uint8_t>& data) {
  command(sequence, cmd, data);
}

// Each case answers exactly once through respond, which captures sequence and cmd. The one
// exception is a SET_LOCAL_VALUE that is held for flow control; answer_held_responses answers it
// later. this_connection is true only while connected and only for the phone's air address.
void Radio::command(uint32_t sequence, uint16_t cmd, const std::vector<uint8_t>& data) {
  auto respond = [&](uint32_t status, std::vector<uint8_t> out = {}) { port_.respond(sequence, cmd, status, std::move(out)); };
  auto this_connection = [&](const uint8_t* address) { return connected_ && to_address(address) == world_phone_air(); };
  switch (cmd) {
    case SIM_NWP_CMD_BLE_SET_NAME: {
      // Names must be 1 to SIM_NWP_BLE_MAX_NAME bytes long. attribute(3) is never null because
      // build_gap_database always creates handle 3.
      if (data.empty() || data.size() > SIM_NWP_BLE_MAX_NAME) return respond(kInvalidParameter);
      name_.assign(data.begin(), data.end());
      attribute(3)->value = data;
      return respond(kOk);
    }
    case SIM_NWP_CMD_BLE_SET_RANDOM_ADDRESS:
      if (data.size() != 6) return respond(kInvalidParameter);
      random_address_ = to_address(data.data());
      return respond(kOk);
    case SIM_NWP_CMD_BLE_SET_ADV_DATA:
      // Advertising data is limited to 31 bytes, and adv_pdu adds it to the 6-byte address.
      if (data.size() > 31) return respond(kInvalidParameter);
      adv_data_ = data;
      return respond(kOk);
    case SIM_NWP_CMD_BLE_START_ADV: {
      SimNwpBleAdvertise params{};
      // Rules: interval_min at least 0x20, interval_max no smaller than interval_min, at least one
      // of channels 37–39 (map bits 0–2), filter_policy at most 3 and own_address_type at most 3.
      // These are checked even when the request only disables advertising.
      if (!read_struct(data, params) || params.interval_min < 0x20 || params.interval_max < params.interval_min ||
          (params.channel_map & 7) == 0 || params.filter_policy > 3 || params.own_address_type > 3) {
        return respond(kInvalidParameter);
      }
      if (connected_) return respond(SIM_NWP_BLE_PHY_REQUEST_REFUSED);  // command disallowed
      // Disabling works like STOP_ADV: the generation bump ends the chain of scheduled advertising
      // events.
      if (params.enable == 0) {
        advertising_ = false;
        ++adv_generation_;
        return respond(kOk);
      }
      start_advertising(params);
      return respond(kOk);
    }
    case SIM_NWP_CMD_BLE_STOP_ADV:
      // The pending advertising_event sees a changed generation and does not reschedule itself.
      advertising_ = false;
      ++adv_generation_;
      return respond(kOk);
    case SIM_NWP_CMD_BLE_ACCEPT_LIST: {
      SimNwpBleListEntry entry{};
      if (!read_struct(data, entry) || entry.op > 1) return respond(kInvalidParameter);
      // op 0 clears the list and op 1 appends an entry. Duplicate entries are not merged, so each
      // one uses a slot.
      if (entry.op == 0) {
        accept_list_.clear();
        return respond(kOk);
      }
      // Refused once 8 entries are held.
      if (accept_list_.size() >= kListCapacity) return respond(SIM_NWP_BLE_LIST_FULL);
      accept_list_.emplace_back(entry.address_type, to_address(entry.address));
      return respond(kOk);
    }
    case SIM_NWP_CMD_BLE_DISCONNECT:
      if (data.size() != 6) return respond(kInvalidParameter);
      if (!this_connection(data.data())) return respond(SIM_NWP_BLE_NOT_CONNECTED);
      // Only the terminate is sent here. connected_ and the other state are cleared when the phone
      // side handles it (phone_control calls disconnected), so this OK answer comes before the
      // disconnect event.
      link_->send_control(Side::Peripheral, {kLlTerminateInd, 0x13});
      return respond(kOk);
    case SIM_NWP_CMD_BLE_ADD_SERVICE: {
      SimNwpBleUuid uuid{};
      if (!read_struct(data, uuid) || (uuid.size != 2 && uuid.size != 16)) return respond(kInvalidParameter);
      // The service begins right after the highest handle so far, for example 10 on the fixed
      // database. The reference is the 1-based index into services_ that ADD_ATTRIBUTE takes as
      // att.service.
      const uint16_t start = static_cast<uint16_t>(database_.back().handle + 1);
      const uint32_t reference = static_cast<uint32_t>(services_.size() + 1);
      services_.emplace_back(reference, start);
      database_.push_back(Attribute{start, u16(kPrimaryService), 0x02, 0,
                                    std::vector<uint8_t>(uuid.bytes, uuid.bytes + uuid.size)});
      SimNwpBleServiceAdded added{reference, start, 0};
      std::vector<uint8_t> out(sizeof added);
      std::memcpy(out.data(), &added, sizeof added);
      return respond(kOk, std::move(out));
    }
    case SIM_NWP_CMD_BLE_ADD_ATTRIBUTE: {
      SimNwpBleAttribute att{};
      // The payload must be exactly header plus att.length bytes; any extra or missing byte is
      // refused.
      if (!read_struct(data, att) || (att.type.size != 2 && att.type.size != 16) ||
          att.length > SIM_NWP_BLE_MAX_ATTRIBUTE_VALUE || data.size() != sizeof att + att.length) {
        return respond(kInvalidParameter);
      }
      // The handle must be above every existing handle and above its service's start. This keeps
      // database_ in ascending order, which cccd_of and the phone's discovery walk both depend on.
      const bool known_service = att.service >= 1 && att.service <= services_.size();
      if (!known_service || att.handle <= database_.back().handle ||
          att.handle <= services_[att.service - 1].second) {
        return respond(SIM_NWP_BLE_INVALID_HANDLE);
      }
      std::vector<uint8_t> value(data.begin() + sizeof att, data.end());
      std::vector<uint8_t> type(att.type.bytes, att.type.bytes + att.type.size);
      // A characteristic declaration arrives as 6 bytes (16-bit UUID) or 20 bytes (128-bit UUID).
      // Dropping the byte at index 1 leaves 5 or 19 bytes: properties, value handle, UUID.
      if (type == u16(kCharacteristic)) {
        // Given as properties, a zero byte, value handle, UUID; kept in the standard form.
        if (value.size() != 6 && value.size() != 20) return respond(kInvalidParameter);
        value.erase(value.begin() + 1);
      }
      database_.push_back(Attribute{att.handle, std::move(type), att.properties, att.config_bitmap, std::move(value)});
      return respond(kOk);
    }
    case SIM_NWP_CMD_BLE_GET_LOCAL_VALUE: {
      uint16_t handle = 0;
      // The payload's first two bytes are the handle.
      if (!read_struct(data, handle)) return respond(kInvalidParameter);
      const Attribute* a = attribute(handle);
      if (a == nullptr) return respond(SIM_NWP_BLE_INVALID_HANDLE);
      return respond(kOk, a->value);
    }
    case SIM_NWP_CMD_BLE_SET_LOCAL_VALUE:
    case SIM_NWP_CMD_BLE_NOTIFY:
    case SIM_NWP_CMD_BLE_INDICATE: {
      SimNwpBleValue header{};
      // The value must be at most SIM_NWP_BLE_MAX_VALUE bytes and must fill the rest of data
      // exactly.
      if (!read_struct(data, header) || header.length > SIM_NWP_BLE_MAX_VALUE ||
          data.size() != sizeof header + header.length) {
        return respond(kInvalidParameter);
      }
      Attribute* a = attribute(header.handle);
      if (a == nullptr) return respond(SIM_NWP_BLE_INVALID_HANDLE);
      const std::vector<uint8_t> value(data.begin() + sizeof header, data.end());
      // Storing also sends a notification when connected and bit 0 (notify) of the
      // characteristic's client configuration is set. The indicate bit alone sends nothing here.
      if (cmd == SIM_NWP_CMD_BLE_SET_LOCAL_VALUE) {
        a->value = value;
        const Attribute* cccd = attribute(cccd_of(header.handle));
        if (connected_ && cccd != nullptr && !cccd->value.empty() && (cccd->value[0] & 1) != 0) {
          send_value(kAttHandleValueNotification, header.handle, value);
          // Room for more: answered at once; else once the air has taken enough.
          if (link_->queued_frames(Side::Peripheral) >= kNotificationBuffers) {
            held_responses_.emplace_back(sequence, cmd);
            return;
          }
        }
        return respond(kOk);
      }
      // NOTIFY and INDICATE need only the connected phone's address; they do not check its client
      // configuration.
      if (!this_connection(header.address)) return respond(SIM_NWP_BLE_NOT_CONNECTED);
      if (cmd == SIM_NWP_CMD_BLE_NOTIFY) {
        send_value(kAttHandleValueNotification, header.handle, value);
        return respond(kOk);
      }
      // Only one indication may be outstanding. pending_indication_ is also reset by connect_now
      // and disconnected.
      if (pending_indication_ != 0) return respond(SIM_NWP_BLE_ATT_CMD_IN_PROGRESS);
      pending_indication_ = header.handle;
      send_value(kAttHandleValueIndication, header.handle, value);
      ++counters_["ble_indications"];
      return respond(kOk);
    }
    case SIM_NWP_CMD_BLE_WRITE_RESPONSE: {
      // Answers the phone's outstanding write with a Write Response. It is refused when no write
      // is pending.
      SimNwpBleWriteResponse wire{};
      if (!read_struct(data, wire)) return respond(kInvalidParameter);
      if (!this_connection(wire.address)) return respond(SIM_NWP_BLE_NOT_CONNECTED);
      if (pending_write_ == 0) return respond(kInvalidParameter);
      pending_write_ = 0;
      nwp_att_send({kAttWriteResponse});
      return respond(kOk);
    }
    case SIM_NWP_CMD_BLE_INDICATE_CONFIRM:
      // The phone never indicates to us: nothing is waiting for a confirmation.
      if (data.size() != 6) return respond(kInvalidParameter);
      return respond(this_connection(data.data()) ? kInvalidParameter : SIM_NWP_BLE_NOT_CONNECTED);
    case SIM_NWP_CMD_BLE_SET_BUFFER_MODE: {
      SimNwpBleBufferMode wire{};
      // The mode is validated and the address checked, but nothing is stored.
      if (!read_struct(data, wire) || wire.mode > 1) return respond(kInvalidParameter);
      return respond(this_connection(wire.address) ? kOk : SIM_NWP_BLE_NOT_CONNECTED);
    }
    case SIM_NWP_CMD_BLE_SET_DATA_LENGTH: {
      SimNwpBleDataLength wire{};
      // tx_octets must be 27..251. The first data_length_busy requests after start-up are refused,
      // one per call.
      if (!read_struct(data, wire) || wire.tx_octets < 27 || wire.tx_octets > 251) return respond(kInvalidParameter);
      if (!this_connection(wire.address)) return respond(SIM_NWP_BLE_NOT_CONNECTED);
      if (data_length_busy_left_ > 0) {
        --data_length_busy_left_;
        return respond(SIM_NWP_BLE_PHY_REQUEST_REFUSED);
      }
      std::vector<uint8_t> pdu{kLlLengthReq};
      // Four 16-bit fields: receive limits fixed at 251 octets and 2120 µs, then the transmit
      // octets and time from the command.
      for (uint16_t v : {uint16_t{251}, uint16_t{2120}, wire.tx_octets, wire.tx_time_us}) {
        const auto b = u16(v);
        pdu.insert(pdu.end(), b.begin(), b.end());
      }
      link_->send_control(Side::Peripheral, pdu);
      return respond(kOk);
    }
    case SIM_NWP_CMD_BLE_SET_PHY: {
      SimNwpBlePhy wire{};
      // Both tx_phy and rx_phy need at least one of bits 0–1. Refusals use up phy_busy_left_ the
      // same way data length requests do.
      if (!read_struct(data, wire) || (wire.tx_phy & 3) == 0 || (wire.rx_phy & 3) == 0) return respond(kInvalidParameter);
      if (!this_connection(wire.address)) return respond(SIM_NWP_BLE_NOT_CONNECTED);
      if (phy_busy_left_ > 0) {
        --phy_busy_left_;
        return respond(SIM_NWP_BLE_PHY_REQUEST_REFUSED);
      }
      link_->send_control(Side::Peripheral, {kLlPhyReq, wire.tx_phy, wire.rx_phy});
      return respond(kOk);
    }
    case SIM_NWP_CMD_BLE_PAIR_RESPONSE: {
      SimNwpBlePairResponse wire{};
      // io_capability must be at most 4, and a pairing request must be waiting for its answer.
      if (!read_struct(data, wire) || wire.io_capability > 4) return respond(kInvalidParameter);
      if (!this_connection(wire.address)) return respond(SIM_NWP_BLE_NOT_CONNECTED);
      if (!nwp_smp_ || !nwp_smp_->waiting_for_response) return respond(kInvalidParameter);
      Smp& smp = *nwp_smp_;
      smp.waiting_for_response = false;
      // The AuthReq always has bonding (0x01) and Secure Connections (0x08); MITM (0x04) is set
      // per command. The key size is 16. The key distribution bytes keep only bit 1 of what the
      // request asked for.
      const uint8_t auth = static_cast<uint8_t>(0x01 | 0x08 | (wire.mitm ? 0x04 : 0));
      smp.response = {kSmpPairingResponse, wire.io_capability, 0, auth, 16,
                      static_cast<uint8_t>(smp.request[5] & 0x02), static_cast<uint8_t>(smp.request[6] & 0x02)};
      nwp_smp_send(std::vector<uint8_t>(smp.response.begin(), smp.response.end()));
      // Neither side can show or enter a number: Just Works.
      const uint8_t method[8] = {0, 0, 0, 0, 0, 0, 1, 0};
      // The address overwrites bytes 0–5, so only bytes 6 and 7 keep the table's values.
      uint8_t record[8];
      std::memcpy(record, method, sizeof record);
      std::memcpy(record, wire.address, 6);
      post(SIM_NWP_BLE_EVT_SC_METHOD, 0, record, sizeof record);
      return respond(kOk);
    }
    case SIM_NWP_CMD_BLE_LTK_REPLY: {
      SimNwpBleLtkReply wire{};
      if (!read_struct(data, wire)) return respond(kInvalidParameter);
      if (!this_connection(wire.address)) return respond(SIM_NWP_BLE_NOT_CONNECTED);
      // Accepted only while an LTK request is outstanding; the flag is cleared before the reply is
      // acted on.
      if (!ltk_requested_) return respond(kInvalidParameter);
      ltk_requested_ = false;
      // Bit 0 clear rejects the request. Otherwise bit 7 marks the key as a Secure Connections
      // key.
      if ((wire.reply_type & 1) == 0) {
        link_->send_control(Side::Peripheral, {kLlRejectInd, 0x06});  // PIN or key missing
        return respond(kOk);
      }
      Key ltk;
      std::memcpy(ltk.data(), wire.ltk, 16);
      // phone_control compares this key with the phone's own when START_ENC_REQ arrives; a
      // mismatch ends the link with a MIC failure.
      nwp_ltk_ = ltk;
      nwp_sc_ = (wire.reply_type & 0x80) != 0;
      // ENC_RSP carries 12 random bytes (SKDs and IVs). START_ENC_REQ follows at once in the same
      // queue.
      std::vector<uint8_t> rsp{kLlEncRsp};
      for (int i = 0; i < 12; ++i) rsp.push_back(static_cast<uint8_t>(port_.clock.random()));
      link_->send_control(Side::Peripheral, rsp);
      link_->send_control(Side::Peripheral, {kLlStartEncReq});
      return respond(kOk);
    }
    case SIM_NWP_CMD_BLE_SET_LOCAL_IRK:
      // The IRK must be exactly 16 bytes.
      if (data.size() != 16) return respond(kInvalidParameter);
      std::copy(data.begin(), data.end(), local_irk_.begin());
      return respond(kOk);
    case SIM_NWP_CMD_BLE_RESOLVING_LIST: {
      SimNwpBleResolvingEntry wire{};
      // process_type must be 1..3.
      if (!read_struct(data, wire) || wire.process_type < 1 || wire.process_type > 3) return respond(kInvalidParameter);
      const Address identity = to_address(wire.address);
      auto same = [&](const ResolvingEntry& e) { return e.type == wire.address_type && e.identity == identity; };
      if (wire.process_type == RESOLVING_CLEAR) {
        resolving_list_.clear();
      } else if (wire.process_type == RESOLVING_REMOVE) {
        resolving_list_.erase(std::remove_if(resolving_list_.begin(), resolving_list_.end(), same), resolving_list_.end());
      } else {
        resolving_list_.erase(std::remove_if(resolving_list_.begin(), resolving_list_.end(), same), resolving_list_.end());
        if (resolving_list_.size() >= kListCapacity) return respond(SIM_NWP_BLE_LIST_FULL);
        ResolvingEntry entry{wire.address_type, identity, {}, {}};
        std::memcpy(entry.peer_irk.data(), wire.peer_irk, 16);
        std::memcpy(entry.local_irk.data(), wire.local_irk, 16);
        resolving_list_.push_back(entry);
      }
      return respond(kOk);
    }
    case SIM_NWP_CMD_BLE_RESOLVING_LIST_SIZE:
      // A single byte holding the capacity of 8.
      return respond(kOk, {static_cast<uint8_t>(kListCapacity)});
    case SIM_NWP_CMD_BLE_ADDRESS_RESOLUTION: {
      SimNwpBleResolution wire{};
      if (!read_struct(data, wire) || wire.enable > 1) return respond(kInvalidParameter);
      // Only checked by start_advertising, which uses a resolvable private address only while this
      // is enabled.
      resolution_enabled_ = wire.enable == 1;
      return respond(kOk);
    }
    case SIM_NWP_CMD_BLE_PRIVACY_MODE: {
      SimNwpBlePrivacyMode wire{};
      // The mode is validated but not stored.
      if (!read_struct(data, wire) || wire.mode > 1) return respond(kInvalidParameter);
      return respond(kOk);
    }
    default:
      return respond(SIM_NWP_BLE_INVALID_HANDLE);
  }
}

// --- Advertising ------------------------------------------------------------------------------------

void Radio::start_advertising(const SimNwpBleAdvertise& params) {
  // own_address_type 1 or 3 advertises random_address_, and 0 or 2 advertises the device's air
  // address. For types 2 and 3 with resolution enabled, an entry matching direct_address and its
  // type with a nonzero local IRK supplies a fresh resolvable private address. If several entries
  // match, the last one wins.
  adv_params_ = params;
  advertising_ = true;
  const uint64_t generation = ++adv_generation_;
  // The address: public, random, or a fresh resolvable private one from the resolving list's
  // entry for the directed peer.
  adv_address_random_ = params.own_address_type == 1 || params.own_address_type == 3;
  adv_address_ = adv_address_random_ ? random_address_ : world_device_air();
  if (params.own_address_type >= 2 && resolution_enabled_) {
    const Address peer = to_address(params.direct_address);
    for (const auto& e : resolving_list_) {
      if (e.identity == peer && e.type == params.direct_address_type && e.local_irk != Key{}) {
        adv_address_ = make_rpa(e.local_irk, static_cast<uint32_t>(port_.clock.random()));
        adv_address_random_ = true;
      }
    }
  }
  ++counters_["ble_advertising_starts"];
  // The first event comes 0–10 ms later and carries this generation; any later start, stop or
  // connect makes it stale.
  port_.clock.at(port_.clock.now() + port_.clock.random() % (10 * kMsNs), [this, generation] { advertising_event(generation); });
}

std::vector<uint8_t> Radio::adv_pdu() const {
  // The header's first byte is PDU type 0, with 0x40 added when the address is random. The length
  // is 6 plus the data size; for example, 10 bytes of data give 16, for an 18-byte PDU.
  std::vector<uint8_t> pdu{static_cast<uint8_t>(0x00 | (adv_address_random_ ? 0x40 : 0)),
                           static_cast<uint8_t>(6 + adv_data_.size())};
  pdu.insert(pdu.end(), adv_address_.begin(), adv_address_.end());
  pdu.insert(pdu.end(), adv_data_.begin(), adv_data_.end());
  return pdu;
}

void Radio::advertising_event(uint64_t generation) {
  // A stale, stopped or connected chain returns without rescheduling, which ends it for good.
  if (generation != adv_generation_ || !advertising_ || connected_) return;
  uint64_t t = port_.clock.now();
  const std::vector<uint8_t> pdu = adv_pdu();
  std::string why;
  // The phone connects only after a "connect" command and only if phone_may_connect allows it. It
  // answers on the first enabled channel, so later channels in this event are not sent.
  const bool connect = phone_connecting_ && phone_may_connect(why);
  for (uint8_t channel = 37; channel <= 39; ++channel) {
    if ((adv_params_.channel_map & (1u << (channel - 37))) == 0) continue;
    pcap_.write(t, channel, kAdvertisingAccessAddress, kAdvertisingCrcInit, pdu, Pcap::Direction::Advertising, false);
    if (connect) {
      // CONNECT_IND goes out 150 µs after the advertising PDU's air time, which is computed on the
      // payload without the 2-byte header.
      connect_now(channel, t + air_time_ns(pdu.size() - 2, 1, false) + 150 * 1000);
      return;
    }
    t += kAdvertisingPduGapNs;
  }
  // Only interval_min is used: the gap is interval_min × 625 µs plus 0–10 ms of random delay. For
  // example, 0x20 gives 20 ms plus that delay.
  const uint64_t interval = uint64_t{adv_params_.interval_min} * 625 * 1000;
  port_.clock.at(port_.clock.now() + interval + port_.clock.random() % (10 * kMsNs),
                 [this, generation] { advertising_event(generation); });
}

void Radio::connect_now(uint8_t channel, uint64_t at) {
  // For example, 24 units give 30000 µs. The link's first anchor is at + 1.25 ms + one interval.
  const uint32_t interval_us = static_cast<uint32_t>(world_.phone.connection_interval_units) * 1250;
  link_ = std::make_unique<Link>(port_.clock, &pcap_, at + 1250 * 1000 + uint64_t{interval_us} * 1000, interval_us);
  // CONNECT_IND: the phone's address, ours, then the connection's parameters.
  const Address phone = world_phone_air();
  // Type 5, with 0x80 (RxAdd) added when the advertising address was random. The length is 34: 6 +
  // 6 + 22.
  std::vector<uint8_t> pdu{static_cast<uint8_t>(0x05 | (adv_address_random_ ? 0x80 : 0)), 34};
  pdu.insert(pdu.end(), phone.begin(), phone.end());
  pdu.insert(pdu.end(), adv_address_.begin(), adv_address_.end());
  const uint32_t aa = link_->access_address();
  const uint32_t crc = link_->crc_init();
  const uint16_t units = static_cast<uint16_t>(world_.phone.connection_interval_units);
  // LLData in air order: access address, CRC init, window size and offset, interval, latency,
  // supervision timeout, channel map over all channels, then hop increment in the low 5 bits.
  const uint8_t ll_data[22] = {static_cast<uint8_t>(aa), static_cast<uint8_t>(aa >> 8), static_cast<uint8_t>(aa >> 16),
                               static_cast<uint8_t>(aa >> 24), static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8),
                               static_cast<uint8_t>(crc >> 16), 2, 0, 0, static_cast<uint8_t>(units),
                               static_cast<uint8_t>(units >> 8), 0, 0, 0x90, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F,
                               static_cast<uint8_t>(link_->hop() | (1 << 5))};
  pdu.insert(pdu.end(), ll_data, ll_data + sizeof ll_data);
  pcap_.write(at, channel, kAdvertisingAccessAddress, kAdvertisingCrcInit, pdu, Pcap::Direction::Advertising, false);

  // Both ends live in this object, so each PDU is routed by its receiving side: to the
  // peripheral's ATT/SMP handlers or to the phone's.
  link_->on_l2cap = [this](Side to, uint16_t cid, const std::vector<uint8_t>& payload) {
    if (to == Side::Peripheral) {
      if (cid == kAttChannel) nwp_att(payload);
      if (cid == kSmpChannel) nwp_smp(payload);
    } else {
      if (cid == kAttChannel) phone_att(payload);
      if (cid == kSmpChannel) phone_smp(payload);
    }
  };
  link_->on_control = [this](Side to, const std::vector<uint8_t>& pdu) {
    if (pdu.empty()) return;
    if (to == Side::Peripheral) nwp_control(pdu);
    else phone_control(pdu);
  };
  // Each frame the peripheral gets onto the air may free room for responses held back by
  // SET_LOCAL_VALUE.
  link_->on_sent = [this](Side from, uint64_t) {
    if (from == Side::Peripheral) release_value_responses();
  };

  // Connecting ends advertising and resets the per-connection state: MTU back to 23, no pending
  // ATT operations and no pairing or encryption.
  advertising_ = false;
  ++adv_generation_;
  connected_ = true;
  device_address_ = adv_address_;
  device_address_random_ = adv_address_random_;
  mtu_ = 23;
  pending_write_ = 0;
  pending_indication_ = 0;
  nwp_encrypted_ = false;
  pairing_ltk_.reset();
  ltk_requested_ = false;
  nwp_smp_.reset();
  ++counters_["ble_connections"];

  SimNwpBleConnection record{};
  record.address_type = 0;
  std::memcpy(record.address, phone.data(), 6);
  // local_resolvable_address is filled only when the advertising address was random but not the
  // configured random address, which means a resolvable private address.
  if (device_address_random_ && device_address_ != random_address_) {
    std::memcpy(record.local_resolvable_address, device_address_.data(), 6);
  }
  record.role = 1;
  record.interval = units;
  record.supervision_timeout = 400;
  post(SIM_NWP_BLE_EVT_ENHANCED_CONNECTION, 0, &record, sizeof record);
  // Runs after the event is posted, so the phone's first procedures follow the connection report.
  phone_connected();
}

void Radio::disconnected(uint8_t reason) {
  // The guard makes repeated calls harmless; a second terminate finds connected_ false.
  if (!connected_) return;
  connected_ = false;
  link_->close();
  // The link may be in the middle of a call: it goes once that has returned.
  Link* dying = link_.release();
  port_.clock.at(port_.clock.now(), [dying] { delete dying; });
  nwp_encrypted_ = false;
  phone_encrypted_ = false;
  pending_write_ = 0;
  pending_indication_ = 0;
  nwp_smp_.reset();
  phone_smp_.reset();
  phone_waiting_ = nullptr;
  phone_steps_.clear();
  phone_discovered_ = false;
  // The link is gone, so every held answer is sent now without waiting for room.
  answer_held_responses(false);
  // The phone's address followed by two zero bytes; the reason travels as the event's status.
  uint8_t record[8] = {};
  const Address phone = world_phone_air();
  std::memcpy(record, phone.data(), 6);
  post(SIM_NWP_BLE_EVT_DISCONNECT, reason, record, sizeof record);
}

void Radio::release_value_responses() { answer_held_responses(true); }

void Radio::answer_held_responses(bool only_with_room) {
  // With only_with_room set, the loop stops once the queue is full again or the link is gone.
  while (!held_responses_.empty() &&
         (!only_with_room || (link_ && link_->queued_frames(Side::Peripheral) < kNotificationBuffers))) {
    // Off the queue before the answer: an answer interrupts the CPU, and what runs meanwhile may
    // come back here (the air's next PDU), which must find only the answers still owed.
    const auto [sequence, command] = held_responses_.front();
    held_responses_.pop_front();
    port_.respond(sequence, command, kOk, {});
  }
}

void Radio::send_value(uint8_t opcode, uint16_t handle, const std::vector<uint8_t>& value) {
  // Opcode, then the handle little-endian, then at most MTU − 3 bytes of value; at MTU 23 that is
  // 20.
  std::vector<uint8_t> pdu{opcode, static_cast<uint8_t>(handle), static_cast<uint8_t>(handle >> 8)};
  // The most one PDU carries: the rest of a longer value is not sent.
  const size_t n = std::min<size_t>(value.size(), mtu_ - 3u);
  pdu.insert(pdu.end(), value.begin(), value.begin() + static_cast<long>(n));
  if (opcode == kAttHandleValueNotification) ++counters_["ble_notifications"];
  nwp_att_send(pdu);
}

void Radio::nwp_att_send(const std::vector<uint8_t>& pdu) {
  // Without a link the PDU is dropped and nothing is reported.
  if (link_) link_->send_l2cap(Side::Peripheral, kAttChannel, pdu);
}

void Radio::nwp_smp_send(const std::vector<uint8_t>& pdu) {
  // Like nwp_att_send, but on the SMP channel.
  if (link_) link_->send_l2cap(Side::Peripheral, kSmpChannel, pdu);
}

}  // namespace sim::nwp::ble

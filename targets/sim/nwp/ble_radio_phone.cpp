// The phone: a central that scans, connects, pairs and bonds, discovers the device's services
// and reads, writes and subscribes to its characteristics, driven by control commands.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ble_att.h"
#include "ble_radio.h"
#include "ble_smp.h"

namespace sim::nwp::ble {

namespace {

using nlohmann::json;

// The phone gives up a connect after 10 s and ends the link after 30 s without an ATT response.
constexpr uint64_t kConnectTimeoutNs = 10ull * 1000 * 1000 * 1000;
constexpr uint64_t kAttTimeoutNs = 30ull * 1000 * 1000 * 1000;


}  // namespace

// "2A19" or "6E400003-B5A3-F393-E0A9-E50E24DCCA9E" -> the UUID as on the air.
std::optional<std::vector<uint8_t>> parse_uuid(const std::string& text) {
  // Dashes are removed, then exactly 4 or 32 hex digits are required. The bytes are reversed into
  // little-endian air order: "2A19" becomes {0x19, 0x2A}.
  std::string digits;
  for (char c : text) {
    if (c != '-') digits += c;
  }
  if (digits.size() != 4 && digits.size() != 32) return std::nullopt;
  auto bytes = parse_hex(digits);
  if (!bytes) return std::nullopt;
  std::reverse(bytes->begin(), bytes->end());
  return bytes;
}

std::string uuid_text(const std::vector<uint8_t>& air) {
  // The reverse of parse_uuid: the bytes are printed most significant first and in upper case, and
  // only 128-bit UUIDs get dashes in an 8-4-4-4-12 pattern. {0x19, 0x2A} gives "2A19".
  std::vector<uint8_t> written(air.rbegin(), air.rend());
  std::string digits = hex(written);
  for (auto& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (digits.size() != 32) return digits;
  return digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" + digits.substr(16, 4) +
         "-" + digits.substr(20);
}

std::string address_text(const Address& air) {
  char buffer[18];
  // Air order is least significant byte first, so the text prints byte 5 first.
  std::snprintf(buffer, sizeof buffer, "%02X:%02X:%02X:%02X:%02X:%02X", air[5], air[4], air[3], air[2], air[1], air[0]);
  return buffer;
}

// --- Connection ----------------------------------------------------------------------------------

bool Radio::phone_may_connect(std::string& why) const {
  // On refusal, why gets the reason that the connect timeout reports.
  if (!advertising_) {
    why = "the device is not advertising";
    return false;
  }
  // Filter policies 2 and above filter connections through the accept list, and the phone counts
  // only when listed as a public (type 0) address.
  if (adv_params_.filter_policy >= 2) {
    const Address phone = world_phone_air();
    const bool listed = std::any_of(accept_list_.begin(), accept_list_.end(),
                                    [&](const auto& e) { return e.first == 0 && e.second == phone; });
    if (!listed) {
      why = "the device accepts only the phones on its accept list";
      return false;
    }
  }
  return true;
}

void Radio::phone_connected() {
  // Resets what the phone knows about the device, then queues link procedures: feature exchange
  // always, and length exchange when the world both allows it and asks for it. The MTU exchange is
  // put at the front of the ATT steps so it runs before any other step.
  phone_encrypted_ = false;
  phone_connecting_ = false;
  phone_discovered_ = false;
  phone_services_.clear();
  phone_characteristics_.clear();
  phone_error_.clear();
  // The phone's features: encryption, data length extension, privacy, 2M PHY as the world says.
  const uint8_t features0 = static_cast<uint8_t>(0x01 | (world_.phone.data_length_extension ? 0x20 : 0) | 0x40);
  const uint8_t features1 = world_.phone.le_2m ? 0x01 : 0x00;
  phone_procedures_.clear();
  phone_procedure_running_ = false;
  phone_procedure({kLlFeatureReq, features0, features1, 0, 0, 0, 0, 0, 0});
  if (world_.phone.data_length_extension && world_.phone.ask_data_length) {
    std::vector<uint8_t> pdu{kLlLengthReq};
    for (uint16_t v : {uint16_t{251}, uint16_t{2120}, uint16_t{251}, uint16_t{2120}}) put16(pdu, v);
    phone_procedure(pdu);
  }
  std::vector<uint8_t> mtu{kAttExchangeMtuRequest};
  put16(mtu, static_cast<uint16_t>(world_.phone.mtu));
  phone_steps_.push_front([this, mtu] {
    phone_request(mtu, [](const std::vector<uint8_t>&) {});
  });
  phone_next();
  if (bond_) {
    // A bonded phone encrypts at once with the bond's key.
    phone_start_encryption(bond_->ltk);
  }
}

void Radio::phone_start_encryption(const Key&) {
  // Bytes 1–10 (Rand and EDIV) stay zero and bytes 11–22 are random. Whether the keys match is
  // decided in phone_control's START_ENC_REQ case, which compares the phone's key with nwp_ltk_.
  std::vector<uint8_t> pdu(23, 0);
  pdu[0] = kLlEncReq;
  // Rand and EDIV are zero with a Secure Connections key; then SKDm and IVm.
  for (size_t i = 11; i < pdu.size(); ++i) pdu[i] = static_cast<uint8_t>(port_.clock.random());
  phone_procedure(pdu);
}

// The link layer runs one procedure of its own at a time: the next starts when the last ended.
void Radio::phone_procedure(const std::vector<uint8_t>& pdu) {
  // An empty pdu only starts the next queued procedure. The queue keeps its order, and a new
  // procedure waits until a response handler calls phone_procedure_done.
  if (!pdu.empty()) phone_procedures_.push_back(pdu);
  if (phone_procedure_running_ || phone_procedures_.empty() || !link_) return;
  phone_procedure_running_ = true;
  link_->send_control(Side::Central, phone_procedures_.front());
  phone_procedures_.pop_front();
}

void Radio::phone_procedure_done() {
  phone_procedure_running_ = false;
  phone_procedure({});
}

void Radio::phone_control(const std::vector<uint8_t>& pdu) {
  // pdu is never empty here because on_control drops empty PDUs.
  switch (pdu[0]) {
    case kLlTerminateInd:
      // Every terminate from the device ends the connection and is reported as local host.
      return disconnected(kReasonLocalHost);
    case kLlLengthReq: {
      // Times are (octets + 14) × 8 µs: 251 gives 2120 and 27 gives 328.
      const uint16_t max = world_.phone.data_length_extension ? 251 : 27;
      std::vector<uint8_t> out{kLlLengthRsp};
      for (uint16_t v : {max, static_cast<uint16_t>((max + 14) * 8), max, static_cast<uint16_t>((max + 14) * 8)}) {
        put16(out, v);
      }
      link_->send_control(Side::Central, out);
      return;
    }
    case kLlPhyReq: {
      // The central decides: 2M both ways when both want and can, else no change.
      const bool two = world_.phone.le_2m && pdu.size() >= 3 && (pdu[1] & 2) != 0 && (pdu[2] & 2) != 0;
      // The instant bytes are sent as given, but the link switches PHY at once.
      link_->send_control(Side::Central, {kLlPhyUpdateInd, static_cast<uint8_t>(two ? 2 : 0),
                                          static_cast<uint8_t>(two ? 2 : 0), 6, 0});
      if (two) link_->set_phy(2);
      return;
    }
    case kLlStartEncReq: {
      // The key is chosen in this order: fresh pairing keys, then the stored bond, then none. A
      // phone with a bond and no pairing in progress drops the bond when the keys differ.
      const std::optional<Key> ours = phone_smp_ && phone_smp_->keys_derived ? std::optional<Key>(phone_smp_->keys.ltk)
                                      : bond_                                 ? std::optional<Key>(bond_->ltk)
                                                                              : std::nullopt;
      if (!ours || *ours != nwp_ltk_) {
        // The two sides encrypt with different keys: the first packet fails its MIC check.
        phone_error_ = "encryption failed: the device used another key";
        if (bond_ && !phone_smp_) forget_phone_bond();
        return disconnected(kReasonMicFailure);
      }
      link_->set_encrypted(true);
      link_->send_control(Side::Central, {kLlStartEncRsp});
      return;
    }
    case kLlStartEncRsp:
      // START_ENC_RSP ends the phone's encryption procedure and lets the next queued one start.
      phone_encrypted_ = true;
      return phone_procedure_done();
    case kLlRejectInd:
      // The device has no key for our bond: it forgot us, so must we.
      phone_error_ = "the device rejected encryption: pair again";
      forget_phone_bond();
      return phone_procedure_done();
    case kLlFeatureRsp:
    // The responses to the feature and length exchanges end their procedures without other effect.
    case kLlLengthRsp:
      return phone_procedure_done();
    default:
      return;
  }
}

// --- ATT client ----------------------------------------------------------------------------------

void Radio::phone_request(std::vector<uint8_t> pdu, AttContinuation then) {
  // Only one ATT request may be outstanding: its continuation is kept in phone_waiting_. The count
  // tags this request, so the 30 s timer of a request that was already answered finds a newer
  // count and does nothing.
  if (!connected_) return;
  phone_waiting_ = std::move(then);
  const uint64_t request = ++phone_request_count_;
  link_->send_l2cap(Side::Central, kAttChannel, pdu);
  port_.clock.at(port_.clock.now() + kAttTimeoutNs, [this, request] {
    if (!connected_ || !phone_waiting_ || phone_request_count_ != request) return;
    phone_error_ = "ATT transaction timed out";
    link_->send_control(Side::Central, {kLlTerminateInd, kReasonRemoteUser});
  });
}

void Radio::phone_next() {
  // Steps run until one issues a request (phone_waiting_ set) or the queue runs out. A step that
  // fails without sending lets the next one run at once.
  while (connected_ && !phone_waiting_ && !phone_steps_.empty()) {
    auto step = std::move(phone_steps_.front());
    phone_steps_.pop_front();
    step();
  }
}

void Radio::phone_att(const std::vector<uint8_t>& pdu) {
  if (pdu.empty()) return;
  const uint8_t op = pdu[0];
  // Notifications and indications pile up per handle in phone_received_ and never answer the
  // waiting request. Indications are confirmed immediately.
  if (op == kAttHandleValueNotification || op == kAttHandleValueIndication) {
    if (pdu.size() < 3) return;
    auto& received = phone_received_[get16(pdu, 1)];
    received.insert(received.end(), pdu.begin() + 3, pdu.end());
    if (op == kAttHandleValueIndication) link_->send_l2cap(Side::Central, kAttChannel, {kAttHandleValueConfirmation});
    return;
  }
  if (!phone_waiting_) return;
  // The continuation is taken out before it runs, so it can issue the next request itself.
  auto then = std::move(phone_waiting_);
  phone_waiting_ = nullptr;
  if (op == kAttExchangeMtuResponse && pdu.size() == 3) {
    // The MTU is the smaller of the device's and the phone's values, but at least 23: a device
    // offering 247 to a phone at 185 gives 185.
    mtu_ = std::max<uint16_t>(23, std::min<uint16_t>(get16(pdu, 1), static_cast<uint16_t>(world_.phone.mtu)));
  }
  then(pdu);
  phone_next();
}

void Radio::phone_discover() {
  phone_services_.clear();
  phone_characteristics_.clear();
  phone_discovered_ = false;
  // Queued at the back, behind any steps already waiting.
  phone_steps_.push_back([this] { phone_discover_services(1); });
}

void Radio::phone_discover_services(uint16_t from) {
  // Read By Group Type from `from` to 0xFFFF. Each entry holds start, end and UUID, and rsp[1]
  // gives the entry length. rsp is never empty because phone_att returns early on empty PDUs.
  std::vector<uint8_t> pdu{kAttReadByGroupTypeRequest};
  put16(pdu, from);
  put16(pdu, 0xFFFF);
  put16(pdu, kPrimaryService);
  phone_request(pdu, [this](const std::vector<uint8_t>& rsp) {
    uint16_t last = 0xFFFF;
    if (rsp[0] == kAttReadByGroupTypeResponse && rsp.size() > 2 && rsp[1] >= 6) {
      const size_t entry = rsp[1];
      for (size_t at = 2; at + entry <= rsp.size(); at += entry) {
        Service s{get16(rsp, at), get16(rsp, at + 2), std::vector<uint8_t>(rsp.begin() + at + 4, rsp.begin() + at + entry)};
        last = s.end;
        phone_services_.push_back(std::move(s));
      }
      // The walk continues after the last service's end until one ends at 0xFFFF. An error
      // response, such as attribute not found, ends the service walk.
      if (last != 0xFFFF) {
        phone_steps_.push_front([this, last] { phone_discover_services(static_cast<uint16_t>(last + 1)); });
        return;
      }
    }
    if (!phone_services_.empty()) {
      // Characteristic discovery starts with service 0. With no services found, discovery is
      // finished at once.
      phone_steps_.push_front([this] { phone_discover_characteristics(0, phone_services_[0].start); });
    } else {
      phone_discovered_ = true;
    }
  });
}

void Radio::phone_discover_characteristics(size_t service, uint16_t from) {
  // The service is copied by value because the continuations below keep it.
  const Service s = phone_services_[service];
  // Moves on to the next service. After the last one it fixes each characteristic's end handle and
  // starts descriptor discovery.
  auto next_service = [this, service] {
    if (service + 1 < phone_services_.size()) {
      phone_steps_.push_front([this, service] { phone_discover_characteristics(service + 1, phone_services_[service + 1].start); });
      return;
    }
    // Each characteristic ends where the next begins (or at its service's end).
    for (size_t i = 0; i < phone_characteristics_.size(); ++i) {
      Characteristic& c = phone_characteristics_[i];
      c.end = c.end;
      for (const auto& sv : phone_services_) {
        if (c.declaration >= sv.start && c.declaration <= sv.end) c.end = sv.end;
      }
      if (i + 1 < phone_characteristics_.size() && phone_characteristics_[i + 1].declaration <= c.end) {
        c.end = static_cast<uint16_t>(phone_characteristics_[i + 1].declaration - 1);
      }
    }
    phone_steps_.push_front([this] { phone_discover_descriptors(0); });
  };
  // Past the service's end: move on without sending a request.
  if (from > s.end) return next_service();
  std::vector<uint8_t> pdu{kAttReadByTypeRequest};
  put16(pdu, from);
  put16(pdu, s.end);
  put16(pdu, kCharacteristic);
  phone_request(pdu, [this, service, s, next_service](const std::vector<uint8_t>& rsp) {
    // Entries are declaration handle, properties, value handle and UUID: 7 bytes for a 16-bit
    // UUID, 21 for a 128-bit one. An error response ends this service.
    if (rsp[0] != kAttReadByTypeResponse || rsp.size() < 2 || rsp[1] < 7) return next_service();
    const size_t entry = rsp[1];
    uint16_t last = s.end;
    for (size_t at = 2; at + entry <= rsp.size(); at += entry) {
      Characteristic c{};
      c.declaration = get16(rsp, at);
      c.properties = rsp[at + 2];
      c.value_handle = get16(rsp, at + 3);
      c.uuid.assign(rsp.begin() + at + 5, rsp.begin() + at + entry);
      last = c.declaration;
      phone_characteristics_.push_back(std::move(c));
    }
    if (last >= s.end) return next_service();
    phone_steps_.push_front([this, service, last] { phone_discover_characteristics(service, static_cast<uint16_t>(last + 1)); });
  });
}

void Radio::phone_discover_descriptors(size_t index) {
  // Characteristics with no handles after their value have no descriptors and are skipped without
  // a request.
  while (index < phone_characteristics_.size() &&
         phone_characteristics_[index].end <= phone_characteristics_[index].value_handle) {
    ++index;
  }
  if (index >= phone_characteristics_.size()) {
    phone_discovered_ = true;
    return;
  }
  const Characteristic& c = phone_characteristics_[index];
  // Find Information over the handles after the value. Only format 1 (16-bit UUIDs, 4-byte
  // entries) is read, and a client configuration found there is recorded as the characteristic's
  // cccd.
  std::vector<uint8_t> pdu{kAttFindInformationRequest};
  put16(pdu, static_cast<uint16_t>(c.value_handle + 1));
  put16(pdu, c.end);
  phone_request(pdu, [this, index](const std::vector<uint8_t>& rsp) {
    if (rsp[0] == kAttFindInformationResponse && rsp.size() >= 6 && rsp[1] == 1) {
      for (size_t at = 2; at + 4 <= rsp.size(); at += 4) {
        if (get16(rsp, at + 2) == kClientConfiguration) phone_characteristics_[index].cccd = get16(rsp, at);
      }
    }
    phone_steps_.push_front([this, index] { phone_discover_descriptors(index + 1); });
  });
}

// Returns the first characteristic with this UUID. The pointer points into phone_characteristics_,
// which phone_discover clears.
const Radio::Characteristic* Radio::phone_find(const std::vector<uint8_t>& uuid) const {
  for (const auto& c : phone_characteristics_) {
    if (c.uuid == uuid) return &c;
  }
  return nullptr;
}

// --- Pairing ---------------------------------------------------------------------------------------

void Radio::phone_start_pairing() {
  // Pairing starts from fresh state. The initiator and responder addresses are captured now for f5
  // and f6: the phone's public address and the device's connection address.
  phone_smp_ = std::make_unique<Smp>();
  // NoInputNoOutput, bonding with MITM and Secure Connections asked for, identity keys both ways.
  phone_smp_->request = {kSmpPairingRequest, 0x03, 0x00, 0x0D, 16, 0x02, 0x02};
  phone_smp_->initiator = address7(false, world_phone_air());
  phone_smp_->responder = address7(device_address_random_, device_address_);
  link_->send_l2cap(Side::Central, kSmpChannel, std::vector<uint8_t>(phone_smp_->request.begin(), phone_smp_->request.end()));
}

void Radio::phone_smp(const std::vector<uint8_t>& pdu) {
  // A Pairing Failed from the device ends pairing in any state. Other PDUs are ignored when no
  // pairing is in progress. fail answers with Pairing Failed and drops the state.
  if (pdu.empty()) return;
  auto send = [this](const std::vector<uint8_t>& out) { link_->send_l2cap(Side::Central, kSmpChannel, out); };
  auto fail = [this, &send](uint8_t reason) {
    send({kSmpPairingFailed, reason});
    phone_error_ = "pairing failed: reason " + std::to_string(reason);
    phone_smp_.reset();
  };
  if (pdu[0] == kSmpPairingFailed) {
    phone_error_ = "pairing failed: the device answered reason " + std::to_string(pdu.size() > 1 ? pdu[1] : 0);
    phone_smp_.reset();
    return;
  }
  if (!phone_smp_) return;
  Smp& smp = *phone_smp_;
  switch (pdu[0]) {
    case kSmpPairingResponse: {
      // The response must be 7 bytes and ask for Secure Connections. The phone then makes a P-256
      // key pair from 32 random bytes and sends X and Y little-endian.
      if (pdu.size() != 7 || (pdu[3] & 0x08) == 0) return fail(kSmpPairingNotSupported);
      std::copy(pdu.begin(), pdu.end(), smp.response.begin());
      std::vector<uint8_t> seed(32);
      for (auto& b : seed) b = static_cast<uint8_t>(port_.clock.random());
      smp.own = p256_key_pair(seed);
      std::vector<uint8_t> out{kSmpPublicKey};
      const auto x = le(smp.own.x), y = le(smp.own.y);
      out.insert(out.end(), x.begin(), x.end());
      out.insert(out.end(), y.begin(), y.end());
      return send(out);
    }
    case kSmpPublicKey:
      if (pdu.size() != 65) return fail(kSmpInvalidParameters);
      smp.peer_x = le(array_at<32>(pdu, 1));
      smp.peer_y = le(array_at<32>(pdu, 33));
      // A public key that does not give a DH key fails the pairing with DHKey check failed.
      if (!p256_dh(smp.own.secret, smp.peer_x, smp.peer_y, smp.dh_key)) return fail(kSmpDhKeyCheckFailed);
      smp.have_public_key = true;
      return;
    case kSmpPairingConfirm: {
      // As initiator in Just Works, the phone gets the device's confirm first and answers with its
      // own random nonce.
      if (pdu.size() != 17 || !smp.have_public_key) return fail(kSmpInvalidParameters);
      smp.peer_confirm = le(array_at<16>(pdu, 1));
      for (auto& b : smp.own_nonce) b = static_cast<uint8_t>(port_.clock.random());
      const Key wire = le(smp.own_nonce);
      std::vector<uint8_t> out{kSmpPairingRandom};
      out.insert(out.end(), wire.begin(), wire.end());
      return send(out);
    }
    case kSmpPairingRandom: {
      if (pdu.size() != 17) return fail(kSmpInvalidParameters);
      smp.peer_nonce = le(array_at<16>(pdu, 1));
      // Checks that the device's confirm equals f4(PKb.x, PKa.x, Nb, 0), then derives MacKey and
      // LTK with f5 and sends Ea = f6 with Na, Nb, a zero r and the request's IO capability.
      if (f4(smp.peer_x, smp.own.x, smp.peer_nonce, 0) != smp.peer_confirm) return fail(kSmpConfirmValueFailed);
      smp.keys = f5(smp.dh_key, smp.own_nonce, smp.peer_nonce, smp.initiator, smp.responder);
      smp.keys_derived = true;
      const Key check = le(f6(smp.keys.mac_key, smp.own_nonce, smp.peer_nonce, Key{}, io_cap(smp.request),
                              smp.initiator, smp.responder));
      std::vector<uint8_t> out{kSmpDhKeyCheck};
      out.insert(out.end(), check.begin(), check.end());
      return send(out);
    }
    case kSmpDhKeyCheck: {
      if (pdu.size() != 17 || !smp.keys_derived) return fail(kSmpInvalidParameters);
      // Eb is checked with the nonces and addresses swapped and the response's IO capability; a
      // match starts encryption with the new LTK.
      const Key expected = f6(smp.keys.mac_key, smp.peer_nonce, smp.own_nonce, Key{}, io_cap(smp.response),
                              smp.responder, smp.initiator);
      if (le(array_at<16>(pdu, 1)) != expected) return fail(kSmpDhKeyCheckFailed);
      return phone_start_encryption(smp.keys.ltk);
    }
    case kSmpIdentityInformation:
      if (pdu.size() != 17) return fail(kSmpInvalidParameters);
      smp.peer_irk = le(array_at<16>(pdu, 1));
      smp.got_irk = true;
      return;
    case kSmpIdentityAddressInformation: {
      // 8 bytes: the address type at index 1 and the address in bytes 2–7. It must follow the
      // device's IRK.
      if (pdu.size() != 8 || !smp.got_irk) return fail(kSmpInvalidParameters);
      // The device's keys are in: ours follow, and the bond is made.
      const Key irk = le(phone_irk_);
      std::vector<uint8_t> out{kSmpIdentityInformation};
      out.insert(out.end(), irk.begin(), irk.end());
      send(out);
      out = {kSmpIdentityAddressInformation, 0};
      const Address phone = world_phone_air();
      out.insert(out.end(), phone.begin(), phone.end());
      send(out);
      bond_ = Bond{smp.keys.ltk, smp.peer_irk, pdu[1], array_at<6>(pdu, 2)};
      save_phone_bond();
      phone_smp_.reset();
      return;
    }
    default:
      return fail(kSmpInvalidParameters);
  }
}

bool Radio::phone_send_raw(uint16_t cid, const std::vector<uint8_t>& pdu) {
  // cid 0 stands for a link-layer control PDU, and an empty one is skipped. Returns false only
  // when not connected.
  if (!connected_) return false;
  if (cid == 0) {
    if (!pdu.empty()) link_->send_control(Side::Central, pdu);
  } else {
    link_->send_l2cap(Side::Central, cid, pdu);
  }
  return true;
}

// --- Control ---------------------------------------------------------------------------------------

json Radio::phone_scan() const {
  // At most one device, this one, and only while it advertises.
  json devices = json::array();
  if (!advertising_) return devices;
  json device{{"address", address_text(adv_address_)}, {"address_type", adv_address_random_ ? "random" : "public"}};
  json uuids = json::array();
  // AD structures are a length byte followed by a type and data. Parsing stops at a zero length or
  // one running past the data. Example: {0x02, 0x01, 0x06} sets flags to 6.
  for (size_t at = 0; at + 1 < adv_data_.size();) {
    const size_t length = adv_data_[at];
    if (length == 0 || at + 1 + length > adv_data_.size()) break;
    const uint8_t type = adv_data_[at + 1];
    const std::vector<uint8_t> data(adv_data_.begin() + static_cast<long>(at + 2),
                                    adv_data_.begin() + static_cast<long>(at + 1 + length));
    if (type == 0x01 && !data.empty()) device["flags"] = data[0];
    // Shortened (0x08) and complete (0x09) names both set name; a later structure overwrites an
    // earlier one.
    if ((type == 0x08 || type == 0x09)) device["name"] = std::string(data.begin(), data.end());
    if (type == 0x19 && data.size() == 2) device["appearance"] = data[0] | (data[1] << 8);
    if (type == 0xFF && data.size() >= 2) device["manufacturer"] = data[0] | (data[1] << 8);
    // Incomplete and complete UUID lists, 16-bit (0x02/0x03) and 128-bit (0x06/0x07), all go into
    // one list.
    if (type == 0x02 || type == 0x03) {
      for (size_t i = 0; i + 2 <= data.size(); i += 2) uuids.push_back(uuid_text({data[i], data[i + 1]}));
    }
    if (type == 0x06 || type == 0x07) {
      for (size_t i = 0; i + 16 <= data.size(); i += 16) {
        uuids.push_back(uuid_text(std::vector<uint8_t>(data.begin() + static_cast<long>(i),
                                                       data.begin() + static_cast<long>(i + 16))));
      }
    }
    at += 1 + length;
  }
  device["uuids"] = uuids;
  // connectable is reported only for adv_type 0 or 0x80.
  device["connectable"] = adv_params_.adv_type == 0x80 || adv_params_.adv_type == 0;
  std::string why;
  device["may_connect"] = phone_may_connect(why);
  // Reported only with a bond: true if the advertised address resolves with the bond's IRK or
  // equals the bond's identity address.
  if (bond_) device["resolved"] = resolves(bond_->device_irk, adv_address_) || adv_address_ == bond_->device_identity;
  devices.push_back(device);
  return devices;
}

json Radio::phone_state() const {
  // "bonded" needs a stored bond on a live, encrypted link. "busy" means an ATT request or queued
  // steps. mtu reads 0 while disconnected.
  json state{{"ok", true},
             {"connected", connected_},
             {"connecting", phone_connecting_},
             {"bonded", bond_.has_value() && connected_ && phone_encrypted_},
             {"has_bond", bond_.has_value()},
             {"encrypted", phone_encrypted_},
             {"pairing", phone_smp_ != nullptr},
             {"busy", phone_waiting_ != nullptr || !phone_steps_.empty()},
             {"discovered", phone_discovered_},
             {"mtu", connected_ ? mtu_ : 0}};
  if (connected_) {
    state["address"] = address_text(device_address_);
    state["address_type"] = device_address_random_ ? "random" : "public";
    state["resolved"] = bond_ && resolves(bond_->device_irk, device_address_);
    state["phy"] = link_->phy() == 2 ? "2M" : "1M";
    state["data_length"] = link_->max_octets();
    state["connection_interval_us"] = link_->interval_us();
  }
  if (!phone_error_.empty()) state["error"] = phone_error_;
  return state;
}

json Radio::phone_command(const json& command) {
  auto failure = [](const std::string& what) { return json{{"ok", false}, {"error", what}}; };
  // Asynchronous actions answer at once with pending: true, and their outcome shows up later
  // through "state" and its error field.
  const std::string action = command.value("action", "");
  if (action == "state") return phone_state();
  if (action == "scan") return json{{"ok", true}, {"devices", phone_scan()}};
  if (action == "connect") {
    // Connect only sets phone_connecting_; the connection happens at the next advertising_event
    // that passes phone_may_connect.
    if (connected_) return failure("already connected");
    phone_connecting_ = true;
    phone_error_.clear();
    const uint64_t deadline = port_.clock.now() + kConnectTimeoutNs;
    phone_connect_deadline_ = deadline;
    // A later connect replaces phone_connect_deadline_, so the timer of an earlier connect finds a
    // different deadline and does nothing.
    port_.clock.at(deadline, [this, deadline] {
      if (!phone_connecting_ || phone_connect_deadline_ != deadline) return;
      phone_connecting_ = false;
      std::string why;
      phone_may_connect(why);
      phone_error_ = "connect timed out: " + (why.empty() ? std::string("no answer") : why);
    });
    return json{{"ok", true}, {"pending", true}};
  }
  if (action == "forget") {
    forget_phone_bond();
    return json{{"ok", true}};
  }
  // Without a link only state, scan, connect, forget, disconnect and received are answered;
  // anything else fails.
  if (!connected_) {
    if (action == "disconnect") {
      phone_connecting_ = false;
      return json{{"ok", true}};
    }
    if (action == "received") {
      // What arrived before stays readable after the link is gone.
    } else {
      return failure("not connected");
    }
  }
  // A new procedure: an earlier failure is history.
  if (action != "received" && action != "value" && action != "services") phone_error_.clear();
  if (action == "disconnect") {
    link_->send_control(Side::Central, {kLlTerminateInd, kReasonRemoteUser});
    return json{{"ok", true}, {"pending", true}};
  }
  if (action == "pair") {
    // Repeated while pairing: still pending. Bonded and encrypted: done. With a bond: encrypt with
    // it. Otherwise: pair from scratch.
    if (phone_smp_) return json{{"ok", true}, {"pending", true}};
    if (phone_encrypted_ && bond_) return json{{"ok", true}};
    if (bond_) phone_start_encryption(bond_->ltk);
    else phone_start_pairing();
    return json{{"ok", true}, {"pending", true}};
  }
  if (action == "discover") {
    phone_discover();
    phone_next();
    return json{{"ok", true}, {"pending", true}};
  }
  if (action == "services") {
    // Characteristics are grouped under the service whose handle range holds their declaration.
    json services = json::array();
    for (const auto& s : phone_services_) {
      json chars = json::array();
      for (const auto& c : phone_characteristics_) {
        if (c.declaration < s.start || c.declaration > s.end) continue;
        json entry{{"uuid", uuid_text(c.uuid)}, {"handle", c.value_handle}, {"properties", c.properties}};
        if (c.cccd != 0) entry["cccd"] = c.cccd;
        chars.push_back(entry);
      }
      services.push_back(json{{"uuid", uuid_text(s.uuid)}, {"start", s.start}, {"end", s.end}, {"characteristics", chars}});
    }
    return json{{"ok", true}, {"discovered", phone_discovered_}, {"services", services}};
  }

  // The rest name a characteristic.
  const auto uuid = parse_uuid(command.value("uuid", ""));
  if (!uuid) return failure("uuid: 4 or 32 hex digits, dashes allowed (2A19, 6E400003-B5A3-F393-E0A9-E50E24DCCA9E)");
  if (action == "received" || action == "value") {
    const Characteristic* c = phone_find(*uuid);
    if (c == nullptr) return failure("no characteristic " + uuid_text(*uuid) + " discovered");
    // "received" holds every notification and indication byte for the handle; "value" holds the
    // last read. Both give empty hex when nothing is stored.
    const auto& store = action == "received" ? phone_received_ : phone_read_;
    const auto it = store.find(c->value_handle);
    return json{{"ok", true}, {"hex", it == store.end() ? "" : hex(it->second)}};
  }
  std::vector<uint8_t> value;
  if (action == "write") {
    const auto parsed = parse_hex(command.value("hex", ""));
    if (!parsed) return failure("hex: the bytes to write as hex digits");
    value = *parsed;
  }
  if (action != "write" && action != "read" && action != "subscribe" && action != "unsubscribe") {
    return failure("action: one of scan connect pair disconnect discover services read value write subscribe "
                   "unsubscribe received state forget");
  }
  // Discovery runs automatically only when nothing has been discovered and no request is
  // outstanding, and it is queued ahead of the step below.
  if (!phone_discovered_ && phone_characteristics_.empty() && !phone_waiting_) phone_discover();
  const std::vector<uint8_t> id = *uuid;
  const std::string mode = command.value("mode", "");
  // The characteristic is looked up when the step runs, so it can follow an automatic discovery
  // queued just before it.
  phone_steps_.push_back([this, id, action, value, mode] {
    const Characteristic* c = phone_find(id);
    if (c == nullptr) {
      phone_error_ = "no characteristic " + uuid_text(id);
      return;
    }
    const uint16_t handle = c->value_handle;
    if (action == "read") {
      phone_read_[handle].clear();
      std::vector<uint8_t> pdu{kAttReadRequest};
      put16(pdu, handle);
      phone_request(pdu, [this, handle](const std::vector<uint8_t>& rsp) { phone_read_more(handle, rsp); });
      return;
    }
    if (action == "subscribe" || action == "unsubscribe") {
      if (c->cccd == 0) {
        phone_error_ = "characteristic " + uuid_text(id) + " has no client configuration";
        return;
      }
      uint16_t bits = 0;
      // Unsubscribe writes 0. For subscribe, mode picks notify (1) or indicate (2); without a
      // mode, property bit 0x20 selects indication, otherwise notification.
      if (action == "subscribe") bits = mode == "notify" ? 1 : mode == "indicate" ? 2 : (c->properties & 0x20) ? 2 : 1;
      std::vector<uint8_t> pdu{kAttWriteRequest};
      put16(pdu, c->cccd);
      put16(pdu, bits);
      phone_request(pdu, [this](const std::vector<uint8_t>& rsp) {
        if (rsp[0] != kAttWriteResponse) phone_error_ = "subscribe refused";
      });
      return;
    }
    phone_write(handle, value, 0);
  });
  phone_next();
  return json{{"ok", true}, {"pending", true}};
}

void Radio::phone_read_more(uint16_t handle, const std::vector<uint8_t>& rsp) {
  // An Invalid Offset error quietly ends a read that had exactly filled its last response; other
  // errors set phone_error_.
  if (rsp[0] != kAttReadResponse && rsp[0] != kAttReadBlobResponse) {
    if (rsp[0] == kAttErrorResponse && rsp.size() == 5 && rsp[4] == kAttInvalidOffset) return;
    phone_error_ = "read refused";
    return;
  }
  auto& value = phone_read_[handle];
  value.insert(value.end(), rsp.begin() + 1, rsp.end());
  // A full response may have more behind it.
  if (rsp.size() - 1 < static_cast<size_t>(mtu_ - 1)) return;
  std::vector<uint8_t> pdu{kAttReadBlobRequest};
  put16(pdu, handle);
  put16(pdu, static_cast<uint16_t>(value.size()));
  // The blob request is pushed to the front, so it runs right after this response, before other
  // queued steps.
  phone_steps_.push_front([this, handle, pdu] {
    phone_request(pdu, [this, handle](const std::vector<uint8_t>& r) { phone_read_more(handle, r); });
  });
}

void Radio::phone_write(uint16_t handle, const std::vector<uint8_t>& value, size_t offset) {
  // One write request per MTU - 3 bytes, each waiting for its response.
  const size_t n = std::min<size_t>(value.size() - offset, mtu_ - 3u);
  std::vector<uint8_t> pdu{kAttWriteRequest};
  put16(pdu, handle);
  pdu.insert(pdu.end(), value.begin() + static_cast<long>(offset), value.begin() + static_cast<long>(offset + n));
  phone_request(pdu, [this, handle, value, offset, n](const std::vector<uint8_t>& rsp) {
    if (rsp[0] != kAttWriteResponse) {
      phone_error_ = "write refused";
      return;
    }
    if (offset + n < value.size()) {
      phone_steps_.push_front([this, handle, value, offset, n] { phone_write(handle, value, offset + n); });
    }
  });
}

}  // namespace sim::nwp::ble

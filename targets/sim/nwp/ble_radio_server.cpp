// The network processor's ATT server, its SMP responder and its link-layer procedures.
#include <algorithm>
#include <cstring>

#include "ble_att.h"
#include "ble_radio.h"
#include "ble_smp.h"

namespace sim::nwp::ble {

namespace {

// Builds the five-byte ATT Error Response: opcode, the failing request's opcode, the handle low
// byte first, then the error code.
std::vector<uint8_t> att_error(uint8_t request, uint16_t handle, uint8_t code) {
  return {kAttErrorResponse, request, static_cast<uint8_t>(handle), static_cast<uint8_t>(handle >> 8), code};
}
// True only for a two-byte type equal to value in little-endian order, so a 16-byte UUID never
// matches even when it encodes the same 16-bit value.
bool is16(const std::vector<uint8_t>& type, uint16_t value) {
  return type.size() == 2 && type[0] == static_cast<uint8_t>(value) && type[1] == static_cast<uint8_t>(value >> 8);
}

}  // namespace

void Radio::nwp_att(const std::vector<uint8_t>& pdu) {
  if (pdu.empty()) return;
  const uint8_t op = pdu[0];
  // Every response below is capped at the MTU in force when the request arrived; the MTU exchange
  // changes mtu_ only after it has replied.
  const size_t payload_max = mtu_;
  auto reply = [this](std::vector<uint8_t> out) { nwp_att_send(out); };
  switch (op) {
    case kAttExchangeMtuRequest: {
      if (pdu.size() != 3) return reply(att_error(op, 0, kAttInvalidPdu));
      const uint16_t client = get16(pdu, 1);
      std::vector<uint8_t> out{kAttExchangeMtuResponse};
      put16(out, kServerMtu);
      reply(out);
      // The agreed MTU is the smaller of the client's and ours, never below 23: a client offering
      // 517 against a larger server MTU gets 517, and a client offering 10 gets 23.
      mtu_ = std::max<uint16_t>(23, std::min<uint16_t>(client, kServerMtu));
      uint8_t record[8] = {};
      std::memcpy(record, world_phone_air().data(), 6);
      std::memcpy(record + 6, &mtu_, 2);
      post(SIM_NWP_BLE_EVT_MTU, 0, record, sizeof record);
      return;
    }
    case kAttReadByGroupTypeRequest:
    case kAttReadByTypeRequest:
    case kAttFindInformationRequest: {
      // Find Information has no type field, so it must be exactly 5 bytes; the two by-type
      // requests carry a 2-byte or 16-byte type, giving 7 or 21 bytes.
      const bool find = op == kAttFindInformationRequest;
      if ((find && pdu.size() != 5) || (!find && pdu.size() != 7 && pdu.size() != 21)) {
        return reply(att_error(op, 0, kAttInvalidPdu));
      }
      const uint16_t start = get16(pdu, 1);
      const uint16_t end = get16(pdu, 3);
      // A start handle of 0 or a range that runs backwards is refused with the start handle echoed
      // back.
      if (start == 0 || start > end) return reply(att_error(op, start, kAttInvalidHandle));
      const std::vector<uint8_t> type(pdu.begin() + (find ? 5 : 5), pdu.end());
      if (op == kAttReadByGroupTypeRequest && !is16(type, kPrimaryService)) {
        return reply(att_error(op, start, kAttUnsupportedGroupType));
      }
      // The response opcode is the request opcode plus one; the second byte is a placeholder for
      // the entry length or format, filled in once the entries are known.
      std::vector<uint8_t> out{static_cast<uint8_t>(op + 1), 0};
      size_t entry = 0;
      // Attributes are assumed to be stored in handle order, since group ends and the
      // stop-at-first-misfit rule depend on walking them in sequence.
      for (size_t i = 0; i < database_.size(); ++i) {
        const Attribute& a = database_[i];
        if (a.handle < start || a.handle > end) continue;
        std::vector<uint8_t> item;
        put16(item, a.handle);
        if (find) {
          item.insert(item.end(), a.type.begin(), a.type.end());
        } else {
          if (a.type != type) continue;
          if (op == kAttReadByGroupTypeRequest) {
            // A service runs up to the handle just before the next primary service declaration;
            // the last service in the database extends to 0xFFFF.
            uint16_t group_end = 0xFFFF;
            for (size_t j = i + 1; j < database_.size(); ++j) {
              if (is16(database_[j].type, kPrimaryService)) {
                group_end = static_cast<uint16_t>(database_[j].handle - 1);
                break;
              }
            }
            put16(item, group_end);
          }
          // Values are cut so a handle plus value fits the MTU and the one-byte length field: with
          // an MTU of 23 at most 19 value bytes are copied.
          const size_t room = std::min<size_t>(payload_max - 4, 253);
          item.insert(item.end(), a.value.begin(), a.value.begin() + static_cast<long>(std::min(a.value.size(), room)));
        }
        // Every entry of a response has the same length; stop at the first that differs.
        if (entry != 0 && item.size() != entry) break;
        // Stops adding entries once the next one would push the response past the MTU, so a
        // partial list is returned and the client asks again from a later handle.
        if (out.size() + item.size() > payload_max) break;
        entry = item.size();
        out.insert(out.end(), item.begin(), item.end());
      }
      // An entry length of zero means no attribute in the range matched, which ATT reports as
      // Attribute Not Found.
      if (entry == 0) return reply(att_error(op, start, kAttAttributeNotFound));
      // For Find Information the byte is a format, not a length: 4-byte entries (handle plus
      // 16-bit UUID) give 1, anything else (handle plus 128-bit UUID) gives 2.
      out[1] = static_cast<uint8_t>(find ? (entry == 4 ? 1 : 2) : entry);
      return reply(out);
    }
    case kAttReadRequest:
    case kAttReadBlobRequest: {
      const bool blob = op == kAttReadBlobRequest;
      if (pdu.size() != (blob ? 5u : 3u)) return reply(att_error(op, 0, kAttInvalidPdu));
      const uint16_t handle = get16(pdu, 1);
      const uint16_t offset = blob ? get16(pdu, 3) : 0;
      const Attribute* a = attribute(handle);
      if (a == nullptr) return reply(att_error(op, handle, kAttInvalidHandle));
      const bool declaration = is16(a->type, kPrimaryService) || is16(a->type, kCharacteristic);
      // Service and characteristic declarations and client configuration descriptors are always
      // readable; any other attribute needs the 0x02 read property bit.
      if (!declaration && !is16(a->type, kClientConfiguration) && (a->properties & 0x02) == 0) {
        return reply(att_error(op, handle, kAttReadNotPermitted));
      }
      // An offset equal to the value length is allowed and yields an empty response; only an
      // offset beyond the end is refused.
      if (offset > a->value.size()) return reply(att_error(op, handle, kAttInvalidOffset));
      std::vector<uint8_t> out{static_cast<uint8_t>(op + 1)};
      // One byte of the MTU goes to the opcode, so with an MTU of 23, a 40-byte value and offset
      // 0, 22 bytes are sent and the client continues with Read Blob at offset 22.
      const size_t n = std::min<size_t>(a->value.size() - offset, payload_max - 1);
      out.insert(out.end(), a->value.begin() + offset, a->value.begin() + offset + static_cast<long>(n));
      return reply(out);
    }
    case kAttWriteRequest:
    case kAttWriteCommand: {
      const bool command = op == kAttWriteCommand;
      // Write Command never gets a response, so malformed or refused commands are dropped
      // silently.
      if (pdu.size() < 3) {
        if (!command) reply(att_error(op, 0, kAttInvalidPdu));
        return;
      }
      const uint16_t handle = get16(pdu, 1);
      std::vector<uint8_t> value(pdu.begin() + 3, pdu.end());
      Attribute* a = attribute(handle);
      const bool cccd = a != nullptr && is16(a->type, kClientConfiguration);
      uint8_t error = 0;
      if (a == nullptr) error = kAttInvalidHandle;
      else if (!cccd && (a->properties & (command ? 0x04 : 0x08)) == 0 && (a->properties & 0x0C) == 0) error = kAttWriteNotPermitted;
      else if (value.size() > SIM_NWP_BLE_MAX_VALUE || (cccd && value.size() != 2)) error = kAttInvalidAttributeValueLength;
      if (error != 0) {
        if (!command) reply(att_error(op, handle, error));
        return;
      }
      // The value is stored before the firmware sees it, so a later read returns the new bytes
      // whether or not the firmware is involved.
      a->value = value;
      ++counters_["ble_writes"];
      // With bit 0x10 of config clear the server answers the write itself; with it set the write
      // is passed to the firmware.
      if ((a->config & 0x10) == 0) {
        if (!command) reply({kAttWriteResponse});
        return;
      }
      // The firmware answers this one (rsi_ble_gatt_write_response).
      if (!command) pending_write_ = handle;
      SimNwpBleWrite record{};
      std::memcpy(record.address, world_phone_air().data(), 6);
      record.handle = handle;
      // Packet type 1 marks a write command and 2 a write request.
      record.packet_type = command ? 1 : 2;
      record.length = static_cast<uint16_t>(value.size());
      if (!value.empty()) std::memcpy(record.value, value.data(), value.size());
      // Only the written bytes travel; the driver fills the rest of its record with zeros.
      post(SIM_NWP_BLE_EVT_WRITE, 0, &record, offsetof(SimNwpBleWrite, value) + value.size());
      return;
    }
    case kAttHandleValueConfirmation: {
      // A confirmation with no indication outstanding is ignored; otherwise the handle is reported
      // once and cleared so a repeat confirmation is dropped.
      if (pending_indication_ == 0) return;
      uint8_t record[8] = {};
      std::memcpy(record, world_phone_air().data(), 6);
      std::memcpy(record + 6, &pending_indication_, 2);
      pending_indication_ = 0;
      post(SIM_NWP_BLE_EVT_INDICATION_CONFIRM, 0, record, sizeof record);
      return;
    }
    default:
      // Commands (bit 6) are ignored; requests we do not serve are refused.
      if ((op & 0x40) == 0) reply(att_error(op, 0, kAttRequestNotSupported));
      return;
  }
}

void Radio::nwp_smp(const std::vector<uint8_t>& pdu) {
  if (pdu.empty()) return;
  // Every failure both tells the phone and tears down local pairing state and notifies the
  // firmware.
  auto fail = [this](uint8_t reason) {
    nwp_smp_send({kSmpPairingFailed, reason});
    nwp_smp_failed(reason);
  };
  const uint8_t code = pdu[0];
  if (code == kSmpPairingRequest) {
    if (pdu.size() != 7) return fail(kSmpInvalidParameters);
    // Bit 0x08 of AuthReq is the Secure Connections flag; legacy pairing is refused outright.
    if ((pdu[3] & 0x08) == 0) return fail(kSmpPairingNotSupported);  // Secure Connections only
    // A new Pairing Request discards any pairing already in progress.
    nwp_smp_ = std::make_unique<Smp>();
    std::copy(pdu.begin(), pdu.end(), nwp_smp_->request.begin());
    // While this flag is set, or the first byte of the response is still zero, the phone's public
    // key is refused.
    nwp_smp_->waiting_for_response = true;
    // The phone is the initiator and this device the responder; f5 and f6 below take the addresses
    // in that role order.
    nwp_smp_->initiator = address7(false, world_phone_air());
    nwp_smp_->responder = address7(device_address_random_, device_address_);
    SimNwpBleSmpParameters record{};
    std::memcpy(record.address, world_phone_air().data(), 6);
    record.io_capability = pdu[1];
    record.oob = pdu[2];
    record.auth_req = pdu[3];
    record.max_key_size = pdu[4];
    record.initiator_keys = pdu[5];
    record.responder_keys = pdu[6];
    post(SIM_NWP_BLE_EVT_SMP_RESPONSE, 0, &record, sizeof record);
    return;
  }
  if (code == kSmpPairingFailed) {
    if (nwp_smp_) nwp_smp_failed(pdu.size() > 1 ? pdu[1] : static_cast<uint8_t>(kSmpUnspecified));
    return;
  }
  // Any other SMP PDU arriving with no pairing in progress fails the pairing.
  if (!nwp_smp_) return fail(kSmpUnspecified);
  Smp& smp = *nwp_smp_;
  switch (code) {
    case kSmpPublicKey: {
      if (pdu.size() != 65 || smp.waiting_for_response || smp.response[0] == 0) return fail(kSmpInvalidParameters);
      smp.peer_x = le(array_at<32>(pdu, 1));
      smp.peer_y = le(array_at<32>(pdu, 33));
      std::vector<uint8_t> seed(32);
      // A fresh key pair is made for each pairing from 32 random bytes of the simulated clock.
      for (auto& b : seed) b = static_cast<uint8_t>(port_.clock.random());
      smp.own = p256_key_pair(seed);
      // If the shared secret cannot be computed from the phone's point, pairing fails with DHKey
      // Check Failed before anything is sent.
      if (!p256_dh(smp.own.secret, smp.peer_x, smp.peer_y, smp.dh_key)) return fail(kSmpDhKeyCheckFailed);
      std::vector<uint8_t> out{kSmpPublicKey};
      const auto x = le(smp.own.x), y = le(smp.own.y);
      out.insert(out.end(), x.begin(), x.end());
      out.insert(out.end(), y.begin(), y.end());
      nwp_smp_send(out);
      for (auto& b : smp.own_nonce) b = static_cast<uint8_t>(port_.clock.random());
      // As responder we send our confirm value right after our public key, computed over our X,
      // the phone's X and our nonce with z of 0.
      const Key confirm = f4(smp.own.x, smp.peer_x, smp.own_nonce, 0);
      const Key wire = le(confirm);
      out = {kSmpPairingConfirm};
      out.insert(out.end(), wire.begin(), wire.end());
      nwp_smp_send(out);
      smp.have_public_key = true;
      return;
    }
    case kSmpPairingRandom: {
      if (pdu.size() != 17 || !smp.have_public_key) return fail(kSmpInvalidParameters);
      smp.peer_nonce = le(array_at<16>(pdu, 1));
      const Key wire = le(smp.own_nonce);
      std::vector<uint8_t> out{kSmpPairingRandom};
      out.insert(out.end(), wire.begin(), wire.end());
      nwp_smp_send(out);
      // Once both nonces are known, f5 derives the MAC key and LTK from the DH key, with the
      // initiator's nonce and address first.
      smp.keys = f5(smp.dh_key, smp.peer_nonce, smp.own_nonce, smp.initiator, smp.responder);
      smp.keys_derived = true;
      return;
    }
    case kSmpDhKeyCheck: {
      if (pdu.size() != 17 || !smp.keys_derived) return fail(kSmpInvalidParameters);
      // The phone's check value must match f6 over its nonce, ours, its IO capability and the
      // addresses in initiator order; a mismatch fails the pairing.
      const Key expected = f6(smp.keys.mac_key, smp.peer_nonce, smp.own_nonce, Key{}, io_cap(smp.request),
                              smp.initiator, smp.responder);
      if (le(array_at<16>(pdu, 1)) != expected) return fail(kSmpDhKeyCheckFailed);
      // Our own check value swaps nonces, IO capability and addresses to responder order.
      const Key check = le(f6(smp.keys.mac_key, smp.own_nonce, smp.peer_nonce, Key{}, io_cap(smp.response),
                              smp.responder, smp.initiator));
      std::vector<uint8_t> out{kSmpDhKeyCheck};
      out.insert(out.end(), check.begin(), check.end());
      nwp_smp_send(out);
      // The LTK is kept for the coming encryption request; the Smp state stays alive for key
      // distribution.
      pairing_ltk_ = smp.keys.ltk;
      ++counters_["ble_pairings"];
      return;
    }
    case kSmpIdentityInformation:
      // Identity keys are only accepted once the link is encrypted.
      if (pdu.size() != 17 || !nwp_encrypted_) return fail(kSmpInvalidParameters);
      smp.peer_irk = le(array_at<16>(pdu, 1));
      smp.got_irk = true;
      return;
    case kSmpIdentityAddressInformation:
      if (pdu.size() != 8 || !nwp_encrypted_) return fail(kSmpInvalidParameters);
      smp.peer_identity_type = pdu[1];
      smp.peer_identity = array_at<6>(pdu, 2);
      // The phone's identity address is the last key it sends, so the collected keys are reported
      // now.
      nwp_security_keys();
      return;
    default:
      return fail(kSmpInvalidParameters);
  }
}

void Radio::nwp_smp_failed(uint8_t reason) {
  nwp_smp_.reset();
  uint8_t record[8] = {};
  std::memcpy(record, world_phone_air().data(), 6);
  post(SIM_NWP_BLE_EVT_SMP_FAILED, reason, record, sizeof record);
}

void Radio::nwp_security_keys() {
  // Needs both a pairing in progress and a derived LTK; resetting the Smp state at the end makes
  // this report happen at most once per pairing.
  if (!nwp_smp_ || !pairing_ltk_) return;
  const Smp& smp = *nwp_smp_;
  SimNwpBleSecurityKeys record{};
  std::memcpy(record.address, world_phone_air().data(), 6);
  std::memcpy(record.local_irk, local_irk_.data(), 16);
  std::memcpy(record.remote_irk, smp.peer_irk.data(), 16);
  std::memcpy(record.remote_ltk, pairing_ltk_->data(), 16);
  record.identity_address_type = smp.peer_identity_type;
  std::memcpy(record.identity_address, smp.peer_identity.data(), 6);
  post(SIM_NWP_BLE_EVT_SECURITY_KEYS, 0, &record, sizeof record);
  nwp_smp_.reset();
}

void Radio::nwp_encryption_started(const Key& ltk, bool secure_connections) {
  nwp_encrypted_ = true;
  SimNwpBleEncryption record{};
  std::memcpy(record.address, world_phone_air().data(), 6);
  record.enabled = 1;
  record.sc_enable = secure_connections ? 1 : 0;
  std::memcpy(record.ltk, ltk.data(), 16);
  post(SIM_NWP_BLE_EVT_ENCRYPTION_ENABLED, 0, &record, sizeof record);
  // A new pairing: our keys first, then the phone's.
  if (nwp_smp_ && pairing_ltk_ && (nwp_smp_->response[6] & 0x02) != 0) {
    const Key irk = le(local_irk_);
    std::vector<uint8_t> out{kSmpIdentityInformation};
    out.insert(out.end(), irk.begin(), irk.end());
    nwp_smp_send(out);
    out = {kSmpIdentityAddressInformation, 0};
    const Address identity = world_device_air();
    out.insert(out.end(), identity.begin(), identity.end());
    nwp_smp_send(out);
  }
  // Byte 5 lists the initiator's keys; if the phone will not send an identity key, nothing more is
  // awaited and the keys are reported straight away.
  if (nwp_smp_ && pairing_ltk_ && (nwp_smp_->response[5] & 0x02) == 0) nwp_security_keys();
}

void Radio::nwp_control(const std::vector<uint8_t>& pdu) {
  switch (pdu[0]) {
    case kLlTerminateInd:
      return disconnected(pdu.size() > 1 ? pdu[1] : static_cast<uint8_t>(kReasonRemoteUser));
    case kLlFeatureReq: {
      // Ours: encryption, data length extension, privacy, 2M PHY.
      link_->send_control(Side::Peripheral, {kLlFeatureRsp, 0x61, 0x01, 0, 0, 0, 0, 0, 0});
      uint8_t record[14] = {};
      std::memcpy(record, world_phone_air().data(), 6);
      // Copies up to eight feature bytes from the request; a shorter request leaves the rest as
      // zeros.
      std::copy(pdu.begin() + 1, pdu.begin() + static_cast<long>(std::min<size_t>(pdu.size(), 9)), record + 6);
      post(SIM_NWP_BLE_EVT_REMOTE_FEATURES, 0, record, sizeof record);
      return;
    }
    case kLlLengthReq:
    case kLlLengthRsp: {
      if (pdu.size() != 9) return;
      const uint16_t peer_rx = get16(pdu, 1);
      const uint16_t peer_tx = get16(pdu, 5);
      if (pdu[0] == kLlLengthReq) {
        std::vector<uint8_t> out{kLlLengthRsp};
        // We offer 251 octets and 2120 microseconds in each direction, the time being (251 + 14) *
        // 8.
        for (uint16_t v : {uint16_t{251}, uint16_t{2120}, uint16_t{251}, uint16_t{2120}}) put16(out, v);
        link_->send_control(Side::Peripheral, out);
      }
      // The usable length is the smaller of the phone's receive and transmit octets, capped at
      // 251; the link itself is never set below 27.
      const uint16_t octets = std::min<uint16_t>(std::min(peer_rx, peer_tx), 251);
      link_->set_max_octets(std::max<uint16_t>(octets, 27));
      // Time is the packet length in microseconds on the 1M PHY: 27 octets give (27 + 14) * 8 =
      // 328.
      const uint16_t time = static_cast<uint16_t>((octets + 14) * 8);
      uint8_t record[14] = {};
      std::memcpy(record, world_phone_air().data(), 6);
      // The record holds four little fields alternating octets and time, with the same pair used
      // for both directions.
      for (int i = 0; i < 4; ++i) std::memcpy(record + 6 + 2 * i, i % 2 == 0 ? &octets : &time, 2);
      post(SIM_NWP_BLE_EVT_DATA_LENGTH, 0, record, sizeof record);
      return;
    }
    case kLlPhyUpdateInd: {
      if (pdu.size() < 3) return;
      // A PHY field of 0 leaves the PHY unchanged; 2 selects PHY 2 and any other nonzero value
      // selects PHY 1.
      if (pdu[1] != 0) link_->set_phy(pdu[1] == 2 ? 2 : 1);
      uint8_t record[8] = {};
      std::memcpy(record, world_phone_air().data(), 6);
      record[6] = record[7] = link_->phy();
      post(SIM_NWP_BLE_EVT_PHY_UPDATE, 0, record, sizeof record);
      return;
    }
    case kLlEncReq:
      if (pairing_ltk_) {
        // The pairing on this connection made the key: no need to ask the firmware.
        nwp_ltk_ = *pairing_ltk_;
        nwp_sc_ = true;
        std::vector<uint8_t> rsp{kLlEncRsp};
        // The twelve random bytes fill the responder's session key diversifier and IV fields of
        // LL_ENC_RSP.
        for (int i = 0; i < 12; ++i) rsp.push_back(static_cast<uint8_t>(port_.clock.random()));
        link_->send_control(Side::Peripheral, rsp);
        // Encryption starts at once with the pairing key; the firmware is only told when the phone
        // answers with LL_START_ENC_RSP.
        link_->send_control(Side::Peripheral, {kLlStartEncReq});
        return;
      }
      {
        ltk_requested_ = true;
        SimNwpBleLtkRequest record{};
        std::memcpy(record.address, world_phone_air().data(), 6);
        // Rand and EDIV are only copied from a request long enough to hold them; otherwise they
        // stay zero.
        if (pdu.size() >= 11) {
          std::memcpy(record.rand, &pdu[1], 8);
          record.ediv = get16(pdu, 9);
        }
        post(SIM_NWP_BLE_EVT_LTK_REQUEST, 0, &record, sizeof record);
      }
      return;
    case kLlStartEncRsp:
      // Our LL_START_ENC_RSP completes the start procedure, and the firmware is then told with the
      // LTK and Secure Connections flag last stored for this link.
      link_->send_control(Side::Peripheral, {kLlStartEncRsp});
      nwp_encryption_started(nwp_ltk_, nwp_sc_);
      return;
    default:
      return;
  }
}

}  // namespace sim::nwp::ble

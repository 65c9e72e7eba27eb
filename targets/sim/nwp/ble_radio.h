// The network processor's Bluetooth LE side and the phone beside it: the NWP's GATT server
// database, advertising, its one connection, ATT server, SMP responder (LE Secure Connections,
// Just Works) and address privacy; the phone's scanner, GATT client and SMP initiator with its
// bond. Both talk over the simulated air (ble_link.h), which a capture file may record.
//
// Host code on the CPU's thread, owned by the network processor's model.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ble_crypto.h"
#include "ble_link.h"
#include "ble_pcap.h"
#include "sim/nwp_io.h"
#include "sim/nwp_world.h"

namespace sim::nwp::ble {

using Address = std::array<uint8_t, 6>;  // as on the air: least significant byte first

// Bytes as lower-case hexadecimal digits, and back (nullopt for an odd count or a non-digit).
std::string hex(const std::vector<uint8_t>& bytes);
std::optional<std::vector<uint8_t>> parse_hex(const std::string& text);

class Radio {
 public:
  struct Port {
    Clock clock;
    std::function<void(uint32_t sequence, uint16_t command, uint32_t status, std::vector<uint8_t> data)> respond;
    std::function<void(uint16_t id, uint32_t status, std::vector<uint8_t> record)> event;
  };
  Radio(Port port, const World& world);
  ~Radio();

  static bool handles(uint16_t command) { return command >= 20 && command <= 44; }
  void request(uint32_t sequence, uint16_t command, const std::vector<uint8_t>& data);
  // The network processor stops (deinit): no advertising, no connection, an empty database.
  void reset();

  bool open_pcap(const std::string& path, std::string& error) { return pcap_.open(path, error); }
  // Keeps the phone's identity key and bond in `dir` (ble-phone-bond.json): loads what is there,
  // and writes every change from now on. False (with `error`) when the file is not the phone's.
  bool keep_phone_bond_in(const std::string& dir, std::string& error);
  uint64_t pcap_packets() const { return pcap_.packets(); }
  // The phone's commands on the control socket (README.md, "The simulated phone").
  nlohmann::json phone_command(const nlohmann::json& command);
  std::map<std::string, uint64_t>& counters() { return counters_; }
  // Puts a PDU of the phone's making on the air (an L2CAP frame on `cid`, or with cid 0 a
  // link-layer control PDU), as a misbehaving phone would: for fuzzing. False when not connected.
  bool phone_send_raw(uint16_t cid, const std::vector<uint8_t>& pdu);

 private:
  // --- The network processor's side -------------------------------------------------------------
  struct Attribute {
    uint16_t handle;
    std::vector<uint8_t> type;  // UUID, 2 or 16 bytes as on the air
    uint8_t properties;
    uint8_t config;
    std::vector<uint8_t> value;
  };
  struct ResolvingEntry {
    uint8_t type;
    Address identity;
    Key peer_irk;
    Key local_irk;
  };
  struct Smp;  // a pairing in progress (either side)

  void command(uint32_t sequence, uint16_t command, const std::vector<uint8_t>& data);
  void build_gap_database();
  Attribute* attribute(uint16_t handle);
  uint16_t cccd_of(uint16_t value_handle);
  void start_advertising(const SimNwpBleAdvertise& params);
  void advertising_event(uint64_t generation);
  std::vector<uint8_t> adv_pdu() const;
  void connect_now(uint8_t channel, uint64_t at);
  void nwp_smp_failed(uint8_t reason);
  void nwp_security_keys();
  // The phone's and the device's identity addresses as on the air.
  Address world_phone_air() const { return air(world_.phone.address); }
  Address world_device_air() const { return air(world_.ble_address); }
  static Address air(const Mac& written) {
    Address out;
    for (int i = 0; i < 6; ++i) out[i] = written[5 - i];
    return out;
  }
  void post(uint16_t id, uint32_t status, const void* record, size_t length);
  void nwp_att(const std::vector<uint8_t>& pdu);
  void nwp_att_send(const std::vector<uint8_t>& pdu);
  void nwp_smp(const std::vector<uint8_t>& pdu);
  void nwp_smp_send(const std::vector<uint8_t>& pdu);
  void nwp_control(const std::vector<uint8_t>& pdu);
  void nwp_encryption_started(const Key& ltk, bool secure_connections);
  void release_value_responses();
  // Answers the held value writes: all of them, or (`only_with_room`) while the air has room.
  void answer_held_responses(bool only_with_room);
  void disconnected(uint8_t reason);
  void send_value(uint8_t opcode, uint16_t handle, const std::vector<uint8_t>& value);

  // --- The phone's side ----------------------------------------------------------------------------
  struct Characteristic {
    uint16_t declaration;
    uint16_t value_handle;
    uint8_t properties;
    std::vector<uint8_t> uuid;
    uint16_t cccd = 0;
    uint16_t end = 0;
  };
  struct Service {
    uint16_t start;
    uint16_t end;
    std::vector<uint8_t> uuid;
  };
  struct Bond {
    Key ltk;
    Key device_irk;
    uint8_t device_identity_type;
    Address device_identity;
  };
  using AttContinuation = std::function<void(const std::vector<uint8_t>& response)>;

  void phone_connected();
  void phone_att(const std::vector<uint8_t>& pdu);
  void phone_smp(const std::vector<uint8_t>& pdu);
  void phone_control(const std::vector<uint8_t>& pdu);
  void phone_request(std::vector<uint8_t> pdu, AttContinuation then);
  void phone_next();
  void phone_discover();
  void phone_discover_services(uint16_t from);
  void phone_discover_characteristics(size_t service, uint16_t from);
  void phone_discover_descriptors(size_t characteristic);
  void phone_start_pairing();
  void phone_start_encryption(const Key& ltk);
  void phone_procedure(const std::vector<uint8_t>& pdu);
  void phone_procedure_done();
  void phone_read_more(uint16_t handle, const std::vector<uint8_t>& response);
  void phone_write(uint16_t handle, const std::vector<uint8_t>& value, size_t offset);
  const Characteristic* phone_find(const std::vector<uint8_t>& uuid) const;
  nlohmann::json phone_state() const;
  nlohmann::json phone_scan() const;
  bool phone_may_connect(std::string& why) const;
  void save_phone_bond();
  void forget_phone_bond();

  Port port_;
  World world_;
  Pcap pcap_;
  std::map<std::string, uint64_t> counters_;

  // NWP state.
  std::vector<Attribute> database_;  // ordered by handle
  std::vector<std::pair<uint32_t, uint16_t>> services_;  // reference, start handle
  std::string name_ = "SiWx917";
  Address random_address_{};
  std::vector<uint8_t> adv_data_;
  bool advertising_ = false;
  SimNwpBleAdvertise adv_params_{};
  Address adv_address_{};
  bool adv_address_random_ = false;
  uint64_t adv_generation_ = 0;
  std::vector<std::pair<uint8_t, Address>> accept_list_;
  std::vector<ResolvingEntry> resolving_list_;
  bool resolution_enabled_ = false;
  Key local_irk_{};
  int phy_busy_left_ = 0;
  int data_length_busy_left_ = 0;

  // The connection.
  std::unique_ptr<Link> link_;
  bool connected_ = false;
  Address device_address_{};      // what the device used on this connection
  bool device_address_random_ = false;
  uint16_t mtu_ = 23;
  uint16_t pending_write_ = 0;     // handle of the write request the firmware has to answer
  uint16_t pending_indication_ = 0;
  bool nwp_encrypted_ = false;
  std::optional<Key> pairing_ltk_;  // the key of the pairing on this connection
  bool ltk_requested_ = false;
  Key nwp_ltk_{};  // the key the device encrypts with
  bool nwp_sc_ = false;
  std::deque<std::pair<uint32_t, uint16_t>> held_responses_;  // value writes waiting for room
  std::unique_ptr<Smp> nwp_smp_;

  // Phone state.
  bool phone_connecting_ = false;
  uint64_t phone_connect_deadline_ = 0;
  std::optional<Bond> bond_;
  std::string bond_path_;  // where the bond is kept; empty: in memory only
  Key phone_irk_{};
  bool phone_encrypted_ = false;
  std::string phone_error_;
  std::deque<std::function<void()>> phone_steps_;  // each sends at most one request
  AttContinuation phone_waiting_;
  uint64_t phone_request_count_ = 0;
  std::deque<std::vector<uint8_t>> phone_procedures_;  // link-layer procedures waiting their turn
  bool phone_procedure_running_ = false;
  std::vector<Service> phone_services_;
  std::vector<Characteristic> phone_characteristics_;
  bool phone_discovered_ = false;
  std::map<uint16_t, std::vector<uint8_t>> phone_received_;
  std::map<uint16_t, std::vector<uint8_t>> phone_read_;
  std::unique_ptr<Smp> phone_smp_;
  uint8_t phone_phy_ = 1;
  uint16_t phone_octets_ = 27;
};

}  // namespace sim::nwp::ble

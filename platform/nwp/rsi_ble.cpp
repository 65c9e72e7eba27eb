// The Bluetooth LE calls: each is one command to the network processor.
#include "nwp/rsi_ble.h"

#include <string.h>

#include "nwp/sl_status.h"
#include "nwp_driver.h"
#include "sim/nwp_io.h"

namespace {

// The driver's sl_status_t is passed through unchanged as the int32_t these calls return, so
// SL_STATUS_OK comes out as 0.
int32_t result(sl_status_t status) { return static_cast<int32_t>(status); }
int32_t invalid() { return result(SL_STATUS_INVALID_PARAMETER); }

// The whole T goes out as the command's payload, and any response data is not read.
template <typename T>
int32_t send(uint16_t command, const T& data) {
  return result(nwp_driver::request(command, &data, sizeof data));
}

// A command carrying `header` and then `length` bytes of value.
template <typename T>
int32_t send_with_value(uint16_t command, const T& header, const uint8_t* value, uint16_t length) {
  // The buffer has room for the header and the largest value. The check below keeps length within
  // it before anything is copied.
  uint8_t buffer[sizeof(T) + SIM_NWP_BLE_MAX_VALUE];
  // A null value is allowed only with length 0, so a zero-length value sends the header alone.
  if (length > SIM_NWP_BLE_MAX_VALUE || (length > 0 && value == nullptr)) return invalid();
  memcpy(buffer, &header, sizeof header);
  if (length > 0) memcpy(buffer + sizeof header, value, length);
  return result(nwp_driver::request(command, buffer, sizeof header + length));
}

// A 16-bit UUID goes out low byte first, so 0x2803 becomes 03 28. A 128-bit UUID is laid out in
// written order and then reversed. Any other size sets ok to false, though out.size still carries
// it.
SimNwpBleUuid wire_uuid(const uuid_t& uuid, bool& ok) {
  SimNwpBleUuid out{};
  out.size = uuid.size;
  ok = true;
  if (uuid.size == 2) {
    out.bytes[0] = static_cast<uint8_t>(uuid.val.val16);
    out.bytes[1] = static_cast<uint8_t>(uuid.val.val16 >> 8);
  } else if (uuid.size == 16) {
    // The air's order is the written order reversed; see uuid128_t for how the parts hold it.
    const uuid128_t& v = uuid.val.val128;
    uint8_t written[16];
    // data1 fills written bytes 0 to 3, most significant first, and data2 and data3 follow
    // big-endian in bytes 4 to 7.
    for (int i = 0; i < 4; ++i) written[i] = static_cast<uint8_t>(v.data1 >> (24 - 8 * i));
    written[4] = static_cast<uint8_t>(v.data2 >> 8);
    written[5] = static_cast<uint8_t>(v.data2);
    written[6] = static_cast<uint8_t>(v.data3 >> 8);
    written[7] = static_cast<uint8_t>(v.data3);
    // data4[0] goes to written byte 9 and data4[1] to byte 8. data4[2] and data4[3] go to bytes 11
    // and 10, and data4[4] to data4[7] go to bytes 15 down to 12.
    static constexpr uint8_t kData4Position[8] = {9, 8, 11, 10, 15, 14, 13, 12};
    for (int i = 0; i < 8; ++i) written[kData4Position[i]] = v.data4[i];
    // The reversal puts written[15] in out[0] and written[0] in out[15].
    for (int i = 0; i < 16; ++i) out.bytes[i] = written[15 - i];
  } else {
    ok = false;
  }
  return out;
}

// 16 bytes of a uuid128_t inside a characteristic declaration, turned into the air's order.
void declaration_uuid128(const uint8_t* in, uint8_t* out) {
  uuid_t uuid{};
  uuid.size = 16;
  // The 16 bytes are taken as a uuid128_t's memory layout. Size 16 always gives ok, so ok is not
  // checked.
  memcpy(&uuid.val.val128, in, sizeof uuid.val.val128);
  bool ok = false;
  const SimNwpBleUuid wire = wire_uuid(uuid, ok);
  memcpy(out, wire.bytes, 16);
}

void copy_address(uint8_t* to, const void* from) { memcpy(to, from, RSI_DEV_ADDR_LEN); }

// A command about the connected peer: `record` with the peer's address filled in.
template <typename T>
int32_t send_to_peer(uint16_t command, const void* address, T record) {
  if (address == nullptr) return invalid();
  copy_address(record.address, address);
  return send(command, record);
}

// Each slot holds one registered callback, or null. dispatch_ble_event reads the slots on the
// driver thread, and deliver drops an event whose slot is null.
struct GapCallbacks {
  rsi_ble_on_adv_report_event_t adv_report;
  rsi_ble_on_disconnect_t disconnect;
  rsi_ble_on_phy_update_complete_t phy_update;
  rsi_ble_on_data_length_update_t data_length;
  rsi_ble_on_enhance_connect_t enhanced_connection;
  rsi_ble_on_directed_adv_report_event_t directed_adv_report;
  rsi_ble_on_conn_update_complete_t conn_update;
  rsi_ble_on_remote_conn_params_request_t remote_conn_params;
  rsi_ble_on_remote_features_t remote_features;
  rsi_ble_on_le_more_data_req_t more_data;
};
struct SmpCallbacks {
  rsi_bt_on_smp_request_t request;
  rsi_bt_on_smp_response_t pairing_response;
  rsi_bt_on_smp_passkey_t passkey;
  rsi_bt_on_smp_failed_t failed;
  rsi_bt_on_encrypt_started_t encrypt_started;
  rsi_bt_on_le_ltk_req_event_t ltk_request;
  rsi_bt_on_le_security_keys_t security_keys;
  rsi_bt_on_smp_response_t smp_response;
  rsi_bt_on_sc_method_t sc_method;
};
struct GattCallbacks {
  rsi_ble_on_gatt_services_t char_services;
  rsi_ble_on_gatt_services_t descriptors;
  rsi_ble_on_gatt_write_event_t write;
  rsi_ble_on_gatt_prepare_write_event_t prepare_write;
  rsi_ble_on_execute_write_event_t execute_write;
  rsi_ble_on_mtu_event_t mtu;
  rsi_ble_on_gatt_error_resp_t error_response;
  rsi_ble_on_event_indication_confirmation_t indication_confirmation;
};
// Read by the driver thread; registrations are made before the events they expect.
GapCallbacks gap;
SmpCallbacks smp;
GattCallbacks gatt;

// Copies the event's record into a zeroed `T` (a short record leaves zeros, a long one is cut)
// and calls `callback` with it.
template <typename T>
void deliver(void (*callback)(uint16_t, const T*), uint16_t status, const uint8_t* record, size_t length) {
  if (callback == nullptr) return;
  T event;
  memset(&event, 0, sizeof event);
  memcpy(&event, record, length < sizeof event ? length : sizeof event);
  callback(status, &event);
}

}  // namespace

namespace nwp_driver {

// A BLE event's data is a 4-byte header, whose first two bytes are the event id, followed by the
// record. Data shorter than 4 bytes and unknown ids are dropped without a callback.
void dispatch_ble_event(uint32_t status, const uint8_t* data, size_t length) {
  uint16_t id = 0;
  if (length < 4) return;
  memcpy(&id, data, sizeof id);
  const uint8_t* record = data + 4;
  const size_t n = length - 4;
  // The callbacks take a 16-bit status, so the upper half is lost: 0x00010002 reaches them as
  // 0x0002.
  const auto code = static_cast<uint16_t>(status);
  switch (id) {
    case SIM_NWP_BLE_EVT_DISCONNECT: return deliver(gap.disconnect, code, record, n);
    case SIM_NWP_BLE_EVT_PHY_UPDATE: return deliver(gap.phy_update, code, record, n);
    case SIM_NWP_BLE_EVT_DATA_LENGTH: return deliver(gap.data_length, code, record, n);
    case SIM_NWP_BLE_EVT_ENHANCED_CONNECTION: return deliver(gap.enhanced_connection, code, record, n);
    case SIM_NWP_BLE_EVT_CONN_UPDATE: return deliver(gap.conn_update, code, record, n);
    case SIM_NWP_BLE_EVT_REMOTE_FEATURES: return deliver(gap.remote_features, code, record, n);
    case SIM_NWP_BLE_EVT_MORE_DATA: return deliver(gap.more_data, code, record, n);
    case SIM_NWP_BLE_EVT_SMP_RESPONSE: return deliver(smp.smp_response, code, record, n);
    case SIM_NWP_BLE_EVT_SMP_FAILED: return deliver(smp.failed, code, record, n);
    case SIM_NWP_BLE_EVT_ENCRYPTION_ENABLED: return deliver(smp.encrypt_started, code, record, n);
    case SIM_NWP_BLE_EVT_LTK_REQUEST: return deliver(smp.ltk_request, code, record, n);
    case SIM_NWP_BLE_EVT_SECURITY_KEYS: return deliver(smp.security_keys, code, record, n);
    case SIM_NWP_BLE_EVT_SC_METHOD: return deliver(smp.sc_method, code, record, n);
    case SIM_NWP_BLE_EVT_WRITE: return deliver(gatt.write, code, record, n);
    case SIM_NWP_BLE_EVT_MTU: return deliver(gatt.mtu, code, record, n);
    case SIM_NWP_BLE_EVT_INDICATION_CONFIRM: return deliver(gatt.indication_confirmation, code, record, n);
    default: return;
  }
}

}  // namespace nwp_driver

// The model's records are copied byte for byte into these SDK types, so a size mismatch fails the
// build instead of shifting fields.
static_assert(sizeof(rsi_ble_event_disconnect_t) == 8 && sizeof(rsi_ble_event_phy_update_t) == 8);
static_assert(sizeof(rsi_ble_event_enhance_conn_status_t) == sizeof(SimNwpBleConnection));
static_assert(sizeof(rsi_bt_event_smp_resp_t) == sizeof(SimNwpBleSmpParameters));
static_assert(sizeof(rsi_bt_event_encryption_enabled_t) == sizeof(SimNwpBleEncryption));
static_assert(sizeof(rsi_bt_event_le_ltk_request_t) == sizeof(SimNwpBleLtkRequest));
static_assert(sizeof(rsi_bt_event_le_security_keys_t) == sizeof(SimNwpBleSecurityKeys));
static_assert(sizeof(rsi_ble_event_write_t) == sizeof(SimNwpBleWrite));
static_assert(sizeof(rsi_ble_req_adv_t) == sizeof(SimNwpBleAdvertise));

extern "C" {

int32_t rsi_bt_set_local_name(const uint8_t* name) {
  if (name == nullptr) return invalid();
  // strnlen reads at most SIM_NWP_BLE_MAX_NAME + 1 bytes, so an overlong or unterminated name is
  // refused without reading further. The terminator is not sent.
  const size_t length = strnlen(reinterpret_cast<const char*>(name), SIM_NWP_BLE_MAX_NAME + 1);
  if (length == 0 || length > SIM_NWP_BLE_MAX_NAME) return invalid();
  return result(nwp_driver::request(SIM_NWP_CMD_BLE_SET_NAME, name, length));
}

int32_t rsi_ble_set_random_address_with_value(const uint8_t* random_addr) {
  if (random_addr == nullptr) return invalid();
  return result(nwp_driver::request(SIM_NWP_CMD_BLE_SET_RANDOM_ADDRESS, random_addr, RSI_DEV_ADDR_LEN));
}

int32_t rsi_ble_set_advertise_data(const uint8_t* data, uint16_t data_len) {
  // 31 bytes is the limit for legacy advertising data in the Bluetooth specification.
  if (data_len > 31 || (data_len > 0 && data == nullptr)) return invalid();
  return result(nwp_driver::request(SIM_NWP_CMD_BLE_SET_ADV_DATA, data, data_len));
}

// Each field of the SDK's request is copied into the wire record, whose field order and names
// differ.
int32_t rsi_ble_start_advertising_with_values(const rsi_ble_req_adv_t* params) {
  if (params == nullptr) return invalid();
  SimNwpBleAdvertise wire{};
  wire.enable = params->status;
  wire.adv_type = params->adv_type;
  wire.filter_policy = params->filter_type;
  wire.own_address_type = params->own_addr_type;
  wire.direct_address_type = params->direct_addr_type;
  copy_address(wire.direct_address, params->direct_addr);
  wire.channel_map = params->adv_channel_map;
  wire.interval_min = params->adv_int_min;
  wire.interval_max = params->adv_int_max;
  return send(SIM_NWP_CMD_BLE_START_ADV, wire);
}

int32_t rsi_ble_stop_advertising(void) { return result(nwp_driver::request(SIM_NWP_CMD_BLE_STOP_ADV, nullptr, 0)); }

// Clearing sends the same command as adding, with a zeroed entry. The add below sets the entry's
// first field to 1.
int32_t rsi_ble_clear_acceptlist(void) { return send(SIM_NWP_CMD_BLE_ACCEPT_LIST, SimNwpBleListEntry{}); }

int32_t rsi_ble_addto_acceptlist(const uint8_t* dev_address, uint8_t dev_addr_type) {
  if (dev_address == nullptr) return invalid();
  SimNwpBleListEntry entry{1, dev_addr_type, {}};
  copy_address(entry.address, dev_address);
  return send(SIM_NWP_CMD_BLE_ACCEPT_LIST, entry);
}

int32_t rsi_ble_disconnect(const uint8_t* remote_dev_address) {
  if (remote_dev_address == nullptr) return invalid();
  return result(nwp_driver::request(SIM_NWP_CMD_BLE_DISCONNECT, remote_dev_address, RSI_DEV_ADDR_LEN));
}

int32_t rsi_ble_set_data_len(const uint8_t* remote_dev_address, uint16_t tx_octets, uint16_t tx_time) {
  return send_to_peer(SIM_NWP_CMD_BLE_SET_DATA_LENGTH, remote_dev_address,
                      SimNwpBleDataLength{{}, tx_octets, tx_time, 0});
}

int32_t rsi_ble_setphy(const int8_t* remote_dev_address, uint8_t tx_phy, uint8_t rx_phy, uint16_t coded_phy) {
  return send_to_peer(SIM_NWP_CMD_BLE_SET_PHY, remote_dev_address, SimNwpBlePhy{{}, tx_phy, rx_phy, coded_phy, 0});
}

int32_t rsi_ble_add_service(uuid_t service_uuid, rsi_ble_resp_add_serv_t* response) {
  bool ok = false;
  const SimNwpBleUuid wire = wire_uuid(service_uuid, ok);
  if (!ok || response == nullptr) return invalid();
  SimNwpBleServiceAdded added{};
  size_t length = 0;
  const sl_status_t status =
      nwp_driver::request(SIM_NWP_CMD_BLE_ADD_SERVICE, &wire, sizeof wire, &added, sizeof added, &length);
  // A failing status is returned before length is checked. A successful answer of any size but
  // SimNwpServiceAdded's own gives SL_STATUS_FAIL.
  if (status != SL_STATUS_OK) return result(status);
  if (length != sizeof added) return result(SL_STATUS_FAIL);
  // The reference is the network processor's number for the service, carried in the pointer.
  response->serv_handler = reinterpret_cast<void*>(static_cast<uintptr_t>(added.service));
  response->start_handle = added.start_handle;
  return 0;
}

int32_t rsi_ble_add_attribute(const rsi_ble_req_add_att_t* attribute) {
  // data_len is checked against the local value buffer before the memcpy below.
  if (attribute == nullptr || attribute->data_len > RSI_BLE_MAX_ATT_VALUE) return invalid();
  bool ok = false;
  SimNwpBleAttribute wire{};
  wire.service = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(attribute->serv_handler));
  wire.handle = attribute->handle;
  wire.properties = attribute->property;
  wire.config_bitmap = attribute->config_bitmap;
  wire.type = wire_uuid(attribute->att_uuid, ok);
  if (!ok) return invalid();
  uint8_t value[RSI_BLE_MAX_ATT_VALUE];
  uint16_t length = attribute->data_len;
  memcpy(value, attribute->data, length);
  // A 128-bit UUID inside a characteristic declaration travels in the air's order too.
  if (attribute->att_uuid.size == 2 && attribute->att_uuid.val.val16 == 0x2803 && length == 20) {
    declaration_uuid128(attribute->data + 4, value + 4);
  }
  wire.length = length;
  return send_with_value(SIM_NWP_CMD_BLE_ADD_ATTRIBUTE, wire, value, length);
}

int32_t rsi_ble_get_local_att_value(uint16_t handle, rsi_ble_resp_local_att_value_t* value) {
  if (value == nullptr) return invalid();
  size_t length = 0;
  const sl_status_t status = nwp_driver::request(SIM_NWP_CMD_BLE_GET_LOCAL_VALUE, &handle, sizeof handle,
                                                 value->data, sizeof value->data, &length);
  if (status != SL_STATUS_OK) return result(status);
  value->handle = handle;
  value->data_len = static_cast<uint16_t>(length);
  return 0;
}

int32_t rsi_ble_set_local_att_value(uint16_t handle, uint16_t data_len, const uint8_t* data) {
  // A local value concerns no peer, so the header's address stays zeroed.
  const SimNwpBleValue header{{}, handle, data_len, 0};
  return send_with_value(SIM_NWP_CMD_BLE_SET_LOCAL_VALUE, header, data, data_len);
}

int32_t rsi_ble_notify_value(const uint8_t* dev_addr, uint16_t handle, uint16_t data_len, const uint8_t* data) {
  if (dev_addr == nullptr) return invalid();
  SimNwpBleValue header{{}, handle, data_len, 0};
  copy_address(header.address, dev_addr);
  // Notify and indicate build the same header and differ only in the command.
  return send_with_value(SIM_NWP_CMD_BLE_NOTIFY, header, data, data_len);
}

int32_t rsi_ble_indicate_value(const uint8_t* dev_addr, uint16_t handle, uint16_t data_len, const uint8_t* data) {
  if (dev_addr == nullptr) return invalid();
  SimNwpBleValue header{{}, handle, data_len, 0};
  copy_address(header.address, dev_addr);
  return send_with_value(SIM_NWP_CMD_BLE_INDICATE, header, data, data_len);
}

int32_t rsi_ble_gatt_write_response(const uint8_t* dev_addr, uint8_t type) {
  return send_to_peer(SIM_NWP_CMD_BLE_WRITE_RESPONSE, dev_addr, SimNwpBleWriteResponse{{}, type, 0});
}

int32_t rsi_ble_indicate_confirm(const uint8_t* dev_addr) {
  if (dev_addr == nullptr) return invalid();
  return result(nwp_driver::request(SIM_NWP_CMD_BLE_INDICATE_CONFIRM, dev_addr, RSI_DEV_ADDR_LEN));
}

int32_t rsi_ble_set_wo_resp_notify_buf_info(const uint8_t* dev_addr, uint8_t buf_mode, uint8_t buf_cnt) {
  return send_to_peer(SIM_NWP_CMD_BLE_SET_BUFFER_MODE, dev_addr, SimNwpBleBufferMode{{}, buf_mode, buf_cnt});
}

int32_t rsi_ble_smp_pair_response(const uint8_t* remote_dev_address, uint8_t io_capability, uint8_t mitm_req) {
  return send_to_peer(SIM_NWP_CMD_BLE_PAIR_RESPONSE, remote_dev_address,
                      SimNwpBlePairResponse{{}, io_capability, mitm_req});
}

int32_t rsi_ble_ltk_req_reply(const uint8_t* remote_dev_address, uint8_t reply_type, const uint8_t* localltk) {
  // Bit 0 of reply_type decides whether an LTK is sent. Without it, localltk may be null and the
  // key field stays zero.
  if (remote_dev_address == nullptr || ((reply_type & 1) != 0 && localltk == nullptr)) return invalid();
  SimNwpBleLtkReply wire{};
  copy_address(wire.address, remote_dev_address);
  wire.reply_type = reply_type;
  if ((reply_type & 1) != 0) memcpy(wire.ltk, localltk, sizeof wire.ltk);
  return send(SIM_NWP_CMD_BLE_LTK_REPLY, wire);
}

int32_t rsi_ble_set_local_irk_value(const uint8_t* l_irk) {
  if (l_irk == nullptr) return invalid();
  return result(nwp_driver::request(SIM_NWP_CMD_BLE_SET_LOCAL_IRK, l_irk, 16));
}

int32_t rsi_ble_resolvlist(uint8_t process_type, uint8_t remote_dev_addr_type, const uint8_t* remote_dev_address,
                           const uint8_t* peer_irk, const uint8_t* local_irk) {
  SimNwpBleResolvingEntry wire{};
  wire.process_type = process_type;
  wire.address_type = remote_dev_addr_type;
  // A clear needs no address. Any other process type must have one, and an add also needs both
  // IRKs; fields left unset go out as zeros.
  if (process_type != RSI_BLE_RESOLVING_LIST_CLEAR) {
    if (remote_dev_address == nullptr) return invalid();
    copy_address(wire.address, remote_dev_address);
  }
  if (process_type == RSI_BLE_RESOLVING_LIST_ADD) {
    if (peer_irk == nullptr || local_irk == nullptr) return invalid();
    memcpy(wire.peer_irk, peer_irk, 16);
    memcpy(wire.local_irk, local_irk, 16);
  }
  return send(SIM_NWP_CMD_BLE_RESOLVING_LIST, wire);
}

int32_t rsi_ble_get_resolving_list_size(uint8_t* resolvlist_size) {
  if (resolvlist_size == nullptr) return invalid();
  uint8_t size = 0;
  size_t length = 0;
  const sl_status_t status =
      nwp_driver::request(SIM_NWP_CMD_BLE_RESOLVING_LIST_SIZE, nullptr, 0, &size, sizeof size, &length);
  if (status != SL_STATUS_OK) return result(status);
  // The size must come back as exactly one byte; any other length gives SL_STATUS_FAIL.
  if (length != 1) return result(SL_STATUS_FAIL);
  *resolvlist_size = size;
  return 0;
}

int32_t rsi_ble_set_addr_resolution_enable(uint8_t enable, uint16_t tout) {
  return send(SIM_NWP_CMD_BLE_ADDRESS_RESOLUTION, SimNwpBleResolution{enable, 0, tout});
}

int32_t rsi_ble_set_privacy_mode(uint8_t remote_dev_addr_type, const uint8_t* remote_dev_address,
                                 uint8_t privacy_mode) {
  return send_to_peer(SIM_NWP_CMD_BLE_PRIVACY_MODE, remote_dev_address,
                      SimNwpBlePrivacyMode{remote_dev_addr_type, {}, privacy_mode});
}

void rsi_ble_gap_register_callbacks(rsi_ble_on_adv_report_event_t adv_report, rsi_ble_on_disconnect_t disconnect,
                                    rsi_ble_on_phy_update_complete_t phy_update,
                                    rsi_ble_on_data_length_update_t data_length,
                                    rsi_ble_on_enhance_connect_t enhanced_connection,
                                    rsi_ble_on_directed_adv_report_event_t directed_adv_report,
                                    rsi_ble_on_conn_update_complete_t conn_update,
                                    rsi_ble_on_remote_conn_params_request_t remote_conn_params) {
  // All eight GAP slots are replaced, so a null argument removes that callback. The two slots set
  // by the extended registration are left as they were.
  gap.adv_report = adv_report;
  gap.disconnect = disconnect;
  gap.phy_update = phy_update;
  gap.data_length = data_length;
  gap.enhanced_connection = enhanced_connection;
  gap.directed_adv_report = directed_adv_report;
  gap.conn_update = conn_update;
  gap.remote_conn_params = remote_conn_params;
}

void rsi_ble_gap_extended_register_callbacks(rsi_ble_on_remote_features_t remote_features,
                                             rsi_ble_on_le_more_data_req_t more_data) {
  // Only these two slots change; the other GAP registrations are kept.
  gap.remote_features = remote_features;
  gap.more_data = more_data;
}

void rsi_ble_smp_register_callbacks(rsi_bt_on_smp_request_t request, rsi_bt_on_smp_response_t pairing_response,
                                    rsi_bt_on_smp_passkey_t passkey, rsi_bt_on_smp_failed_t failed,
                                    rsi_bt_on_encrypt_started_t encrypt_started,
                                    rsi_bt_on_le_ltk_req_event_t ltk_request,
                                    rsi_bt_on_le_security_keys_t security_keys,
                                    rsi_bt_on_smp_response_t smp_response, rsi_bt_on_sc_method_t sc_method) {
  // All nine SMP slots are replaced together, so a null argument clears that slot.
  smp = SmpCallbacks{request, pairing_response, passkey, failed, encrypt_started,
                     ltk_request, security_keys, smp_response, sc_method};
}

void rsi_ble_gatt_register_callbacks(rsi_ble_on_gatt_services_t char_services, rsi_ble_on_gatt_services_t descriptors,
                                     rsi_ble_on_gatt_write_event_t write,
                                     rsi_ble_on_gatt_prepare_write_event_t prepare_write,
                                     rsi_ble_on_execute_write_event_t execute_write, rsi_ble_on_mtu_event_t mtu,
                                     rsi_ble_on_gatt_error_resp_t error_response,
                                     rsi_ble_on_event_indication_confirmation_t indication_confirmation) {
  // All eight GATT slots are replaced together, so a null argument clears that slot.
  gatt = GattCallbacks{char_services, descriptors, write, prepare_write, execute_write, mtu, error_response,
                       indication_confirmation};
}

}  // extern "C"

// The worker: the network processor's BLE stack for the BLE service. Its thread "BleWorker"
// handles the stack's events, which the driver's callbacks copy and raise as thread flags; the
// BLE service's thread calls the rest.
#include "worker/ble_worker.h"

#include <stdio.h>
#include <string.h>

#include "nwp/rsi_ble.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_log.h"
#include "quor/core/quor_semaphore.h"
#include "quor/core/quor_thread.h"
#include "quor/core/quor_timer.h"
#include "service/ble_service.h"
#include "worker/ble_advertise.h"
#include "worker/ble_security.h"

#define TAG "BleWorker"

namespace {

// Each event is its own bit, so the driver callbacks can raise several before the worker thread
// wakes, and one wait returns them all together; BLEWorkerEvtAll is the OR of all 19 bits, which
// is the mask the thread waits on.
enum : uint32_t {
  BLEWorkerEvtExit = 0x1,
  BLEWorkerEvtAdvReport = 0x2,
  BLEWorkerEvtConnected = 0x4,
  BLEWorkerEvtDisconnected = 0x8,
  BLEWorkerEvtPhyUpdateComplete = 0x10,
  BLEWorkerEvtConnUpdate = 0x20,
  BLEWorkerEvtDataLengthChange = 0x40,
  BLEWorkerEvtReceiveRemoteFeatures = 0x80,
  BLEWorkerEvtMoreDataReq = 0x100,
  BLEWorkerEvtWrite = 0x200,
  BLEWorkerEvtDataTransmit = 0x400,
  BLEWorkerEvtMtu = 0x800,
  BLEWorkerEvtIndicateConfirm = 0x1000,
  BLEWorkerSmpResponse = 0x2000,
  BLEWorkerSmpEncryptStarted = 0x4000,
  BLEWorkerSmpLtkRequest = 0x8000,
  BLEWorkerSmpSecurityKeys = 0x10000,
  BleWorkerSmpPairingFailed = 0x20000,
  BLEWorkerAdjustConnectionRequest = 0x40000,
  BLEWorkerEvtAll = 0x7FFFF,
};

// Chunk size for ble_worker_send from each connection until an MTU event replaces it with the MTU
// less 3.
constexpr uint16_t kDefaultPayloadSize = 237;
constexpr const char* kDefaultName = "Talovar";
// Both waits are in milliseconds: how long a write waits for the host to confirm the previous one,
// and how long a sender waits for the phone to confirm an indication.
constexpr uint32_t kReceiveTimeoutMs = 10000;
constexpr uint32_t kIndicationTimeoutMs = 1000;
constexpr uint32_t kIndicateRetryPauseMs = 100;
// An indication refused with RSI_ERROR_BLE_ATT_CMD_IN_PROGRESS is tried this many times in all,
// with the pause above after each refusal.
constexpr int kIndicateAttempts = 4;
constexpr uint32_t kPhyRetryMs = 500;
constexpr uint16_t kHandleTableSize = BleServiceIndexCount * 3 * 2;

// Maps an attribute handle registered by ble_worker_register_service to its service and
// characteristic index, so a write event can be routed to the characteristic that owns the handle.
struct BleServiceEntry {
  uint16_t handle;
  BleServiceObject* service;
  uint16_t char_index;
};

}  // namespace

// The one worker, reached through ble_worker_instance; the driver callbacks fill the event copies,
// and the worker thread and the BLE service's thread read and change the rest.
struct BleWorker {
  QuorThread* thread;
  QuorSemaphore* receive_sem;
  QuorSemaphore* indication_sem;
  QuorTimer* retry_phy_timer;
  // 1 while a bond is loaded or was just made, 0 otherwise; it chooses accept-list advertising and
  // whether an LTK request gets the stored key.
  uint8_t pairing_info_available;
  // Handle of the write handed to the host and not yet confirmed, 0 when none; while it is set,
  // receive_sem is held.
  uint16_t rx_pending_handle;
  // Handle of the indication waiting for the phone's confirmation, 0 when none; disconnection and
  // exit release indication_sem when it is set.
  uint16_t tx_pending_handle;
  bool connected;
  // Log-once guards, reset on each connection.
  bool first_tx_pack_logged;
  bool first_tx_method_logged;
  bool indicate_retry_logged;
  BleWorkerState state;
  // Largest chunk per transmission; reset on each connection and recomputed on each MTU event.
  uint16_t max_payload_size;
  char str_remote_address[BleAddressTextSize];
  uint8_t remote_dev_address[RSI_DEV_ADDR_LEN];
  rsi_ble_event_phy_update_t app_phy_update_complete;
  rsi_ble_event_data_length_update_t data_length_update;
  rsi_ble_event_conn_update_t event_conn_update_complete;
  rsi_ble_event_remote_features_t remote_dev_feature;
  rsi_ble_event_write_t app_ble_write_event;
  rsi_ble_event_mtu_t app_ble_mtu_event;
  rsi_bt_event_smp_resp_t rsi_bt_event_smp_resp;
  rsi_bt_event_le_ltk_request_t ble_ltk_req;
  rsi_ble_event_enhance_conn_status_t connection;
  BleSecurityData* security_data;
  BleAdvertiseContext* advertise;
  // Filled only by ble_worker_register_service and searched linearly by find_entry; a second Init
  // keeps it.
  BleServiceEntry service_dict[kHandleTableSize];
  uint16_t service_dict_count;
  BleConnectionStateChanged on_connection_changed_cb;
  void* on_connection_changed_ctx;
};

// Read by the driver callbacks on the driver's thread, so it is set only after every member the
// callbacks touch has been allocated.
BleWorker* ble_worker_instance = nullptr;

namespace {

BleWorker* worker() { return ble_worker_instance; }

// Driver thread: hands the event to the worker's thread.
void raise(uint32_t flags) {
  BleWorker* w = worker();
  // Between Init and Enable, and after a stop, there is no task to wake: the event has no
  // one to handle it (the next start begins from the state the stop left).
  if (w == nullptr || w->thread == nullptr || quor_thread_get_state(w->thread) != QuorThreadStateRunning) return;
  // Flags accumulate until the thread's next wait returns them, so raising a flag already pending
  // adds nothing.
  quor_thread_flags_set(quor_thread_get_id(w->thread), flags);
}

// Prints the six bytes from last to first: bytes 11 22 33 44 55 66 become "66:55:44:33:22:11".
void address_text(const uint8_t* address, char* out) {
  snprintf(out, BleAddressTextSize, "%02X:%02X:%02X:%02X:%02X:%02X", address[5], address[4], address[3], address[2],
           address[1], address[0]);
}

// Linear search over the registered handles; nullptr means the handle is not one of ours, and
// handle_write still answers the phone.
const BleServiceEntry* find_entry(uint16_t handle) {
  BleWorker* w = worker();
  for (uint16_t i = 0; i < w->service_dict_count; ++i) {
    if (w->service_dict[i].handle == handle) return &w->service_dict[i];
  }
  return nullptr;
}

// Value handles and CCCD handles each get an entry pointing at the same characteristic.
void add_entry(uint16_t handle, BleServiceObject* service, uint16_t char_index) {
  BleWorker* w = worker();
  // Five services of at most three characteristics, each with at most two handles.
  quor_check(w->service_dict_count < kHandleTableSize);
  w->service_dict[w->service_dict_count++] = {handle, service, char_index};
}

// --- Driver callbacks (driver thread: copy and raise) ---------------------------------------------

template <typename T>
void copy_and_raise(T& slot, const T* event, uint32_t flag) {
  BleWorker* w = worker();
  if (w == nullptr || event == nullptr) return;
  // The whole event is copied into the worker's slot before the flag is raised, so the thread
  // reads a stable copy; a second event of the same kind before the thread runs overwrites the
  // first.
  memcpy(&slot, event, sizeof slot);
  raise(flag);
}

// Disconnection and several other callbacks carry nothing the thread reads, so they only raise
// their flag.
void on_disconnect(uint16_t, const rsi_ble_event_disconnect_t*) { raise(BLEWorkerEvtDisconnected); }
void on_phy_update(uint16_t, const rsi_ble_event_phy_update_t* e) {
  if (worker()) copy_and_raise(worker()->app_phy_update_complete, e, BLEWorkerEvtPhyUpdateComplete);
}
void on_data_length(uint16_t, const rsi_ble_event_data_length_update_t* e) {
  if (worker()) copy_and_raise(worker()->data_length_update, e, BLEWorkerEvtDataLengthChange);
}
void on_connect(uint16_t status, const rsi_ble_event_enhance_conn_status_t* e) {
  // A connection with nonzero status is ignored: no address is copied and the thread never sees
  // it.
  if (status != 0 || worker() == nullptr) return;
  copy_and_raise(worker()->connection, e, BLEWorkerEvtConnected);
}
void on_conn_update(uint16_t, const rsi_ble_event_conn_update_t* e) {
  if (worker()) copy_and_raise(worker()->event_conn_update_complete, e, BLEWorkerEvtConnUpdate);
}
void on_remote_features(uint16_t, const rsi_ble_event_remote_features_t* e) {
  if (worker()) copy_and_raise(worker()->remote_dev_feature, e, BLEWorkerEvtReceiveRemoteFeatures);
}
void on_more_data(uint16_t, const rsi_ble_event_le_dev_buf_ind_t*) { raise(BLEWorkerEvtMoreDataReq); }
void on_smp_response(uint16_t, const rsi_bt_event_smp_resp_t* e) {
  if (worker()) copy_and_raise(worker()->rsi_bt_event_smp_resp, e, BLEWorkerSmpResponse);
}
void on_smp_failed(uint16_t, const rsi_bt_event_smp_failed_t*) { raise(BleWorkerSmpPairingFailed); }
void on_encrypt_started(uint16_t, const rsi_bt_event_encryption_enabled_t* e) {
  if (worker() == nullptr || e == nullptr) return;
  // The encryption record goes straight into the bond store on the driver thread; the worker
  // thread then decides whether to save it.
  ble_security_set_pairing_data(worker()->security_data, e);
  raise(BLEWorkerSmpEncryptStarted);
}
void on_ltk_request(uint16_t, const rsi_bt_event_le_ltk_request_t* e) {
  if (worker()) copy_and_raise(worker()->ble_ltk_req, e, BLEWorkerSmpLtkRequest);
}
void on_security_keys(uint16_t, const rsi_bt_event_le_security_keys_t* e) {
  if (worker() == nullptr || e == nullptr) return;
  // The identity keys are stored the same way; the worker thread enables address privacy with them
  // and saves again.
  ble_security_set_rpa_data(worker()->security_data, e);
  raise(BLEWorkerSmpSecurityKeys);
}
void on_write(uint16_t, const rsi_ble_event_write_t* e) {
  if (worker()) copy_and_raise(worker()->app_ble_write_event, e, BLEWorkerEvtWrite);
}
void on_mtu(uint16_t, const rsi_ble_event_mtu_t* e) {
  if (worker()) copy_and_raise(worker()->app_ble_mtu_event, e, BLEWorkerEvtMtu);
}
void on_indication_confirmation(uint16_t, const rsi_ble_set_att_resp_t*) { raise(BLEWorkerEvtIndicateConfirm); }
// One-shot timer callback: raising the data-length flag runs handle_data_length_change again,
// which retries the PHY request.
void on_phy_retry(void*) { raise(BLEWorkerEvtDataLengthChange); }

// --- Advertising ----------------------------------------------------------------------------------

bool start_advertising(bool paired_only) {
  // Restarts advertising from scratch each time: the accept list is emptied, and with paired_only
  // it holds only the bond's identity address, which also becomes the direct address; returns
  // false only when the start itself fails.
  BleWorker* w = worker();
  rsi_ble_req_adv_t params{};
  params.status = 1;
  params.adv_type = 0x80;
  params.adv_int_min = 0x100;
  params.adv_int_max = 0x200;
  params.adv_channel_map = 7;
  rsi_ble_clear_acceptlist();
  if (paired_only) {
    // Callers pass true only while pairing_info_available is set, so the RPA record holds a bond.
    const rsi_bt_event_le_security_keys_t* keys = ble_security_get_rpa_data(w->security_data);
    rsi_ble_addto_acceptlist(keys->Identity_addr, keys->Identity_addr_type);
    params.filter_type = 3;
    params.own_addr_type = 3;
    params.direct_addr_type = keys->Identity_addr_type;
    memcpy(params.direct_addr, keys->Identity_addr, sizeof params.direct_addr);
  }
  uint8_t data[BleAdvertiseDataSizeMax];
  // The advertising payload comes from the advertise context, so a name changed through
  // ble_advertise_set_name appears on the next start.
  const size_t size = ble_advertise_copy_data(w->advertise, data);
  if (rsi_ble_set_advertise_data(data, static_cast<uint16_t>(size)) != 0) {
    QUOR_LOG_W(TAG, "Failed to set advertise data");
  }
  const int32_t status = rsi_ble_start_advertising_with_values(&params);
  if (status != 0) {
    QUOR_LOG_W(TAG, "Failed to start advertising, error code : 0x%08lx", static_cast<unsigned long>(status));
    return false;
  }
  QUOR_LOG_I(TAG, "Start advertising...");
  return true;
}

void stop_advertising() {
  BleWorker* w = worker();
  // Any connection is dropped before advertising stops, so callers that stop to change settings
  // leave no phone attached.
  if (w->connected) {
    const int32_t status = rsi_ble_disconnect(w->remote_dev_address);
    if (status != 0) {
      QUOR_LOG_W(TAG, "Failed to disconnect, error code : 0x%08lx", static_cast<unsigned long>(status));
    } else {
      QUOR_LOG_I(TAG, "Disconnected");
    }
  }
  const int32_t status = rsi_ble_stop_advertising();
  if (status != 0) {
    QUOR_LOG_W(TAG, "Failed to stop advertising, error code : 0x%08lx", static_cast<unsigned long>(status));
  } else {
    QUOR_LOG_I(TAG, "Stop advertising...");
  }
}

// --- Events (worker thread) ------------------------------------------------------------------------

void respond_write(BleWorker* w) {
  // Acknowledges the write request with status 0; the phone waits for it before its next write.
  const int32_t status = rsi_ble_gatt_write_response(w->remote_dev_address, 0);
  if (status != 0) QUOR_LOG_W(TAG, "Recv fail %08lX", static_cast<unsigned long>(status));
}

void handle_write(BleWorker* w) {
  const rsi_ble_event_write_t& event = w->app_ble_write_event;
  // Only write requests are handled; notifications, indications, write commands and unknown types
  // are logged at most and get no response.
  switch (event.pkt_type) {
    case RSI_BLE_WRITE_REQUEST_EVENT:
      break;
    case RSI_BLE_NOTIFICATION_EVENT:
      QUOR_LOG_I(TAG, "Notification event");
      return;
    case RSI_BLE_INDICATION_EVENT:
      QUOR_LOG_I(TAG, "Indication event");
      return;
    case RSI_BLE_WRITE_CMD_EVENT:
      QUOR_LOG_I(TAG, "CMD event");
      return;
    default:
      return;
  }
  const BleServiceEntry* entry = find_entry(event.handle);
  if (entry == nullptr) {
    QUOR_LOG_W(TAG, "Not found: %04X", event.handle);
    respond_write(w);
    return;
  }
  // Waits up to 10 s for the host to confirm the previous write; on timeout this write is logged
  // and dropped without a response.
  if (quor_semaphore_acquire(w->receive_sem, kReceiveTimeoutMs) != QuorStatusOk) {
    QUOR_LOG_W(TAG, "receive_sem timeout!");
    return;
  }
  if (!ble_service_lock(entry->service)) {
    // Nothing will acknowledge this write: the phone gets its answer and the next write its turn.
    respond_write(w);
    quor_semaphore_release(w->receive_sem);
    return;
  }
  BleCharacteristicObject* ch = entry->service->chars[entry->char_index];
  // Length is capped at RSI_BLE_MAX_WRITE_VALUE before any check, so a 300-byte event with a cap
  // of 250 is treated as 250 bytes.
  const uint16_t length = event.length <= RSI_BLE_MAX_WRITE_VALUE ? event.length : RSI_BLE_MAX_WRITE_VALUE;
  // A CCCD write stores only its first byte and is answered at once; an empty one clears the
  // subscription.
  if (ble_characteristic_is_cccd_handle(ch, event.handle)) {
    ble_characteristic_set_cccd_value(ch, length > 0 ? event.att_value[0] : 0);
    if (event.handle == 0x1D) QUOR_LOG_I(TAG, "Subscribed!");
    respond_write(w);
    quor_semaphore_release(w->receive_sem);
  } else if (length == 0 || length > ble_characteristic_get_capacity(ch)) {
    // An empty value, or one the characteristic cannot hold, never reaches the host: the write
    // is answered and dropped.
    QUOR_LOG_W(TAG, "%s - write of %u bytes dropped", ch->descriptor->name, static_cast<unsigned>(length));
    respond_write(w);
    quor_semaphore_release(w->receive_sem);
  } else {
    // The handle is recorded before handing data over, so ble_worker_receive_confirm can match it;
    // receive_sem stays held until that confirmation, a disconnection or an exit.
    w->rx_pending_handle = event.handle;
    ble_characteristic_set_data(ch, event.att_value, length);
    if (event.handle == 0x1F) QUOR_LOG_I(TAG, "Session modified!");
    // The host sees the data through the service's queue; the phone gets its answer only from
    // ble_worker_receive_confirm.
    ble_service_enqueue_run(entry->service);
  }
  ble_service_unlock(entry->service);
}

void notify_host(BleWorker* w, bool connected) {
  // The address text is passed as bytes; on disconnection it has already been cleared.
  w->on_connection_changed_cb(w->on_connection_changed_ctx, connected,
                              reinterpret_cast<const uint8_t*>(w->str_remote_address));
}

void handle_disconnected(BleWorker* w) {
  QUOR_LOG_I(TAG, "Disconnected, str_remote_address : %s", w->str_remote_address);
  w->connected = false;
  // A pending write or indication would never be confirmed now, so its semaphore is given back
  // here so the next connection starts free.
  if (w->rx_pending_handle != 0) {
    QUOR_LOG_W(TAG, "Rx confirm not sent!");
    quor_semaphore_release(w->receive_sem);
    w->rx_pending_handle = 0;
  }
  if (w->tx_pending_handle != 0) {
    QUOR_LOG_W(TAG, "No Tx confirm!");
    quor_semaphore_release(w->indication_sem);
    w->tx_pending_handle = 0;
  }
  // Every subscription is cleared so nothing is indicated to the next phone until it subscribes
  // again; a service that cannot be locked keeps its value.
  for (uint16_t i = 0; i < w->service_dict_count; ++i) {
    BleServiceObject* service = w->service_dict[i].service;
    if (!ble_service_lock(service)) continue;
    ble_characteristic_set_cccd_value(service->chars[w->service_dict[i].char_index], 0);
    ble_service_unlock(service);
  }
  // Advertising resumes at once, restricted to the bonded phone while a bond exists; a failed
  // start leaves the state at Error.
  w->state = start_advertising(w->pairing_info_available != 0) ? BleWorkerStateAdvertising : BleWorkerStateError;
  memset(w->str_remote_address, 0, sizeof w->str_remote_address);
  notify_host(w, false);
}

void handle_data_length_change(BleWorker* w) {
  // Bit 0 of the second feature byte gates the PHY request; when it is clear no request is made.
  if ((w->remote_dev_feature.remote_features[1] & 0x01) == 0) {
    QUOR_LOG_I(TAG, "[BLEWorkerEvtDataLengthChange] 2M Phy not supported");
    return;
  }
  QUOR_LOG_I(TAG, "[BLEWorkerEvtDataLengthChange] rsi_ble_setphy");
  // Asks the stack to move both directions to the PHY value 2 for the current peer.
  const int32_t status = rsi_ble_setphy(reinterpret_cast<const int8_t*>(w->remote_dev_address), 2, 2, 0);
  if (status == 0) {
    const rsi_ble_event_data_length_update_t& d = w->data_length_update;
    QUOR_LOG_I(TAG, "PHY set done max_tx_octets: %d\r\nMax_tx_time: %d\r\nMax_rx_octets: %d\r\nMax_rx_time: %d",
               d.MaxTxOctets, d.MaxTxTime, d.MaxRxOctets, d.MaxRxTime);
  } else if (status == RSI_BLE_ERROR_PHY_REQUEST_REFUSED) {
    QUOR_LOG_I(TAG, "Retry setphy");
    // A refused request is retried 500 ms later through retry_phy_timer and on_phy_retry, and
    // again each time it is refused.
    quor_timer_start(w->retry_phy_timer, quor_ms_to_ticks(kPhyRetryMs));
  } else {
    QUOR_LOG_W(TAG, "Failed to set phy, error code : 0x%08lx", static_cast<unsigned long>(status));
  }
}

void handle_ltk_request(BleWorker* w) {
  QUOR_LOG_I(TAG, "BLEWorkerSmpLtkRequest");
  // With no bond the request gets a negative reply, which leaves the phone to pair afresh.
  if (w->pairing_info_available == 0) {
    QUOR_LOG_I(TAG, "Not paired device");
    const int32_t status = rsi_ble_ltk_req_reply(w->remote_dev_address, 0, nullptr);
    if (status != 0) QUOR_LOG_W(TAG, "ltk negative req reply cmd failed with reason = %lx \n", static_cast<unsigned long>(status));
    return;
  }
  const rsi_bt_event_encryption_enabled_t* bond = ble_security_get_pairing_data(w->security_data);
  // Bit 0 is always set and bit 7 carries the bond's sc_enable: sc_enable 1 gives 0x81, sc_enable
  // 0 gives 0x01.
  const uint8_t reply = static_cast<uint8_t>(1 | (bond->enabled & 1) | ((bond->sc_enable & 1) << 7));
  const int32_t status = rsi_ble_ltk_req_reply(w->remote_dev_address, reply, bond->localltk);
  if (status != 0) QUOR_LOG_W(TAG, "ltk req reply cmd failed with reason = %lx", static_cast<unsigned long>(status));
  QUOR_LOG_I(TAG, "Paired device");
  // A reconnecting bonded phone is reported to the host here, and the data-length and PHY setup
  // follows through BLEWorkerAdjustConnectionRequest.
  notify_host(w, true);
  raise(BLEWorkerAdjustConnectionRequest);
}

int32_t ble_worker_thread_callback(void* context) {
  auto* w = static_cast<BleWorker*>(context);
  QUOR_LOG_D(TAG, "Worker Thread Start");
  for (;;) {
    // Waits for any event bit; flags are handled in the order below, so one wake can hold, for
    // example, a confirmation and a write together.
    const uint32_t flags = quor_thread_flags_wait(BLEWorkerEvtAll, QuorFlagWaitAny, QuorWaitForever);
    if ((flags & QuorFlagError) != 0) continue;
    // Handled first so a sender blocked in chunk_send on another thread is woken without waiting
    // for the other events.
    if (flags & BLEWorkerEvtIndicateConfirm) quor_semaphore_release(w->indication_sem);
    if (flags & BLEWorkerEvtWrite) handle_write(w);
    if (flags & BLEWorkerEvtConnected) {
      // The address copied by on_connect becomes the peer for every later call until the next
      // connection; the log-once guards reset with it.
      memcpy(w->remote_dev_address, w->connection.dev_addr, sizeof w->remote_dev_address);
      address_text(w->remote_dev_address, w->str_remote_address);
      QUOR_LOG_I(TAG, "Connected, str_remote_address : %s", w->str_remote_address);
      w->state = BleWorkerStateConnected;
      w->connected = true;
      w->max_payload_size = kDefaultPayloadSize;
      w->first_tx_pack_logged = w->first_tx_method_logged = w->indicate_retry_logged = false;
    }
    if (flags & BLEWorkerEvtDisconnected) handle_disconnected(w);
    if (flags & BLEWorkerEvtReceiveRemoteFeatures) {
      QUOR_LOG_I(TAG, "Feature received is 0x%04X",
                 w->remote_dev_feature.remote_features[0] | (w->remote_dev_feature.remote_features[1] << 8));
    }
    if (flags & BLEWorkerEvtDataLengthChange) handle_data_length_change(w);
    if (flags & BLEWorkerAdjustConnectionRequest) {
      // When bit 0x20 of the first feature byte is set, a data length change is requested and the
      // driver's data-length event drives the PHY step; otherwise the PHY step is raised directly.
      if ((w->remote_dev_feature.remote_features[0] & 0x20) != 0) {
        QUOR_LOG_I(TAG, "[BLEWorkerReconfigure] rsi_ble_set_data_len");
        const int32_t status = rsi_ble_set_data_len(w->remote_dev_address, 251, 17040);
        if (status != 0) {
          QUOR_LOG_W(TAG, "Failed to set data length, error code : 0x%08lx", static_cast<unsigned long>(status));
        } else {
          QUOR_LOG_I(TAG, "LEN set done");
        }
      } else {
        raise(BLEWorkerEvtDataLengthChange);
      }
    }
    if (flags & BLEWorkerEvtPhyUpdateComplete) {
      QUOR_LOG_I(TAG, "Tx Phy rate = 0x%x  and Rx Phy rate = 0x%x", w->app_phy_update_complete.TxPhy,
                 w->app_phy_update_complete.RxPhy);
    }
    if (flags & BLEWorkerEvtConnUpdate) {
      const rsi_ble_event_conn_update_t& c = w->event_conn_update_complete;
      QUOR_LOG_I(TAG,
                 "Connection parameters update completed \r\n Connection interval = %d, Latency = %d, "
                 "Supervision Timeout = %d",
                 c.conn_interval, c.conn_latency, c.timeout);
    }
    if (flags & BLEWorkerEvtMtu) {
      const uint16_t mtu = w->app_ble_mtu_event.mtu_size;
      char text[BleAddressTextSize];
      address_text(w->app_ble_mtu_event.dev_addr, text);
      QUOR_LOG_I(TAG, "MTU size received from remote device(%s) is %u", text, mtu);
      // The smallest ATT MTU is 23: a phone claiming less still gets 20-byte chunks.
      w->max_payload_size = static_cast<uint16_t>((mtu >= 23 ? mtu : 23) - 3);
      QUOR_LOG_I(TAG, "Max payload size: %u", w->max_payload_size);
      // The buffer mode 1 and count 1 apply to this peer only, so they are set again on each MTU
      // event.
      const int32_t status = rsi_ble_set_wo_resp_notify_buf_info(w->remote_dev_address, 1, 1);
      if (status != 0) {
        QUOR_LOG_W(TAG, "Failed to set the buffer configuration mode, error: 0x%08lx", static_cast<unsigned long>(status));
      } else {
        QUOR_LOG_I(TAG, "Buffer configuration done for notify and set_att cmds buf mode = %d , max buff count =%d", 1, 1);
      }
    }
    // Exit is tested before the pairing flags, so any of those raised in the same wake are not
    // handled; the thread returns and ble_worker_stop's join completes.
    if (flags & BLEWorkerEvtExit) {
      stop_advertising();
      // The disconnection event comes after this thread ended: what it would release is
      // released here, so the next start finds no write or indication held.
      if (w->rx_pending_handle != 0) quor_semaphore_release(w->receive_sem);
      if (w->tx_pending_handle != 0) quor_semaphore_release(w->indication_sem);
      w->rx_pending_handle = 0;
      w->tx_pending_handle = 0;
      w->connected = false;
      memset(w->str_remote_address, 0, sizeof w->str_remote_address);
      w->state = BleWorkerStateIdle;
      return 0;
    }
    if (flags & BLEWorkerSmpResponse) {
      QUOR_LOG_I(TAG, "BLEWorkerSmpResponse");
      // Accepts the phone's pairing request with no input or output; the cleared flag makes the
      // next EncryptStarted save the new bond.
      const int32_t status = rsi_ble_smp_pair_response(w->remote_dev_address, RSI_BLE_IO_NO_INPUT_NO_OUTPUT, 1);
      if (status != 0) QUOR_LOG_W(TAG, "Passkey Status: %lX", static_cast<unsigned long>(status));
      w->pairing_info_available = 0;
    }
    if (flags & BLEWorkerSmpEncryptStarted) {
      QUOR_LOG_I(TAG, "BLEWorkerSmpEncryptStarted");
      // The bond is saved only on the first encryption after pairing; a bonded phone reconnecting
      // encrypts without a new save.
      if (w->pairing_info_available == 0) {
        w->pairing_info_available = 1;
        if (ble_security_save_data(w->security_data)) {
          QUOR_LOG_I(TAG, "Security data saved");
        } else {
          QUOR_LOG_W(TAG, "Failed to save Security");
        }
      }
    }
    if (flags & BLEWorkerSmpLtkRequest) handle_ltk_request(w);
    if (flags & BLEWorkerSmpSecurityKeys) {
      QUOR_LOG_I(TAG, "BLEWorkerSmpSecurityKeys");
      // After the identity keys arrive, address privacy is enabled and the bond saved again; the
      // host hears of the connection only when both succeed.
      if (ble_security_rpa_enable(w->security_data)) {
        if (ble_security_save_data(w->security_data)) {
          notify_host(w, true);
          QUOR_LOG_I(TAG, "Security keys saved");
        } else {
          QUOR_LOG_W(TAG, "Failed to save Security");
        }
      }
    }
    if (flags & BleWorkerSmpPairingFailed) {
      QUOR_LOG_W(TAG, "BleWorkerSmpPairingFailed");
      // The disconnection event that follows restarts advertising through handle_disconnected.
      const int32_t status = rsi_ble_disconnect(w->remote_dev_address);
      if (status != 0) QUOR_LOG_W(TAG, "failed disconnect status = %lx \n", static_cast<unsigned long>(status));
    }
  }
}

// --- Start-up --------------------------------------------------------------------------------------

// The GAP Appearance characteristic's value handle among the network processor's own attributes.
bool find_value_handle(uint16_t uuid16, uint16_t last_handle, uint16_t* handle) {
  // Reads each local attribute from handle 1 up to last_handle, skipping unreadable ones, until a
  // characteristic declaration names uuid16.
  for (uint16_t h = 1; h <= last_handle; ++h) {
    rsi_ble_resp_local_att_value_t value{};
    if (rsi_ble_get_local_att_value(h, &value) != 0 || value.handle == 0) continue;
    // A characteristic declaration: properties, value handle, 16-bit UUID.
    if (value.data_len == 5 && (value.data[3] | (value.data[4] << 8)) == uuid16) {
      *handle = static_cast<uint16_t>(value.data[1] | (value.data[2] << 8));
      return true;
    }
  }
  QUOR_LOG_I("BleUtil", "Exit");
  return false;
}

void hw_config(BleWorker* w) {
  // Loads the bond first so pairing_info_available is right before any callback can run.
  w->pairing_info_available = ble_security_init(w->security_data) ? 1 : 0;
  uint8_t local[RSI_DEV_ADDR_LEN] = {};
  const int32_t status = rsi_bt_get_local_device_address(local);
  if (status != 0) {
    QUOR_LOG_E(TAG, "Get local device address failed = 0x%08lx", static_cast<unsigned long>(status));
    // Without the local address the device cannot advertise, so start-up halts here.
    quor_crash("Get local device address failed");
  }
  char text[BleAddressTextSize];
  address_text(local, text);
  QUOR_LOG_I(TAG, "Local device address %s", text);
  // Callbacks are registered on every Init; the null slots are events the worker does not use.
  rsi_ble_gap_register_callbacks(nullptr, on_disconnect, on_phy_update, on_data_length, on_connect, nullptr,
                                 on_conn_update, nullptr);
  rsi_ble_smp_register_callbacks(nullptr, nullptr, nullptr, on_smp_failed, on_encrypt_started, on_ltk_request,
                                 on_security_keys, on_smp_response, nullptr);
  rsi_ble_gap_extended_register_callbacks(on_remote_features, on_more_data);
  rsi_ble_gatt_register_callbacks(nullptr, nullptr, on_write, nullptr, nullptr, on_mtu, nullptr,
                                  on_indication_confirmation);
  int32_t result = rsi_bt_set_local_name(reinterpret_cast<const uint8_t*>(kDefaultName));
  if (result != 0) {
    QUOR_LOG_W(TAG, "Failed to set default local name, error code : 0x%08lx", static_cast<unsigned long>(result));
  }
  ble_advertise_print_data(w->advertise);
  // The device's own address is also set as its random address.
  result = rsi_ble_set_random_address_with_value(local);
  if (result != 0) QUOR_LOG_W(TAG, "Failed to set address: %08lX", static_cast<unsigned long>(result));
  uint16_t appearance = 0;
  // Only the first 30 local handles are searched; if Appearance is not among them, it keeps its
  // default value.
  if (find_value_handle(0x2A01, 30, &appearance)) {
    const uint8_t value[2] = {0xC0, 0x00};
    rsi_ble_set_local_att_value(appearance, sizeof value, value);
  }
}

// A 16-bit UUID is copied as is; a 128-bit one is split as b[0..3] into data1, b[4..5] and b[6..7]
// into data2 and data3, both big-endian, and the rest into data4 in the swapped order below.
uuid_t prepare_uuid(const Char_UUID_t& uuid, uint8_t size) {
  uuid_t out{};
  out.size = size;
  if (size == 2) {
    out.val.val16 = uuid.Char_UUID_16;
    return out;
  }
  const uint8_t* b = uuid.Char_UUID_128;
  out.val.val128.data1 = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  out.val.val128.data2 = static_cast<uint16_t>((b[4] << 8) | b[5]);
  out.val.val128.data3 = static_cast<uint16_t>((b[6] << 8) | b[7]);
  const uint8_t data4[8] = {b[9], b[8], b[11], b[10], b[15], b[14], b[13], b[12]};
  memcpy(out.val.val128.data4, data4, sizeof data4);
  return out;
}

void add_attribute(const rsi_ble_req_add_att_t& attribute) {
  const int32_t status = rsi_ble_add_attribute(&attribute);
  if (status != 0) QUOR_LOG_W(TAG, "Status: %04lX", static_cast<unsigned long>(status));
}

bool chunk_send(BleWorker* w, uint16_t handle, uint16_t size, const uint8_t* data, uint16_t cccd_value) {
  // Indicates only while connected and with bit 1 of the CCCD value set, the bit the Bluetooth
  // standard uses for indications; otherwise the stored value is updated for the phone to read.
  if (w->connected && (cccd_value & 0x02) != 0) {
    if (!w->first_tx_method_logged) {
      w->first_tx_method_logged = true;
      QUOR_LOG_I(TAG, "INDICATE: %04X", handle);
    }
    // Set before sending so a disconnection meanwhile can release indication_sem and end the wait
    // early.
    w->tx_pending_handle = handle;
    int32_t status = 0;
    for (int attempt = 0; attempt < kIndicateAttempts; ++attempt) {
      status = rsi_ble_indicate_value(w->remote_dev_address, handle, size, data);
      if (status != RSI_ERROR_BLE_ATT_CMD_IN_PROGRESS) break;
      quor_delay_ms(kIndicateRetryPauseMs);
      if (!w->indicate_retry_logged) {
        w->indicate_retry_logged = true;
        QUOR_LOG_W(TAG, "Indicate retry: %04X", handle);
      }
    }
    if (status != 0) {
      QUOR_LOG_W(TAG, "Indication failed: %08lX", static_cast<unsigned long>(status));
      return false;
    }
    // Blocks the sending thread until the worker thread sees the confirmation, for at most 1 s.
    if (quor_semaphore_acquire(w->indication_sem, kIndicationTimeoutMs) != QuorStatusOk) {
      QUOR_LOG_W(TAG, "Indicate timeout expired");
      return false;
    }
    w->tx_pending_handle = 0;
    return true;
  }
  if (!w->first_tx_method_logged) {
    w->first_tx_method_logged = true;
    QUOR_LOG_I(TAG, "SET_VALUE: %04X", handle);
  }
  // Without indications each chunk overwrites the attribute value, so only the last chunk stays
  // readable.
  const int32_t status = rsi_ble_set_local_att_value(handle, size, data);
  if (status != 0) {
    QUOR_LOG_W(TAG, "Send fail %08lX", static_cast<unsigned long>(status));
    return false;
  }
  return true;
}

}  // namespace

void ble_worker_init(BleConnectionStateChanged connect_callback, void* ctx) {
  // Both the callback and its context are required; notify_host calls the callback without
  // checking it.
  quor_check(connect_callback != nullptr && ctx != nullptr);
  BleWorker* w = ble_worker_instance;
  if (w != nullptr) {
    // A second Init keeps the worker, its bond and its registered services, and starts over.
    ble_worker_stop();
  } else {
    // Everything is allocated once and kept across Init, Start and Stop; the thread is only
    // created here, not started.
    w = new BleWorker();
    w->thread = quor_thread_alloc_ex("BleWorker", 3072, ble_worker_thread_callback, w);
    w->indication_sem = quor_semaphore_alloc(1, 0);
    w->receive_sem = quor_semaphore_alloc(1, 1);
    w->security_data = ble_security_alloc();
    w->advertise = ble_advertise_alloc();
    w->retry_phy_timer = quor_timer_alloc(on_phy_retry, QuorTimerTypeOnce, nullptr);
    ble_worker_instance = w;
  }
  // State is set to Idle whether or not the stop above ran, so ble_worker_start can run again
  // after a second Init.
  w->state = BleWorkerStateIdle;
  w->on_connection_changed_cb = connect_callback;
  w->on_connection_changed_ctx = ctx;
  w->max_payload_size = kDefaultPayloadSize;
  ble_advertise_set_name(w->advertise, kDefaultName);
  hw_config(w);
}

bool ble_worker_exists() { return ble_worker_instance != nullptr; }

BleWorkerState ble_worker_get_state() {
  return ble_worker_instance != nullptr ? ble_worker_instance->state : BleWorkerStateIdle;
}

void ble_worker_start() {
  BleWorker* w = worker();
  if (w == nullptr) return;
  // Start runs only from Idle; an Init or a completed stop is needed between starts.
  if (w->state != BleWorkerStateIdle) {
    QUOR_LOG_I(TAG, "BLE not in Idle state, skip advertise start");
    return;
  }
  // Advertising begins before the thread runs; events raised before quor_thread_start are dropped
  // by raise.
  start_advertising(w->pairing_info_available != 0);
  w->state = BleWorkerStateAdvertising;
  // The thread made by Init is started again on every Enable: no heap churn per restart.
  quor_thread_start(w->thread);
}

void ble_worker_stop() {
  BleWorker* w = worker();
  // Does nothing unless the thread is running, so the state is reset only by the thread's exit
  // branch or by Init.
  if (w == nullptr || w->thread == nullptr || quor_thread_get_state(w->thread) != QuorThreadStateRunning) return;
  // The thread's exit branch stops advertising, disconnects and resets the pending handles; the
  // join returns after it has.
  quor_thread_flags_set(quor_thread_get_id(w->thread), BLEWorkerEvtExit);
  quor_thread_join(w->thread);
  QUOR_LOG_I(TAG, "BLE Stopped");
}

bool ble_worker_register_service(BleServiceObject* service) {
  BleWorker* w = worker();
  quor_check(w != nullptr && service != nullptr);
  const BleServiceDescriptor* config = service->config;
  rsi_ble_resp_add_serv_t added{};
  // The stack places the service at start_handle and each characteristic's attributes follow it in
  // order.
  if (rsi_ble_add_service(prepare_uuid(config->uuid, config->uuid_size), &added) != 0) return false;
  service->service_handler = added.serv_handler;
  service->handle = added.start_handle;
  // Each characteristic takes a declaration, a value and, when it notifies or indicates, a CCCD:
  // from start handle 10, a notifying characteristic uses 11, 12 and 13 and the next begins at 14.
  uint16_t h = added.start_handle;
  for (uint8_t i = 0; i < config->char_count; ++i) {
    BleCharacteristicObject* ch = service->chars[i];
    const BleCharacteristicDescriptor* d = ch->descriptor;
    const uuid_t uuid = prepare_uuid(d->uuid, d->uuid_size);

    rsi_ble_req_add_att_t declaration{};
    declaration.serv_handler = added.serv_handler;
    declaration.handle = static_cast<uint16_t>(h + 1);
    declaration.att_uuid.size = 2;
    declaration.att_uuid.val.val16 = 0x2803;
    declaration.property = RSI_BLE_ATT_PROPERTY_READ;
    declaration.data[0] = d->char_properties;
    // The declaration holds the properties in data[0], the value handle little-endian in
    // data[2..3] and the UUID from data[4].
    declaration.data[2] = static_cast<uint8_t>(h + 2);
    declaration.data[3] = static_cast<uint8_t>((h + 2) >> 8);
    if (d->uuid_size == 2) {
      declaration.data[4] = static_cast<uint8_t>(d->uuid.Char_UUID_16);
      declaration.data[5] = static_cast<uint8_t>(d->uuid.Char_UUID_16 >> 8);
      declaration.data_len = 6;
    } else {
      memcpy(declaration.data + 4, &uuid.val.val128, sizeof uuid.val.val128);
      declaration.data_len = 20;
    }
    add_attribute(declaration);

    rsi_ble_req_add_att_t value{};
    value.serv_handler = added.serv_handler;
    value.handle = static_cast<uint16_t>(h + 2);
    value.att_uuid = uuid;
    value.property = d->char_properties;
    value.config_bitmap = RSI_BLE_ATT_CONFIG_FIRMWARE_RESPONDS;
    const size_t size = ble_characteristic_get_data_size(ch);
    // The initial value is cut to RSI_BLE_MAX_ATT_VALUE bytes; an empty characteristic starts with
    // no value.
    value.data_len = static_cast<uint16_t>(size < RSI_BLE_MAX_ATT_VALUE ? size : RSI_BLE_MAX_ATT_VALUE);
    if (value.data_len > 0) memcpy(value.data, ble_characteristic_get_data(ch), value.data_len);
    add_attribute(value);

    // A CCCD with UUID 0x2902 is added only when the characteristic can notify or indicate, and
    // the handle step below depends on the same test.
    const bool cccd = (d->char_properties & (BleCharPropertyNotify | BleCharPropertyIndicate)) != 0;
    if (cccd) {
      rsi_ble_req_add_att_t descriptor{};
      descriptor.serv_handler = added.serv_handler;
      descriptor.handle = static_cast<uint16_t>(h + 3);
      descriptor.att_uuid.size = 2;
      descriptor.att_uuid.val.val16 = 0x2902;
      descriptor.property = RSI_BLE_ATT_PROPERTY_READ | RSI_BLE_ATT_PROPERTY_WRITE;
      descriptor.config_bitmap = RSI_BLE_ATT_CONFIG_FIRMWARE_RESPONDS;
      descriptor.data_len = 2;
      add_attribute(descriptor);
    }
    ble_characteristic_set_handle(ch, static_cast<uint16_t>(h + 2));
    // The entry stores the descriptor's intercom_index, which handle_write uses to pick the
    // characteristic from service->chars.
    add_entry(static_cast<uint16_t>(h + 2), service, d->intercom_index);
    if (cccd) {
      ble_characteristic_set_cccd_handle(ch, static_cast<uint16_t>(h + 3));
      add_entry(static_cast<uint16_t>(h + 3), service, d->intercom_index);
    }
    // Moves to the last handle used, so the next declaration lands right after it.
    h = static_cast<uint16_t>(h + (cccd ? 3 : 2));
  }
  return true;
}

void ble_worker_send(uint16_t handle, uint16_t data_size, const uint8_t* data, uint16_t cccd_value) {
  BleWorker* w = worker();
  if (w == nullptr || handle == 0) return;
  uint16_t sent = 0;
  // Splits the data into chunks of max_payload_size: 500 bytes at 237 go as 237, 237 and 26; a
  // failed chunk ends the transfer.
  while (sent < data_size) {
    const uint16_t payload = w->max_payload_size;
    const uint16_t size = static_cast<uint16_t>(data_size - sent < payload ? data_size - sent : payload);
    if (!w->first_tx_pack_logged) {
      w->first_tx_pack_logged = true;
      ble_worker_util_log_payload(handle, 0, data + sent, size);
    }
    if (!chunk_send(w, handle, size, data + sent, cccd_value)) {
      QUOR_LOG_W(TAG, "Tx terminated!");
      return;
    }
    sent = static_cast<uint16_t>(sent + size);
  }
}

void ble_worker_receive_confirm(uint16_t handle, uint8_t cccd_value) {
  BleWorker* w = worker();
  if (w == nullptr) return;
  // Only a confirmation for the handle recorded by handle_write is answered; zero or any other
  // handle is logged and ignored.
  if (handle != w->rx_pending_handle || handle == 0) {
    // The phone left before the host acknowledged: the disconnection gave the turn back already.
    QUOR_LOG_W(TAG, "Receive confirm for %04X without a pending write", handle);
    return;
  }
  // The phone is answered with an indication confirm when connected with bit 1 of the CCCD value
  // set, and with a write response otherwise.
  const int32_t status = w->connected && (cccd_value & 0x02) != 0 ? rsi_ble_indicate_confirm(w->remote_dev_address)
                                                                   : rsi_ble_gatt_write_response(w->remote_dev_address, 0);
  // The pending write is cleared and receive_sem released even when the response fails, so the
  // next write can reach the host.
  w->rx_pending_handle = 0;
  quor_semaphore_release(w->receive_sem);
  if (status != 0) QUOR_LOG_W(TAG, "Recv fail %08lX", static_cast<unsigned long>(status));
}

bool ble_worker_forget_pairing() {
  BleWorker* w = worker();
  if (w == nullptr) return false;
  // Advertising, and any connection with it, is stopped while the bond is removed so the old
  // accept list cannot stay in force.
  const bool advertising = w->state == BleWorkerStateAdvertising;
  if (advertising) stop_advertising();
  // Address privacy is turned off before the keys it uses are deleted.
  ble_security_rpa_disable();
  const bool deleted = ble_security_delete_data(w->security_data);
  // The flag is cleared even if the delete fails, so later LTK requests get a negative reply and
  // advertising is open.
  w->pairing_info_available = 0;
  if (advertising) start_advertising(false);
  if (deleted) QUOR_LOG_I(TAG, "Security data removed");
  return deleted;
}

bool ble_worker_pairing_exists() { return worker() != nullptr && worker()->pairing_info_available != 0; }

void ble_worker_set_name(const char* new_name) {
  BleWorker* w = worker();
  if (w == nullptr) return;
  // The name lives in both the advertising payload and the stack's local name, so advertising is
  // stopped around the change and restarted.
  const bool advertising = w->state == BleWorkerStateAdvertising;
  if (advertising) stop_advertising();
  ble_advertise_set_name(w->advertise, new_name);
  const int32_t status = rsi_bt_set_local_name(reinterpret_cast<const uint8_t*>(new_name));
  if (status != 0) QUOR_LOG_W(TAG, "Failed to set local name, error code : 0x%08lx", static_cast<unsigned long>(status));
  if (advertising) start_advertising(false);
}

void ble_worker_util_log_payload(uint16_t handle, int chunk_num, const uint8_t* data, size_t size) {
  char text[64];
  size_t at = 0;
  // Stops while three bytes remain, room for a two-character escape and the terminator: "A\nB"
  // logs as A\nB with a backslash, and non-printable bytes as dots.
  for (size_t i = 0; i < size && at + 3 < sizeof text; ++i) {
    const uint8_t c = data[i];
    if (c == '\n' || c == '\r') {
      text[at++] = '\\';
      text[at++] = c == '\n' ? 'n' : 'r';
    } else {
      text[at++] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
    }
  }
  text[at] = '\0';
  // The size logged is the full chunk size even when the text was cut short.
  QUOR_LOG_I("BleUtil", "H[%04X] C[%d] S[%d]: %s", handle, chunk_num, static_cast<int>(size), text);
}

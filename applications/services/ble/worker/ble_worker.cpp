// The worker's state and the calls the BLE service makes. The network processor's BLE calls
// are not in the driver yet: until they are, the worker keeps its state, the advertised name and
// the link figures, registers services without attribute handles, and no phone can connect.
#include "worker/ble_worker.h"

#include "quor/core/quor_check.h"
#include "quor/core/quor_log.h"
#include "worker/ble_advertise.h"

#define TAG "BleWorker"

struct BleWorker {
  BleWorkerState state;
  BleConnectionStateChanged on_connection_changed_cb;
  void* on_connection_changed_ctx;
  uint8_t pairing_info_available;
  uint16_t max_payload_size;
  BleAdvertiseContext* advertise;
};

BleWorker* ble_worker_instance = nullptr;

namespace {

constexpr uint16_t kDefaultPayloadSize = 237;
constexpr const char* kDefaultName = "Talovar";

}  // namespace

void ble_worker_init(BleConnectionStateChanged connect_callback, void* ctx) {
  quor_check(connect_callback != nullptr && ctx != nullptr);
  if (ble_worker_instance != nullptr) {
    ble_worker_stop();
    ble_advertise_free(ble_worker_instance->advertise);
    delete ble_worker_instance;
  }
  auto* worker = new BleWorker();
  worker->state = BleWorkerStateIdle;
  worker->on_connection_changed_cb = connect_callback;
  worker->on_connection_changed_ctx = ctx;
  worker->max_payload_size = kDefaultPayloadSize;
  worker->advertise = ble_advertise_alloc();
  ble_advertise_set_name(worker->advertise, kDefaultName);
  ble_advertise_print_data(worker->advertise);
  ble_worker_instance = worker;
}

bool ble_worker_exists() { return ble_worker_instance != nullptr; }

BleWorkerState ble_worker_get_state() {
  return ble_worker_instance != nullptr ? ble_worker_instance->state : BleWorkerStateIdle;
}

void ble_worker_start() {
  BleWorker* worker = ble_worker_instance;
  if (worker == nullptr) return;
  if (worker->state != BleWorkerStateIdle) {
    QUOR_LOG_I(TAG, "BLE not in Idle state, skip advertise start");
    return;
  }
  worker->state = BleWorkerStateAdvertising;
  QUOR_LOG_I(TAG, "Start advertising...");
}

void ble_worker_stop() {
  BleWorker* worker = ble_worker_instance;
  if (worker == nullptr || worker->state == BleWorkerStateIdle) return;
  worker->state = BleWorkerStateIdle;
  QUOR_LOG_I(TAG, "BLE Stopped");
}

bool ble_worker_register_service(BleServiceObject* service) {
  quor_check(service != nullptr);
  return true;
}

void ble_worker_send(uint16_t, uint16_t, const uint8_t*, uint16_t) {}

void ble_worker_receive_confirm(uint16_t, uint8_t) {}

bool ble_worker_forget_pairing() {
  BleWorker* worker = ble_worker_instance;
  if (worker == nullptr) return false;
  const bool existed = worker->pairing_info_available != 0;
  worker->pairing_info_available = 0;
  if (existed) QUOR_LOG_I(TAG, "Security data removed");
  return existed;
}

bool ble_worker_pairing_exists() {
  return ble_worker_instance != nullptr && ble_worker_instance->pairing_info_available != 0;
}

void ble_worker_set_name(const char* new_name) {
  BleWorker* worker = ble_worker_instance;
  if (worker == nullptr) return;
  ble_advertise_set_name(worker->advertise, new_name);
}

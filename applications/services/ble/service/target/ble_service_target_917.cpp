// What a service does with each command from the host, and with the phone's writes (Run).
#include <string.h>

#include "quor/core/quor_log.h"
#include "service/ble_service.h"
#include "toolbox/warning_limit.h"
#include "worker/ble_worker.h"

#define TAG "BleService917"

namespace {

// Forwards a value the host sent to the phone.
void on_value_from_host(size_t data_size, void* data, void* context) {
  auto* ch = static_cast<BleCharacteristicObject*>(context);
  ble_worker_send(ble_characteristic_get_handle(ch), static_cast<uint16_t>(data_size),
                  static_cast<const uint8_t*>(data), ble_characteristic_get_cccd_value(ch));
}

// The host acknowledged a value the phone wrote: the phone gets its answer.
void on_host_acknowledged(void* context) {
  auto* ch = static_cast<BleCharacteristicObject*>(context);
  ble_worker_receive_confirm(ble_characteristic_get_handle(ch), ble_characteristic_get_cccd_value(ch));
}

// A frame whose pack breaks the service's limits: nothing is applied, the host gets the command
// back with result 0. Warnings at most once a second (the service thread is the only caller).
void refuse(BleServiceObject* service, uint8_t command, const char* why) {
  static WarningLimit limit;
  ++service->refused_frames;
  uint32_t left_out = 0;
  if (warning_limit_allow(&limit, &left_out)) {
    QUOR_LOG_W(TAG, "%s - refused a frame from the host: %s (%lu more left out)", service->config->name, why,
               static_cast<unsigned long>(left_out));
  }
  ble_service_prepare_send_intercom_frame(service, static_cast<BleServiceCommandEnum>(command),
                                          BleIntercomFrameTypeResponse, 0, nullptr, 0);
}

bool execute_init(BleServiceObject* service, size_t data_size, const uint8_t* data) {
  uint32_t count = 0;
  if (data_size >= sizeof count) memcpy(&count, data, sizeof count);
  if (count == 0) {
    ble_service_set_error(service, "Empty init data");
    refuse(service, BleServiceCommandInit, "empty init data");
    return false;
  }
  if (service->registered) {
    // Attribute handles are given once: the service is in the database already.
    refuse(service, BleServiceCommandInit, "service already initialised");
    return false;
  }
  if (const char* why = ble_service_check_intercom_service_data(service, data, data_size)) {
    ble_service_set_error(service, "Failed to parse service data");
    refuse(service, BleServiceCommandInit, why);
    return false;
  }
  if (!ble_service_parse_intercom_service_data(service, data, data_size)) {
    ble_service_set_error(service, "Failed to parse service data");
    return false;
  }
  for (uint8_t i = 0; i < service->config->char_count; ++i) {
    BleCharacteristicObject* ch = service->chars[i];
    ble_characteristic_register_update_callback(ch, on_value_from_host, ch);
    ble_characteristic_register_tx_done_callback(ch, on_host_acknowledged, ch);
  }
  if (!ble_worker_register_service(service)) {
    ble_service_set_error(service, "Failed to register service");
    return false;
  }
  service->registered = true;
  service->ready = true;
  return ble_service_send_data(service, BleServiceCommandInit, BleIntercomFrameTypeResponse, false);
}

bool execute_update(BleServiceObject* service, size_t data_size, const uint8_t* data) {
  if (const char* why = ble_service_check_intercom_service_data(service, data, data_size)) {
    refuse(service, BleServiceCommandUpdate, why);
    return false;
  }
  if (!ble_service_parse_intercom_service_data(service, data, data_size)) {
    static WarningLimit limit;
    uint32_t left_out = 0;
    if (warning_limit_allow(&limit, &left_out)) QUOR_LOG_W(TAG, "%s - update decode error", service->config->name);
    return false;
  }
  ble_service_send_data(service, BleServiceCommandUpdate, BleIntercomFrameTypeResponse, true);
  return true;
}

}  // namespace

bool ble_service_target_execute(BleServiceObject* service, BleIntercomFrameType /*frame_type*/, uint8_t command,
                                size_t data_size, const uint8_t* data) {
  switch (command) {
    case BleServiceCommandInit:
      return execute_init(service, data_size, data);
    case BleServiceCommandUpdate:
      return execute_update(service, data_size, data);
    case BleServiceCommandRun:
      ble_service_send_data(service, BleServiceCommandUpdate, BleIntercomFrameTypeRequest, true);
      return false;
    case BleServiceCommandDeinit:
      return false;
    default:
      // Frames are checked on arrival: no other command gets here.
      QUOR_LOG_W(TAG, "%s - Unknown command", service->config->name);
      return false;
  }
}

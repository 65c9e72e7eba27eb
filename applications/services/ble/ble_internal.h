// The service's object, its events and the command engine, shared by its sources.
#pragma once

#include <stdbool.h>
#include <stdint.h>
#include <wire/ble.h>

#include "ble/ble.h"
#include "intercom/intercom.h"
#include "quor/core/quor_event_loop.h"
#include "quor/core/quor_message_queue.h"
#include "quor/core/quor_mutex.h"
#include "quor/core/quor_semaphore.h"
#include "quor/core/quor_string.h"
#include "service/ble_service.h"
#include "toolbox/warning_limit.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BLE_TAG "BLE"
#define BLE_917_TAG "BLE_917"

typedef enum {
  BleEventTypeInitOnStart = 1,
  BleEventTypeEnableOnStart = 2,
  BleEventTypeApiCommand = 4,  // reserved: there is no local command buffer
  BleEventTypeFrameReceived = 8,
  BleEventTypeDeviceNameChanged = 16,
  BleEventTypeIntercomInit = 32,
  BleEventTypeIntercomDeinit = 64,
  // Not one of the protocol's: a frame the host got wrong waits in `refused` for its answer.
  BleEventTypeFrameRefused = 128,
} BleEventType;

typedef enum {
  BleCommandEngineExtractFrameSourceCommandBuffer = 0,  // reserved
  BleCommandEngineExtractFrameSourceIntercomBuffer = 1,
} BleCommandEngineExtractFrameSource;

typedef bool (*BleCommandHandler)(BleIntercomFrameGeneric* frame, void* context);
typedef BleIntercomFrameGeneric* (*BleCommandEngineExtractFrame)(Ble* ble, BleCommandEngineExtractFrameSource source);

typedef struct {
  BleCommandHandler request;
  BleCommandHandler response;
} BleCommandItem;

typedef struct {
  uint8_t commands_count;
  const BleCommandItem* commands;
  BleCommandEngineExtractFrame extract_frame;
  Ble* ble;
} BleCommandEngine;

typedef void (*BleServicePostProcessCallback)(BleServiceObject* service, bool result, void* context);

enum {
  BleRefusedQueueLength = 4,
};

struct Ble {
  uint8_t status;  // BleServiceStatus
  QuorMutex* ble_lock;
  QuorSemaphore* mailbox_lock;
  BleIntercomFrameGeneric mailbox;
  BleCommandEngine* engine;
  QuorMessageQueue* message_queue;  // BleServiceObject*
  QuorEventLoop* event_loop;
  Intercom* intercom;
  IntercomChannel* intercom_ch;
  QuorString* error;
  BleServiceObject* services[BleServiceIndexCount];
  uint8_t remote_device_address[BleAddressTextSize];
  BleServicePostProcessCallback service_post_process_callback;
  // Headers of frames the host got wrong, answered with result 0 by the service's thread.
  QuorMessageQueue* refused;
  WarningLimit refused_limit;  // receive thread only
  uint32_t refused_frames;
};

extern const BleCommandItem ble_commands[BleCommandCount];

BleCommandEngine* ble_command_engine_alloc(Ble* ble, const BleCommandItem* commands, uint8_t commands_count,
                                           BleCommandEngineExtractFrame extract_frame);
bool ble_command_engine_run(BleCommandEngine* engine, BleCommandEngineExtractFrameSource source);

void ble_backend_intercom_rx_callback(const void* data, size_t data_size, void* context);
void ble_intercom_state_callback(const void* item, void* context);
void ble_set_service_post_process_callback(Ble* ble, BleServicePostProcessCallback callback);
void ble_invoke_retry_command_on_internal_event(Ble* ble, BleSystemCommand command, BleEventType retry_event,
                                                uint32_t retry_timeout);
void ble_connection_changed_callback(void* ctx, bool connected, const uint8_t* remote_dev_address);
void ble_service_init_wait_callback(BleServiceObject* service, bool result, void* context);

// Sends `frame` (14 + data_size bytes) as a Request or a Response from System; true when every
// byte was handed to the link within 1000 ms.
bool ble_command_request_process(Ble* ble, BleIntercomFrameGeneric* frame);
bool ble_command_response_process(Ble* ble, BleIntercomFrameGeneric* frame);

// Status the host hears while not connected: Connectable with a bond, else Advertising.
uint8_t ble_status_when_unconnected(void);

#ifdef __cplusplus
}
#endif

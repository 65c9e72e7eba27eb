// One GATT service of the device: its characteristics, the frames it exchanges with the host on
// channel Ble, and the processing of those frames on the BLE service's thread.
//
// Threads: the intercom's receive thread fills `input_frame` (ble_service_process_mailbox), the
// worker thread stores phone writes and queues a Run (ble_service_enqueue_run), the BLE service
// thread processes (ble_service_process). All processing holds `service_lock`.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "intercom/intercom.h"
#include "quor/core/quor_message_queue.h"
#include "quor/core/quor_mutex.h"
#include "quor/core/quor_semaphore.h"
#include "quor/core/quor_string.h"
#include "service/ble_characteristic.h"
#include "service/ble_service_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// A staging buffer for one frame, owned by whoever took `lock`.
typedef struct {
  bool pending;
  QuorSemaphore* lock;
  size_t size;  // allocated bytes, at most 1004
  uint8_t* buf;
  size_t free_offset;
} BleServiceFrame;

struct BleServiceObject {
  bool ready;  // the host's Init was processed and the service registered
  const BleServiceDescriptor* config;
  BleCharacteristicObject** chars;  // by intercom_index
  QuorMessageQueue* message_queue;  // the BLE service's queue of BleServiceObject*
  QuorMutex* service_lock;
  IntercomChannel* intercom_ch;
  BleServiceFrame* input_frame;
  BleServiceFrame* output_frame;
  QuorString* error;
  void* context;
  uint32_t sequence_num;  // frames sent
  void* service_handler;  // the network processor's reference
  uint16_t handle;        // start handle in the network processor's database
  bool registered;        // handles are given once; a second Init is refused
  uint32_t refused_frames;  // frames from the host that broke the limits
};

BleServiceObject* ble_service_alloc(const BleServiceDescriptor* descriptor, QuorMessageQueue* message_queue,
                                    IntercomChannel* intercom_ch);

// Receive thread: stages a frame checked with ble_frame_check and queues the service.
void ble_service_process_mailbox(BleServiceObject* service, const uint8_t* frame, size_t size);
// Worker thread: queues the service for a Run (the phone wrote a value).
void ble_service_enqueue_run(BleServiceObject* service);
// BLE service thread: handles the staged frame, or a Run when none is staged.
bool ble_service_process(BleServiceObject* service);
void ble_service_deinit(BleServiceObject* service);
bool ble_service_is_ready(const BleServiceObject* service);
const char* ble_service_get_error(const BleServiceObject* service);
bool ble_service_lock(BleServiceObject* service);
void ble_service_unlock(BleServiceObject* service);
void ble_service_set_error(BleServiceObject* service, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Sends the characteristics (all, or the modified ones) as one frame; false when there was
// nothing to send or it could not be sent.
bool ble_service_send_data(BleServiceObject* service, BleServiceCommandEnum command, BleIntercomFrameType frame_type,
                           bool modified_only);
// Null when a value pack of `size` bytes keeps the service's limits (entries inside the pack,
// indexes, value sizes within the capacities), else what is wrong with it.
const char* ble_service_check_intercom_service_data(BleServiceObject* service, const uint8_t* pack, size_t size);
// Applies a value pack from the host (`size` bytes). False at the first entry refused.
bool ble_service_parse_intercom_service_data(BleServiceObject* service, const uint8_t* pack, size_t size);

// --- ble_service_frame -----------------------------------------------------------------------------

BleServiceFrame* ble_service_frame_alloc(void);
// Takes the frame, waiting at most `timeout_ms`.
bool ble_service_frame_take(BleServiceFrame* frame, uint32_t timeout_ms);
// Empties the frame (zeroed) and gives it back.
void ble_service_frame_release(BleServiceFrame* frame);
// Appends `size` bytes, growing the buffer up to 1004 bytes in all; false beyond that.
bool ble_service_frame_append(BleServiceFrame* frame, const void* data, size_t size);
// Header and data to the host; the service's frame counter goes into `num`.
bool ble_service_prepare_send_intercom_frame(BleServiceObject* service, BleServiceCommandEnum command,
                                             BleIntercomFrameType frame_type, uint8_t result, const uint8_t* data,
                                             size_t size);

// --- target (ble_service_target_917) ---------------------------------------------------------------

bool ble_service_target_execute(BleServiceObject* service, BleIntercomFrameType frame_type, uint8_t command,
                                size_t data_size, const uint8_t* data);

#ifdef __cplusplus
}
#endif

// The serial control: port ownership and log routing, changed only on its own thread.
#include "quor_hal/quor_hal_serial_control.h"

#include "quor/core/quor_check.h"
#include "quor/core/quor_chip_size.h"
#include "quor/core/quor_event_flag.h"
#include "quor/core/quor_log.h"
#include "quor/core/quor_message_queue.h"
#include "quor/core/quor_thread.h"

namespace {

// Capacity of the request queue; request puts with QuorWaitForever, so a sender that finds it full
// waits for room.
constexpr uint32_t kQueueMessages = 8;
constexpr size_t kThreadStackBytes = 512;
// The bit the control thread sets on a request's event flag once that request's handler has
// returned.
constexpr uint32_t kApiLockDone = 1u << 0;
// Bounds checked by quor_hal_serial_control_set_logging_config, both ends inclusive.
constexpr uint32_t kMinLogBaud = 9600;
constexpr uint32_t kMaxLogBaud = 4000000;
// The rate init gives the log on the ULP UART.
constexpr uint32_t kDefaultLogBaud = 230400;

// The values index kHandlers, so their order must match that array's order.
typedef enum {
  QuorHalSerialControlMessageTypeStop = 0,
  QuorHalSerialControlMessageTypeAcquire = 1,
  QuorHalSerialControlMessageTypeRelease = 2,
  QuorHalSerialControlMessageTypeIsBusy = 3,
  QuorHalSerialControlMessageTypeLogging = 4,
} QuorHalSerialControlMessageType;

// Carried through the queue; input and output point at the sender's variables and are typed by the
// handler chosen by `type`.
struct QuorHalSerialControlMessage {
  QuorHalSerialControlMessageType type;
  QuorEventFlag* api_lock;  // the sender waits on it; null: nobody waits
  void* input;
  void* output;
};
// A type and three pointers: the queue's 16-byte messages on the chip (twice that with a 64-bit
// host's pointers).
QUOR_CHIP_SIZE(QuorHalSerialControlMessage, 16);
static_assert(sizeof(QuorHalSerialControlMessage) == 4 * sizeof(void*));

// Input of a Logging request; an id equal to QuorHalSerialIdMax means no port.
struct QuorHalSerialControlMessageInputLogging {
  QuorHalSerialId id;
  uint32_t baud_rate;
};

// Heap-allocated once by init; after that, the log fields and in_use flags are changed only by
// handlers on the control thread.
struct QuorHalSerialControl {
  QuorHalSerialHandle handles[QuorHalSerialIdMax];
  QuorMessageQueue* queue;
  QuorThread* thread;
  // QuorHalSerialIdMax until the first Logging request; kept even while that port is owned, so
  // release can hand the log back to it.
  QuorHalSerialId log_config_serial_id;
  uint32_t log_config_serial_baud_rate;
  // Kept so attach_log can remove the same handler it added.
  QuorLogHandler log_handler;
  QuorHalSerialHandle* log_serial;  // the port the log writes to, or null
};

// Null until init; init checks that it is still null, so a second init fails a check.
QuorHalSerialControl* control = nullptr;

// Log handler: context is the port's handle, and each write waits until the whole chunk is handed
// to the port.
void write_log(const uint8_t* data, size_t size, void* context) {
  if (size == 0) return;
  quor_hal_serial_tx(static_cast<QuorHalSerialHandle*>(context), data, size, QuorWaitForever);
}

// Moves the log to `handle` (null: nowhere).
void attach_log(QuorHalSerialHandle* handle) {
  // The handler is removed before the port is deinitialized, so no log write reaches a closed
  // port.
  if (control->log_serial != nullptr) {
    quor_log_remove_handler(control->log_handler);
    quor_hal_serial_deinit(control->log_serial);
    control->log_serial = nullptr;
  }
  if (handle == nullptr) return;
  control->log_serial = handle;
  // Opens the port at the configured log rate before the handler can write, replacing any rate a
  // previous owner set.
  quor_hal_serial_init(handle, control->log_config_serial_baud_rate);
  control->log_handler = QuorLogHandler{write_log, handle};
  quor_log_add_handler(control->log_handler);
}

QuorHalSerialHandle* handle_of(QuorHalSerialId id) {
  // Ids come from callers' requests, so this bounds the array index.
  quor_check(id < QuorHalSerialIdMax);
  return &control->handles[id];
}

// Returning false is what ends the control thread's serving loop.
bool handle_stop(void* /*input*/, void* /*output*/) { return false; }

bool handle_acquire(void* input, void* output) {
  QuorHalSerialHandle* handle = handle_of(*static_cast<QuorHalSerialId*>(input));
  auto* result = static_cast<QuorHalSerialHandle**>(output);
  // Already owned: the caller gets null and the current owner keeps the port.
  if (handle->in_use) {
    *result = nullptr;
    return true;
  }
  // Taking the log port from the log: the handler is removed and the port closed before the new
  // owner gets it.
  if (control->log_serial == handle) attach_log(nullptr);
  handle->in_use = true;
  *result = handle;
  return true;
}

bool handle_release(void* input, void* /*output*/) {
  auto* handle = static_cast<QuorHalSerialHandle*>(input);
  // Releasing a port that is not owned fails the assertion.
  quor_assert(handle->in_use);
  // The owner's settings are cleared before the port goes back to the pool or to the log.
  quor_hal_serial_deinit(handle);
  handle->in_use = false;
  // A released log port gets the log back, reopened at the log rate.
  if (handle->id == control->log_config_serial_id) attach_log(handle);
  return true;
}

bool handle_is_busy(void* input, void* output) {
  *static_cast<bool*>(output) = handle_of(*static_cast<QuorHalSerialId*>(input))->in_use;
  return true;
}

bool handle_logging(void* input, void* /*output*/) {
  const auto* config = static_cast<QuorHalSerialControlMessageInputLogging*>(input);
  // The config is stored even when that port is owned, so a later release attaches the log there.
  control->log_config_serial_id = config->id;
  control->log_config_serial_baud_rate = config->baud_rate;
  const bool real_port = config->id < QuorHalSerialIdMax;
  // Both QuorHalSerialIdMax and an owned port pass null, which detaches the log.
  attach_log(real_port && !control->handles[config->id].in_use ? &control->handles[config->id]
                                                               : nullptr);
  return true;
}

using Handler = bool (*)(void* input, void* output);

// Indexed by QuorHalSerialControlMessageType; every handler returns true except handle_stop.
constexpr Handler kHandlers[] = {handle_stop, handle_acquire, handle_release, handle_is_busy,
                                 handle_logging};

int32_t control_thread(void* /*context*/) {
  bool serving = true;
  // After a stop the queue is still drained, so no sender already waiting is left hanging.
  while (serving || quor_message_queue_get_count(control->queue) > 0) {
    QuorHalSerialControlMessage message;
    // After a stop, the loop reaches this call only while the queue count is above zero.
    quor_check(quor_message_queue_get(control->queue, &message, QuorWaitForever) == QuorStatusOk);
    // Guards the index into kHandlers.
    quor_check(message.type <= QuorHalSerialControlMessageTypeLogging);
    if (!kHandlers[message.type](message.input, message.output)) serving = false;
    // Set only after the handler returns, so the sender reads outputs that are fully written.
    if (message.api_lock != nullptr) quor_event_flag_set(message.api_lock, kApiLockDone);
  }
  return 0;
}

// Blocks the caller until the control thread has handled the message; input and output may point
// at the caller's stack because the caller stays here until then.
void request(QuorHalSerialControlMessageType type, void* input, void* output) {
  // Each request gets its own event flag, freed after the wait.
  QuorHalSerialControlMessage message = {type, quor_event_flag_alloc(), input, output};
  quor_check(quor_message_queue_put(control->queue, &message, QuorWaitForever) == QuorStatusOk);
  const uint32_t flags =
      quor_event_flag_wait(message.api_lock, kApiLockDone, QuorFlagWaitAny, QuorWaitForever);
  quor_check((flags & QuorFlagError) == 0);
  quor_event_flag_free(message.api_lock);
}

}  // namespace

extern "C" {

void quor_hal_serial_control_init(void) {
  quor_check(control == nullptr);
  control = new QuorHalSerialControl{};
  // Each handle carries its own id, which release compares with the log config.
  for (uint8_t id = 0; id < QuorHalSerialIdMax; ++id) control->handles[id].id = id;
  // No log port until the Logging request at the end of init.
  control->log_config_serial_id = QuorHalSerialIdMax;
  control->queue = quor_message_queue_alloc(kQueueMessages, sizeof(QuorHalSerialControlMessage));
  control->thread =
      quor_thread_alloc_ex("SerialControlDriver", kThreadStackBytes, control_thread, nullptr);
  quor_thread_set_priority(control->thread, QuorThreadPriorityHighest);
  quor_thread_start(control->thread);
  // Sent through the now-running thread like any caller's request, attaching the log to the ULP
  // UART at 230,400 baud.
  quor_hal_serial_control_set_logging_config(QuorHalSerialIdUlpuart, kDefaultLogBaud);
}

QuorHalSerialHandle* quor_hal_serial_control_acquire(QuorHalSerialId id) {
  quor_check(control != nullptr);
  QuorHalSerialHandle* handle = nullptr;
  // The handler writes either the handle or null when the port is already owned.
  request(QuorHalSerialControlMessageTypeAcquire, &id, &handle);
  return handle;
}

void quor_hal_serial_control_release(QuorHalSerialHandle* handle) {
  quor_check(control != nullptr && handle != nullptr);
  request(QuorHalSerialControlMessageTypeRelease, handle, nullptr);
}

bool quor_hal_serial_control_is_busy(QuorHalSerialId id) {
  quor_check(control != nullptr);
  bool busy = false;
  request(QuorHalSerialControlMessageTypeIsBusy, &id, &busy);
  return busy;
}

void quor_hal_serial_control_set_logging_config(QuorHalSerialId id, uint32_t baud) {
  // QuorHalSerialIdMax itself passes and means no port.
  quor_check(id <= QuorHalSerialIdMax);
  quor_check(baud >= kMinLogBaud && baud <= kMaxLogBaud);
  // Before init the call only checks its arguments and does nothing else.
  if (control == nullptr) return;
  // Any handle answers the question; the log may be headed for no port at all.
  quor_check(quor_hal_serial_is_baud_rate_supported(
      &control->handles[id < QuorHalSerialIdMax ? id : 0], baud));
  QuorHalSerialControlMessageInputLogging input = {id, baud};
  request(QuorHalSerialControlMessageTypeLogging, &input, nullptr);
}

void quor_hal_serial_control_stop(void) {
  quor_check(control != nullptr);
  // The stop handler returns false; the thread then serves whatever is still queued and returns.
  request(QuorHalSerialControlMessageTypeStop, nullptr, nullptr);
}

}  // extern "C"

#include "device.h"

#include <cstring>

#include "firmware_test.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_log.h"
#include "quor/core/quor_message_queue.h"
#include "quor/core/quor_record.h"
#include "quor/core/quor_thread.h"
#include "quor/quor.h"
#include "quor_hal/quor_hal.h"
#include "vantor/vantor.h"

extern "C" int quor_fw_main(void);

namespace system_test {

namespace {

constexpr size_t kTestThreadStackBytes = 4096;
constexpr size_t kInitThreadStackBytes = 1024;
// Frames the echo holds; when full, the receive thread waits and flow control holds the host.
constexpr uint32_t kEchoDepth = 4;

std::function<void()>& test_body() {
  static std::function<void()> body;
  return body;
}

int32_t run_test_body(void*) {
  test_body()();
  return 0;
}

struct EchoFrame {
  uint8_t channel_id;
  uint16_t size;
  uint8_t data[IntercomFrameDataSizeMax];
};

struct EchoChannel {
  QuorMessageQueue* queue;
  uint8_t channel_id;
};

// Only the receive thread calls this, one frame at a time.
void on_echo_rx(const uint8_t* data, size_t size, void* context) {
  static EchoFrame frame;
  const auto* channel = static_cast<const EchoChannel*>(context);
  frame.channel_id = channel->channel_id;
  frame.size = static_cast<uint16_t>(size);
  std::memcpy(frame.data, data, size);
  quor_check(quor_message_queue_put(channel->queue, &frame, QuorWaitForever) == QuorStatusOk);
}

}  // namespace

sim::Machine& boot_firmware(std::function<void()> body) {
  talovar_test_log_port_capture_start();
  sim::Machine& machine = sim::Machine::instance();
  if (!body) {
    machine.boot([] { quor_fw_main(); });
    return machine;
  }
  test_body() = std::move(body);
  // The firmware's main with one more thread: main offers no place to add one.
  machine.boot([] {
    quor_init();
    quor_log_set_level(QuorLogLevelDebug);
    quor_hal_init_early();
    quor_thread_start(quor_thread_alloc_ex("Init", kInitThreadStackBytes, init_task, nullptr));
    quor_thread_start(quor_thread_alloc_ex("Test", kTestThreadStackBytes, run_test_body, nullptr));
    quor_run();
  });
  return machine;
}

std::string log() { return talovar_test_log_captured(); }

Intercom* open_intercom() { return static_cast<Intercom*>(quor_record_open(INTERCOM_RECORD_NAME)); }

IntercomStatus intercom_status(Intercom* intercom) {
  uint8_t status = 0;
  quor_state_get(intercom_get_state(intercom), &status);
  return static_cast<IntercomStatus>(status);
}

void run_echo(uint32_t channels) {
  Intercom* intercom = open_intercom();
  QuorMessageQueue* queue = quor_message_queue_alloc(kEchoDepth, sizeof(EchoFrame));
  static EchoChannel echo[IntercomChannelIdMax];
  static IntercomChannel* opened[IntercomChannelIdMax];
  for (uint8_t id = 0; id < IntercomChannelIdMax; ++id) {
    if ((channels & (1u << id)) == 0) continue;
    echo[id] = EchoChannel{queue, id};
    opened[id] = intercom_channel_open(intercom, static_cast<IntercomChannelId>(id), on_echo_rx,
                                       &echo[id]);
  }
  static EchoFrame frame;
  for (;;) {
    quor_check(quor_message_queue_get(queue, &frame, QuorWaitForever) == QuorStatusOk);
    if (frame.size > 0) intercom_tx(opened[frame.channel_id], frame.data, frame.size, QuorWaitForever);
  }
}

}  // namespace system_test

#include "fuzz_device.h"

#include <wire/cli.h>
#include <wire/status_lights.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>

#include "cli/cli_registry.h"
#include "device.h"
#include "firmware_test.h"
#include "intercom_internal.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_memmgr.h"
#include "quor/core/quor_record.h"
#include "quor/core/quor_thread.h"

namespace fuzz {

namespace {

constexpr uint64_t kBootTime = 2 * sim::kSec;  // far more than the link needs to come up
constexpr uint64_t kRestLimit = 3 * sim::kSec;
constexpr uint32_t kDisconnectRepeatTicks = 250;
// The smallest heap block there is (an 8-byte header and 8 bytes of payload): what a leak loses at least.
constexpr size_t kSmallestBlock = 16;
// A 1024-byte frame takes about 0.91 ms on the line: the receive thread never sees two closer.
constexpr uint32_t kFrameTicks = 1;
constexpr uint32_t kJobFlag = 1;
constexpr size_t kLogTail = 6000;  // of the log shown with a finding
constexpr size_t kNotesMax = 4000;

struct Device {
  std::unique_ptr<sim::HostPeer> peer;
  Intercom* intercom = nullptr;
  QuorThreadId thread = nullptr;
  std::function<void()> job;
  bool job_done = true;
  size_t heap_at_rest = 0;
  std::string bad_output;  // what the device sent on channel Cli that it must not
  std::string notes;       // the input, in words
};

Device& device() {
  static Device d;
  return d;
}

// The device thread: one job per wake-up, for ever.
void serve_jobs() {
  device().thread = quor_thread_get_current_id();
  for (;;) {
    quor_thread_flags_wait(kJobFlag, QuorFlagWaitAny, QuorWaitForever);
    device().job();
    device().job_done = true;
  }
}

// Runs on the peer's side for every message the device sends on channel Cli.
void check_cli_output(std::span<const uint8_t> message) {
  const CliIntercomMessageCheck check = cli_intercom_message_check(message.data(), message.size());
  std::string& bad = device().bad_output;
  if (check != CliIntercomMessageCheckOk) {
    bad = std::string("the device sent a malformed Cli message: ") + cli_intercom_message_check_text(check);
  } else if (cli_intercom_status_type(message[0]) == CliIntercomMessageTypeSpawn) {
    bad = "the device sent a Spawn";
  } else if (cli_intercom_status_type(message[0]) == CliIntercomMessageTypeData && message.size() < 2) {
    bad = "the device sent an empty Data message";
  }
}

// `crash` halts the device on purpose, which is no finding; a fuzzer types it easily (Tab
// completes it), so the harness replaces it with a command that does nothing.
void harmless(PipeSide*, QuorString*, void*) {}

}  // namespace

void boot(IntercomRxCallback debug_callback) {
  Device& d = device();
  if (d.peer) return;
  talovar_test::Boot<talovar_test::BootStage::Firmware>(serve_jobs, {.thread_name = "Fuzz"});
  d.peer = std::make_unique<sim::HostPeer>();
  d.peer->record_frames(false);
  d.peer->open_channel(IntercomChannelIdCli, check_cli_output);
  d.peer->open_channel(IntercomChannelIdDebug);
  d.peer->attach();
  run(kBootTime);
  const bool ready = run_job(
      [debug_callback] {
        Device& dev = device();
        dev.intercom = system_test::open_intercom();
        intercom_channel_open(dev.intercom, IntercomChannelIdDebug, debug_callback, nullptr);
        auto* registry = static_cast<CliRegistry*>(quor_record_open(RECORD_CLI));
        cli_registry_add_command(registry, "crash", CliCommandFlagDefault, harmless, nullptr);
        quor_record_close(RECORD_CLI);
        // The Debug channel's announcement is on its way; let it leave before measuring.
        quor_delay_tick(10);
        dev.heap_at_rest = memmgr_get_free_heap();
      },
      sim::kSec);
  if (!ready) finding("the harness's device thread did not start");
  start_input();
}

sim::HostPeer& peer() { return *device().peer; }
Intercom* intercom() { return device().intercom; }

bool run_job(std::function<void()> job, uint64_t limit) {
  Device& d = device();
  if (!d.job_done) finding("a job was started while the last one still runs");
  d.job = std::move(job);
  d.job_done = false;
  sim::Machine& machine = sim::Machine::instance();
  machine.run_in_isr([] { quor_thread_flags_set(device().thread, kJobFlag); });
  const uint64_t deadline = machine.now_ns() + limit;
  while (!d.job_done && machine.now_ns() < deadline) run(sim::kMs);
  return d.job_done;
}

void run(uint64_t span) {
  const sim::StopReason reason = sim::Machine::instance().run_for(span);
  if (reason == sim::StopReason::Halted) finding("the device halted");
  if (reason == sim::StopReason::Deadlock) finding("the device deadlocked");
  Device& d = device();
  if (!d.peer->status().ok()) finding("the link failed: " + d.peer->status().describe());
  if (!d.bad_output.empty()) finding(d.bad_output);
}

bool deliver(const IntercomFrame& frame) {
  const bool accepted = intercom_rx_handle_frame(device().intercom, &frame);
  quor_delay_tick(kFrameTicks);
  return accepted;
}

bool deliver(uint8_t channel, const void* payload, size_t size) {
  static IntercomFrame frame;  // only the device thread delivers
  intercom_build_frame(&frame, channel, payload, size);
  return deliver(frame);
}

void measure_rest() {
  if (!run_job([] { device().heap_at_rest = memmgr_get_free_heap(); }, sim::kSec)) {
    finding("the harness's device thread did not measure the heap");
  }
}

void back_to_rest() {
  const uint8_t disconnect = cli_intercom_status_pack(CliIntercomMessageTypeDisconnect, 0);
  // A running light preset keeps its state on the heap for as long as it runs: that is the
  // device's state, not a leak, so the light is switched off (an all-zero command) as well.
  const StatusLightsCommand lights_off{};
  size_t heap = 0;
  const bool returned = run_job(
      [&] {
        for (;;) {
          deliver(IntercomChannelIdCli, &disconnect, 1);
          deliver(IntercomChannelIdStatusLights, &lights_off, sizeof lights_off);
          for (uint32_t t = 0; t < kDisconnectRepeatTicks; ++t) {
            heap = memmgr_get_free_heap();
            // A leak leaves less free than at rest, by a whole block at least. More is state the
            // host's frames made the device let go of (a service the host deinitialised), not a
            // fault. Less by under a block is no lost block: a block placed anew took a hole whose
            // remainder was too small to split off (first fit keeps it with the block).
            if (heap + kSmallestBlock > device().heap_at_rest) return;
            quor_delay_tick(1);
          }
        }
      },
      kRestLimit);
  if (!returned) {
    finding("not back at rest 3 s after Disconnect: free heap " + std::to_string(heap) +
            " bytes, at rest " + std::to_string(device().heap_at_rest));
  }
}

std::vector<uint8_t> take_message(const uint8_t* data, size_t size, size_t* at, uint8_t kind,
                                  size_t usual_size) {
  size_t length = usual_size;
  if ((kind & 0x7F) > 3) {
    const size_t quarter = *at < size ? data[(*at)++] : 0;
    length = std::min<size_t>(quarter * 4, IntercomFrameDataSizeMax);
  }
  std::vector<uint8_t> message(length, 0);
  const size_t n = std::min(length, size - *at);
  if (n > 0) std::memcpy(message.data(), data + *at, n);
  *at += n;
  return message;
}

bool pause(uint8_t kind) {
  if ((kind & 0x80) == 0) return false;
  const uint32_t ms = (kind & 0x7Fu) * 10u;
  note("pause " + std::to_string(ms) + " ms");
  run(ms * sim::kMs);
  return true;
}

void expect_warnings_limited(const char* tag, uint64_t since_ns) {
  const std::string log = talovar_test::Log();
  const std::string piece = std::string("[W][") + tag + "]";
  size_t lines = 0;
  for (size_t at = log.find(piece); at != std::string::npos; at = log.find(piece, at + 1)) ++lines;
  // One at once, then one per whole second, one more for a second boundary passed meanwhile;
  // each may come with a line counting those left out.
  const uint64_t allowed = 2 * (2 + (sim::Machine::instance().now_ns() - since_ns) / sim::kSec);
  if (lines > allowed) {
    finding(std::to_string(lines) + " warnings of " + tag + " in " +
            std::to_string((sim::Machine::instance().now_ns() - since_ns) / sim::kMs) +
            " ms: not limited to one a second");
  }
}

void start_input() {
  talovar_test_log_capture_clear();
  device().notes.clear();
}

void note(const std::string& line) {
  std::string& notes = device().notes;
  if (notes.size() < kNotesMax) notes += line + "\n";
}

void show_log_if_asked() {
  static const bool asked = std::getenv("TALOVAR_FUZZ_LOG") != nullptr;
  if (!asked) return;
  const std::string log = talovar_test::Log();
  std::fprintf(stderr, "==== device log:\n%s\n==== end\n", log.c_str());
}

void finding(const std::string& what) {
  std::string log = talovar_test::Log();
  if (log.size() > kLogTail) log = "...\n" + log.substr(log.size() - kLogTail);
  sim::Machine& machine = sim::Machine::instance();
  // What stopped the machine, or else what every task waits on.
  const std::string report =
      machine.stop_report().empty() ? "tasks:\n" + machine.task_report() : machine.stop_report();
  std::fprintf(stderr,
               "\n==== fuzz finding: %s\n%s%s==== the input:\n%s==== device log (end):\n%s\n==== end\n",
               what.c_str(), report.c_str(), report.empty() ? "" : "\n", device().notes.c_str(),
               log.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace fuzz

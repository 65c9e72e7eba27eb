#include "fuzz_device.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "cli/cli_registry.h"
#include "device.h"
#include "firmware_test.h"
#include "quor/core/quor_memmgr.h"
#include "quor/core/quor_record.h"
#include "quor/core/quor_thread.h"

namespace fuzz {

namespace {

constexpr uint32_t kJobFlag = 1;
// The end of the log that goes with a finding.
constexpr size_t kLogTail = 6000;

struct Device {
  std::unique_ptr<sim::HostPeer> peer;
  QuorThreadId thread = nullptr;
  std::function<void()> job;
  bool job_done = true;
  size_t heap_at_rest = 0;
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

// `crash` halts the device on purpose, which is no finding; the fuzzer types it easily (Tab
// completes it), so it is replaced by a command that does nothing.
void harmless(PipeSide*, QuorString*, void*) {}

}  // namespace

sim::HostPeer& boot(const std::function<void(sim::HostPeer&)>& prepare) {
  Device& d = device();
  if (d.peer) return *d.peer;
  system_test::boot_firmware(serve_jobs);
  d.peer = std::make_unique<sim::HostPeer>();
  d.peer->record_frames(false);
  if (prepare) prepare(*d.peer);
  d.peer->attach();
  run(kBootTime);
  if (!d.peer->status().ok()) finding("the link did not come up: " + d.peer->status().describe());
  if (!run_job(
          [] {
            auto* registry = static_cast<CliRegistry*>(quor_record_open(RECORD_CLI));
            cli_registry_add_command(registry, "crash", CliCommandFlagDefault, harmless, nullptr);
            quor_record_close(RECORD_CLI);
            device().heap_at_rest = memmgr_get_free_heap();
          },
          sim::kSec)) {
    finding("the device did not take the harness's first job");
  }
  talovar_test_log_capture_clear();
  return *d.peer;
}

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
}

size_t heap_at_rest() { return device().heap_at_rest; }

void finding(const std::string& what) {
  std::string log = system_test::log();
  if (log.size() > kLogTail) log = "...\n" + log.substr(log.size() - kLogTail);
  const std::string& report = sim::Machine::instance().stop_report();
  std::fprintf(stderr, "\n==== fuzz finding: %s\n%s%s==== device log (end):\n%s\n==== end\n",
               what.c_str(), report.c_str(), report.empty() ? "" : "\n", log.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace fuzz

// The shell over the intercom: how close `log` comes to the Cli channel's limit when the system
// logs without pause. One machine per process (scripts/bench starts one per benchmark); the
// figure is reported as a counter.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "device.h"
#include "firmware_fixture.h"
#include "host/cli_client.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_log.h"
#include "quor_hal/quor_hal_serial_control.h"
#include "sim/host_peer.h"
#include "sim/machine.h"

namespace {

using talovar_test::Boot;
using talovar_test::BootStage;

// The channel's limit: 63 payload bytes per 1024-byte frame, a frame taking 10 bits a byte at
// 11,250,000 baud.
constexpr double kFrameSeconds = 1024.0 * 10 / 11'250'000;
constexpr double kCliPayloadPerSecondMax =
    static_cast<double>(CliIntercomMessagePayloadMax) / kFrameSeconds;

constexpr uint64_t kSettle = 500 * sim::kMs;
constexpr uint64_t kWarmUp = sim::kSec;
constexpr uint64_t kMeasured = 10 * sim::kSec;

std::atomic<bool> flood{false};

// On the device: once told, logs without pause. The log console moves to the otherwise unused
// UART1 at its fastest rate, so the 230,400-baud console does not set the pace; the shell's pipe
// and the intercom do.
void log_flood() {
  quor_hal_serial_control_set_logging_config(QuorHalSerialIdUart1, 4'000'000);
  while (!flood.load()) quor_delay_tick(10);
  for (uint32_t n = 0;; ++n) {
    QUOR_LOG_I("Flood", "line %lu of a steady stream of log output for the shell",
               static_cast<unsigned long>(n));
  }
}

void cli_stream_ratio(benchmark::State& state) {
  sim::Machine& machine = Boot<BootStage::Firmware>(log_flood);
  sim::HostPeer peer;
  peer.record_frames(false);
  uint64_t received = 0;
  talovar::host::CliClient client([&peer](std::span<const uint8_t> message) {
    peer.send(IntercomChannelIdCli, std::vector<uint8_t>(message.begin(), message.end()));
    return true;
  });
  std::string greeting;
  client.set_output_handler([&](std::span<const uint8_t> bytes) {
    received += bytes.size();
    if (greeting.size() < 4096) greeting.append(bytes.begin(), bytes.end());
  });
  peer.open_channel(IntercomChannelIdCli,
                    [&client](std::span<const uint8_t> m) { client.receive(m); });
  peer.attach();
  machine.run_for(sim::kSec);
  client.spawn();
  machine.run_for(kSettle);
  client.type("log\r");
  machine.run_for(kSettle);
  if (greeting.find("Press CTRL+C to stop...") == std::string::npos) {
    state.SkipWithError("the log command did not start");
    return;
  }
  flood = true;
  machine.run_for(kWarmUp);
  const uint64_t before = received;
  for (auto _ : state) machine.run_for(kMeasured);
  if (!peer.status().ok() || client.state() != talovar::host::CliClient::State::Open) {
    state.SkipWithError(("the connection ended: " + peer.status().describe()).c_str());
    return;
  }
  const double per_second = static_cast<double>(received - before) / (kMeasured / 1e9);
  state.counters["cli_Bps"] = per_second;
  state.counters["cli_stream_ratio"] = per_second / kCliPayloadPerSecondMax;
}

BENCHMARK(cli_stream_ratio)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

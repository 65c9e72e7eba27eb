// The intercom's figures: sustained payload throughput on the simulated line, and the cost of
// taking in one frame on the device. One machine per process, so each benchmark runs once per
// process (scripts/bench starts one process per benchmark) and reports its figure as a counter.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "device.h"
#include "firmware_fixture.h"
#include "intercom_internal.h"
#include "quor/core/quor_kernel.h"
#include "sim/host_peer.h"
#include "sim/machine.h"

namespace {

using talovar_test::Boot;
using talovar_test::BootStage;


constexpr uint64_t kWarmUp = sim::kSec;
constexpr uint64_t kMeasured = 10 * sim::kSec;
// Bytes per host send; two sends stay queued, so the link never runs out of work.
constexpr size_t kChunk = 8 * IntercomFrameDataSizeMax;

struct Traffic {
  uint64_t to_device = 0;    // payload handed to the line
  uint64_t from_device = 0;  // payload received
};

void keep_sending(sim::HostPeer& peer, Traffic& traffic) {
  peer.send(IntercomChannelIdDebug, std::vector<uint8_t>(kChunk, 0x5A), UINT64_MAX,
            [&peer, &traffic](size_t sent) {
              traffic.to_device += sent;
              // Nothing goes once the link has ended (also when the peer goes away).
              if (sent > 0) keep_sending(peer, traffic);
            });
}

// The host sends without pause on the Debug channel; the device echoes every frame back.
void intercom_payload_ratio(benchmark::State& state) {
  sim::Machine& machine =
      Boot<BootStage::Firmware>([] { system_test::run_echo(1u << IntercomChannelIdDebug); });
  sim::HostPeer peer;
  peer.record_frames(false);
  Traffic traffic;
  peer.open_channel(IntercomChannelIdDebug,
                    [&traffic](std::span<const uint8_t> payload) { traffic.from_device += payload.size(); });
  peer.attach();
  keep_sending(peer, traffic);
  keep_sending(peer, traffic);
  machine.run_for(kWarmUp);
  const Traffic before = traffic;
  for (auto _ : state) machine.run_for(kMeasured);
  if (!peer.status().ok()) {
    state.SkipWithError(peer.status().describe().c_str());
    return;
  }
  const double seconds = static_cast<double>(kMeasured) / sim::kSec;
  const double to_device = static_cast<double>(traffic.to_device - before.to_device) / seconds;
  const double from_device = static_cast<double>(traffic.from_device - before.from_device) / seconds;
  state.counters["to_device_Bps"] = to_device;
  state.counters["from_device_Bps"] = from_device;
  // Both directions at once: the figure is the slower one.
  state.counters["intercom_payload_ratio"] = std::min(to_device, from_device) / system_test::kIntercomPayloadPerSecondMax;
}

BENCHMARK(intercom_payload_ratio)->Iterations(1)->Unit(benchmark::kSecond);

// Frames taken in by the receive path; TALOVAR_FRAME_RX_FRAMES overrides (scripts/bench runs
// fewer under valgrind, where it counts the instructions of frame_rx_measured_loop).
uint64_t frames_to_take() {
  const char* text = std::getenv("TALOVAR_FRAME_RX_FRAMES");
  return text != nullptr ? std::strtoull(text, nullptr, 10) : 200'000;
}

struct RxRun {
  uint64_t frames = 0;
  uint64_t delivered = 0;
  double wall_ns = 0;
  bool done = false;
};
RxRun rx_run;

void count_frame(const uint8_t*, size_t, void* context) { ++*static_cast<uint64_t*>(context); }

// The measured loop alone, under a name of its own: valgrind's instruction count starts and stops
// here, so the receive thread's own frames (the peer's ChannelReady) stay out of the figure.
[[gnu::noinline]] void frame_rx_measured_loop(Intercom* intercom, const IntercomFrame* frame, uint64_t frames) {
  for (uint64_t i = 0; i < frames; ++i) {
    benchmark::DoNotOptimize(intercom_rx_handle_frame(intercom, frame));
  }
}

// Validation (size, CRC over 1022 bytes) and dispatch of a full Debug frame to its channel's
// callback, as the receive thread does for each frame the DMA brought in.
void frame_rx_ns(benchmark::State& state) {
  rx_run.frames = frames_to_take();
  sim::Machine& machine = Boot<BootStage::Firmware>([] {
    Intercom* intercom = system_test::open_intercom();
    intercom_channel_open(intercom, IntercomChannelIdDebug, count_frame, &rx_run.delivered);
    static IntercomFrame frame;
    std::vector<uint8_t> payload(IntercomFrameDataSizeMax);
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 31 + 7);
    intercom_build_frame(&frame, IntercomChannelIdDebug, payload.data(), payload.size());
    const auto start = std::chrono::steady_clock::now();
    frame_rx_measured_loop(intercom, &frame, rx_run.frames);
    rx_run.wall_ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    rx_run.done = true;
  });
  sim::HostPeer peer;
  peer.open_channel(IntercomChannelIdDebug);
  peer.attach();
  for (auto _ : state) machine.run_for(sim::kSec);
  if (!rx_run.done || rx_run.delivered != rx_run.frames) {
    state.SkipWithError("the frames were not all delivered");
    return;
  }
  state.counters["frame_rx_ns"] = rx_run.wall_ns / static_cast<double>(rx_run.frames);
  state.counters["frames"] = static_cast<double>(rx_run.frames);
}

BENCHMARK(frame_rx_ns)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

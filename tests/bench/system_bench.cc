// The whole firmware on the simulated machine with a host attached: how fast an idle device
// simulates, and what share of the CPU the device's idle work and a light preset take (the
// kernel's run-time statistics over charged CPU time). One machine per process, so each
// benchmark runs once per process and reports its figure as a counter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "device.h"
#include "firmware_fixture.h"
#include "rtos/freertos.h"
#include "sim/host_peer.h"
#include "sim/machine.h"
#include "wire/status_lights.h"

namespace {

using talovar_test::Boot;
using talovar_test::BootStage;

// Virtual time the link needs to come up before measuring.
constexpr uint64_t kLinkUp = 10 * sim::kSec;

// The kernel's run-time counters are 32-bit cycle counts at 180 MHz: they wrap every 23.8 s.
// A span is measured in slices shorter than that, each slice's difference taken modulo 2^32.
constexpr uint64_t kSlice = 10 * sim::kSec;

struct Counters {
  uint32_t total = 0;
  uint32_t idle = 0;
};

// Read between runs: the idle task's counter and the total.
Counters read_counters() {
  TaskStatus_t tasks[64];
  Counters c;
  const UBaseType_t n = uxTaskGetSystemState(tasks, 64, &c.total);
  for (UBaseType_t i = 0; i < n; ++i) {
    if (std::strcmp(tasks[i].pcTaskName, "(-_-)") == 0) c.idle = tasks[i].ulRunTimeCounter;
  }
  return c;
}

// Runs the machine for `span` and returns the busy share of the CPU over it, in percent.
double busy_pct_over(sim::Machine& machine, uint64_t span) {
  uint64_t total = 0, idle = 0;
  Counters before = read_counters();
  for (uint64_t done = 0; done < span; done += kSlice) {
    machine.run_for(std::min(kSlice, span - done));
    const Counters after = read_counters();
    total += static_cast<uint32_t>(after.total - before.total);
    idle += static_cast<uint32_t>(after.idle - before.idle);
    before = after;
  }
  return total == 0 ? 0 : 100.0 * (1.0 - static_cast<double>(idle) / static_cast<double>(total));
}

double wall_seconds(const std::function<void()>& fn) {
  const auto start = std::chrono::steady_clock::now();
  fn();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// An hour of an idle device: every service up, the host attached, heartbeats both ways.
void sim_speed(benchmark::State& state) {
  sim::Machine& machine = Boot<BootStage::Firmware>(nullptr);
  sim::HostPeer peer;
  peer.attach();
  machine.run_for(kLinkUp);
  const double virtual_seconds = 3600;
  double wall = 0;
  for (auto _ : state) wall = wall_seconds([&] { machine.run_for(3600 * sim::kSec); });
  state.counters["sim_speed"] = virtual_seconds / wall;
  state.counters["cpu_cost"] = machine.cpu_cost() ? 1 : 0;
}

// Share of the CPU not idle while only the heartbeats run, over 10 minutes.
void cpu_idle_pct_heartbeat(benchmark::State& state) {
  sim::Machine& machine = Boot<BootStage::Firmware>(nullptr);
  sim::HostPeer peer;
  peer.attach();
  machine.run_for(kLinkUp);
  double busy = 0;
  for (auto _ : state) busy = busy_pct_over(machine, 600 * sim::kSec);
  state.counters["cpu_idle_pct_heartbeat"] = 100.0 - busy;
}

// What the Fade preset (a 10 ms tick) adds to the busy share: 60 s with it against the mean of
// 60 s with the light off before and after (the link's start-up work is over by then).
void run_preset(sim::HostPeer& peer, StatusLightsPreset preset) {
  StatusLightsCommand command{};
  command.id = StatusLightsCommandIdRunPreset;
  command.run_preset.preset = static_cast<uint8_t>(preset);
  command.run_preset.color = {0x00, 0x80, 0xFF, 0x00};
  const auto* bytes = reinterpret_cast<const uint8_t*>(&command);
  peer.send(IntercomChannelIdStatusLights, std::vector<uint8_t>(bytes, bytes + sizeof command));
}

void status_lights_cpu_pct(benchmark::State& state) {
  sim::Machine& machine = Boot<BootStage::Firmware>(nullptr);
  sim::HostPeer peer;
  peer.open_channel(IntercomChannelIdStatusLights);
  peer.attach();
  machine.run_for(kLinkUp + 30 * sim::kSec);
  double added = 0, with_fade = 0, without = 0;
  for (auto _ : state) {
    const double before = busy_pct_over(machine, 60 * sim::kSec);
    run_preset(peer, StatusLightsPresetFade);
    machine.run_for(sim::kSec);  // the preset starts
    with_fade = busy_pct_over(machine, 60 * sim::kSec);
    run_preset(peer, StatusLightsPresetOff);
    machine.run_for(sim::kSec);
    without = (before + busy_pct_over(machine, 60 * sim::kSec)) / 2;
    added = with_fade - without;
  }
  state.counters["status_lights_cpu_pct"] = added;
  state.counters["busy_pct_with_fade"] = with_fade;
  state.counters["busy_pct_light_off"] = without;
}

// Real-time mode under load: the host sends on the Debug channel without pause and the device
// echoes every frame back, both directions at the line's rate. Virtual seconds per wall second
// over 5 s of virtual time; below 1.0 the device falls behind the wall clock.
void keep_sending(sim::HostPeer& peer) {
  peer.send(IntercomChannelIdDebug, std::vector<uint8_t>(8 * 1019, 0x5A), UINT64_MAX, [&peer](size_t sent) {
    if (sent > 0) keep_sending(peer);
  });
}

void realtime_load_ratio(benchmark::State& state) {
  sim::Machine& machine = Boot<BootStage::Firmware>(
      [] { system_test::run_echo(1u << IntercomChannelIdDebug); },
      {.machine = sim::MachineOptions{.realtime = true}});
  sim::HostPeer peer;
  peer.record_frames(false);
  peer.open_channel(IntercomChannelIdDebug, [](std::span<const uint8_t>) {});
  peer.attach();
  machine.run_for(2 * sim::kSec);
  keep_sending(peer);
  keep_sending(peer);
  double wall = 0;
  for (auto _ : state) wall = wall_seconds([&] { machine.run_for(5 * sim::kSec); });
  state.counters["realtime_load_ratio"] = 5.0 / wall;
}

BENCHMARK(sim_speed)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(cpu_idle_pct_heartbeat)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(status_lights_cpu_pct)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(realtime_load_ratio)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

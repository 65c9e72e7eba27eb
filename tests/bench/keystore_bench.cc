// The key storage's figures, with the whole firmware on the simulated board. One machine per
// process, so each benchmark runs once per process (scripts/bench starts one process per
// benchmark) and reports its figure as a counter.
#include <benchmark/benchmark.h>
#include <wire/crypto_backup.h>
#include <wire/intercom_frame.h>
#include <wire/intercom_link.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "firmware_fixture.h"
#include "sim/host_peer.h"
#include "sim/machine.h"

namespace {

using talovar_test::Boot;
using talovar_test::BootStage;

// One frame on the line: every message takes a whole frame, 10 bits a byte at the link's rate.
constexpr double kFrameSeconds =
    static_cast<double>(IntercomFrameSize) * 10 / static_cast<double>(IntercomLinkBaudRate);
// What a Read cannot beat: its 41 messages (the Ask and 40 blocks) on the line and the 39
// pauses of 10 ms between the blocks.
constexpr double kReadLimitSeconds = 41 * kFrameSeconds + 39 * CryptoBackupBlockIntervalMs / 1000.0;

// A backup of the whole key storage area over channel CryptoBackup: from the host handing the
// Read to the line to the last block's arrival, against the limit above.
void backup_read_ratio(benchmark::State& state) {
  sim::Machine& machine = Boot<BootStage::Firmware>({});
  sim::HostPeer peer;
  peer.record_frames(false);
  uint64_t last_block_ns = 0;
  unsigned blocks = 0;
  peer.open_channel(IntercomChannelIdCryptoBackup, [&](std::span<const uint8_t> payload) {
    CryptoBackupEvent event;
    if (payload.size() != sizeof event) return;
    std::memcpy(&event, payload.data(), sizeof event);
    if (event.cmd != CryptoBackupCmdRead) return;
    ++blocks;
    last_block_ns = machine.now_ns();
  });
  peer.attach();
  machine.run_for(2 * sim::kSec);
  CryptoBackupEvent read;
  crypto_backup_event_init(&read, CryptoBackupCmdRead);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&read);
  uint64_t sent_ns = 0;
  for (auto _ : state) {
    sent_ns = machine.now_ns();
    peer.send(IntercomChannelIdCryptoBackup, std::vector<uint8_t>(bytes, bytes + sizeof read));
    machine.run_for(sim::kSec);
  }
  if (!peer.status().ok() || blocks != CryptoBackupBlockCount) {
    state.SkipWithError("the Read did not bring 40 blocks");
    return;
  }
  const double seconds = static_cast<double>(last_block_ns - sent_ns) / 1e9;
  state.counters["read_ms"] = seconds * 1000;
  state.counters["limit_ms"] = kReadLimitSeconds * 1000;
  state.counters["backup_read_ratio"] = kReadLimitSeconds / seconds;
}

BENCHMARK(backup_read_ratio)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

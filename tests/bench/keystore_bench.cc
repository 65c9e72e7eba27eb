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
#include "quor/core/quor_record.h"
#include "quor_hal/quor_hal_crypto_storage.h"
#include "sim/host_peer.h"
#include "sim/machine.h"
#include "wifi/wifi.h"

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

// The main partition filled to its end value (15 slots of 996 data bytes, one of 995), then the
// virtual time a read of the last key takes: the walk reads every header and every slot's data
// before it (the CRC of each is checked on the way).
void keystore_lookup_us(benchmark::State& state) {
  static uint64_t lookup_ns = 0;
  static QuorHalCryptoStatus found = QuorHalCryptoStatusFail;
  static int stored = 0;
  sim::Machine& machine = Boot<BootStage::Firmware>([] {
    quor_record_open(RECORD_WIFI);
    std::vector<uint8_t> data(QUOR_HAL_CRYPTO_KEY_DATA_SIZE, 0x5A);
    for (uint32_t id = 1; id <= 16; ++id) {
      QuorHalCryptoKey* key = nullptr;
      quor_hal_crypto_key_init_raw(&key, QuorHalCryptoKeyTypeMatterAttestation, data.data(), id == 16 ? 995 : 996);
      stored += quor_hal_crypto_storage_write_ex(key, QuorHalCryptoPartitionMain, id, nullptr) == QuorHalCryptoStatusOk;
      quor_hal_crypto_key_free(key);
    }
    QuorHalCryptoKey* key = nullptr;
    const uint64_t start = sim::Machine::instance().now_ns();
    found = quor_hal_crypto_storage_read(&key, QuorHalCryptoPartitionMain, QuorHalCryptoKeyTypeMatterAttestation, 16);
    lookup_ns = sim::Machine::instance().now_ns() - start;
    quor_hal_crypto_key_free(key);
    quor_record_close(RECORD_WIFI);
  });
  sim::HostPeer peer;
  peer.record_frames(false);
  peer.attach();
  for (auto _ : state) {
    for (int i = 0; i < 600 && !talovar_test::BodyDone(); ++i) machine.run_for(100 * sim::kMs);
  }
  if (!talovar_test::BodyDone() || stored != 16 || found != QuorHalCryptoStatusOk) {
    state.SkipWithError("the main partition was not filled, or its last key not found");
    return;
  }
  state.counters["keystore_lookup_us"] = static_cast<double>(lookup_ns) / 1000;
}

BENCHMARK(keystore_lookup_us)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

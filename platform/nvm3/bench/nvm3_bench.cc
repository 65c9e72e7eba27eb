// The object store's costs in virtual time, from the flash model's documented timings (see
// sim/flash.h), and its write amplification. Deterministic: the figures depend on the code and
// the timings only. One benchmark per process (scripts/bench).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "nvm3/nvm3.h"
#include "sim/flash.h"

namespace {

void fresh_store() {
  auto& flash = sim::flash::chip();
  for (uint32_t a = NVM3_AREA_ADDRESS; a < NVM3_AREA_ADDRESS + NVM3_AREA_SIZE; a += sim::flash::kSectorSize)
    flash.erase_sector(a);
  nvm3_initDefault();
  flash.reset_stats();
}

std::vector<uint8_t> bytes(size_t size, uint32_t seed) {
  std::vector<uint8_t> v(size);
  std::mt19937 rng(seed);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// A store holding 60 objects of 116 bytes (a bond and Matter-sized entries), each rewritten
// in turn: the steady state, repacking included.
constexpr uint32_t kObjects = 60;
constexpr size_t kObjectSize = 116;

void fill_steady() {
  fresh_store();
  for (int round = 0; round < 20; ++round)
    for (uint32_t key = 0; key < kObjects; ++key) {
      const auto v = bytes(kObjectSize, key + round * 1000);
      nvm3_writeData(nvm3_defaultHandle, 0x87501 + key, v.data(), v.size());
    }
  sim::flash::chip().reset_stats();
}

void nvm_write_us(benchmark::State& state) {
  fill_steady();
  const auto v = bytes(kObjectSize, 99);
  uint64_t writes = 0;
  for (auto _ : state) {
    for (int i = 0; i < 3000; ++i, ++writes) {
      if (nvm3_writeData(nvm3_defaultHandle, 0x87501 + writes % kObjects, v.data(), v.size()) != ECODE_NVM3_OK)
        state.SkipWithError("write failed");
    }
  }
  state.counters["nvm_write_us"] = static_cast<double>(sim::flash::chip().stats().busy_ns) / 1e3 / static_cast<double>(writes);
}

void nvm_read_us(benchmark::State& state) {
  fill_steady();
  uint8_t buf[kObjectSize];
  uint64_t reads = 0;
  for (auto _ : state) {
    for (int i = 0; i < 3000; ++i, ++reads) {
      if (nvm3_readData(nvm3_defaultHandle, 0x87501 + reads % kObjects, buf, sizeof buf) != ECODE_NVM3_OK)
        state.SkipWithError("read failed");
    }
  }
  state.counters["nvm_read_us"] = static_cast<double>(sim::flash::chip().stats().busy_ns) / 1e3 / static_cast<double>(reads);
}

// Flash bytes programmed per object byte written: 50 objects of 1..500 bytes (about 12 KiB
// live) rewritten at random, sizes changing on every write.
void nvm_write_amplification(benchmark::State& state) {
  fresh_store();
  std::mt19937 rng(7);
  uint64_t object_bytes = 0;
  const auto write_one = [&](uint32_t key) {
    const auto v = bytes(1 + rng() % 500, static_cast<uint32_t>(rng()));
    if (nvm3_writeData(nvm3_defaultHandle, 0x87501 + key, v.data(), v.size()) != ECODE_NVM3_OK)
      state.SkipWithError("write failed");
    return v.size();
  };
  for (uint32_t key = 0; key < 50; ++key) write_one(key);
  sim::flash::chip().reset_stats();
  for (auto _ : state) {
    for (int i = 0; i < 20000; ++i) object_bytes += write_one(rng() % 50);
  }
  state.counters["nvm_write_amplification"] =
      static_cast<double>(sim::flash::chip().stats().bytes_programmed) / static_cast<double>(object_bytes);
}

// Opening a store whose area is full: as many live objects as it takes, the rest garbage.
void nvm_recovery_ms(benchmark::State& state) {
  fresh_store();
  uint32_t key = 0;
  while (true) {
    const auto v = bytes(100 + key % 300, key);
    if (nvm3_writeData(nvm3_defaultHandle, 0x80000 + key, v.data(), v.size()) != ECODE_NVM3_OK) break;
    ++key;
  }
  // Garbage in every page: rewrite the last objects until the ring has turned.
  for (uint32_t i = 0; i < 200; ++i) {
    const auto v = bytes(100 + (key - 1) % 300, i);
    nvm3_writeData(nvm3_defaultHandle, 0x80000 + key - 1, v.data(), v.size());
  }
  uint64_t opens = 0;
  sim::flash::chip().reset_stats();
  for (auto _ : state) {
    if (nvm3_initDefault() != ECODE_NVM3_OK) state.SkipWithError("open failed");
    ++opens;
  }
  state.counters["nvm_recovery_ms"] = static_cast<double>(sim::flash::chip().stats().busy_ns) / 1e6 / static_cast<double>(opens);
  state.counters["objects"] = key;
}

BENCHMARK(nvm_write_us)->Iterations(1);
BENCHMARK(nvm_read_us)->Iterations(1);
BENCHMARK(nvm_write_amplification)->Iterations(1);
BENCHMARK(nvm_recovery_ms)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();

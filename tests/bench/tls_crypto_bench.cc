// The TLS crypto service's signing rate: the host asks for one signature after the other (as a
// TLS client does) with a wrapped device key, over the whole firmware, in virtual time.
#include <benchmark/benchmark.h>
#include <wire/tls_crypto.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "firmware_fixture.h"
#include "quor/core/quor_record.h"
#include "quor_hal/quor_hal_crypto.h"
#include "quor_hal/quor_hal_crypto_storage.h"
#include "sim/host_peer.h"
#include "sim/machine.h"

namespace {

using talovar_test::Boot;
using talovar_test::BootStage;

constexpr uint64_t kMeasured = 10 * sim::kSec;

// Runs as the boot body: makes a random ECDSA P-256 private key, wraps it and stores the wrapped
// form in the main partition under TlsCryptoStorageIdBase plus the device key id, the key_id that
// sign_request names; if generation or wrapping fails, nothing is stored.
void store_wrapped_device_key() {
  quor_record_open("wifi");
  QuorHalCryptoKey* key = nullptr;
  QuorHalCryptoKey* wrapped = nullptr;
  if (quor_hal_crypto_gen_random_key(&key, QuorHalCryptoKeyTypeEcdsaPriv256) != QuorHalCryptoStatusOk ||
      quor_hal_crypto_wrap_key(key, &wrapped) != QuorHalCryptoStatusOk) {
    return;
  }
  quor_hal_crypto_storage_write_ex(wrapped, QuorHalCryptoPartitionMain, uint32_t{TlsCryptoStorageIdBase} + uint32_t{TlsCryptoKeyIdDevice},
                                   nullptr);
  quor_hal_crypto_key_free(wrapped);
  quor_hal_crypto_key_free(key);
}

// The request travels as its raw bytes; id lets each response be matched to its request.
std::vector<uint8_t> sign_request(uint16_t id) {
  TlsCryptoRequest request{};
  request.type = TlsCryptoRequestTypeSignMessage;
  request.id = id;
  request.key_id = TlsCryptoKeyIdDevice;
  // A TLS 1.2 ServerKeyExchange signs about this much.
  request.message.length = 200;
  std::memset(request.message.bytes, 0x42, request.message.length);
  std::vector<uint8_t> out(sizeof request);
  std::memcpy(out.data(), &request, sizeof request);
  return out;
}

void tls_sign_per_s(benchmark::State& state) {
  sim::Machine& machine = Boot<BootStage::Firmware>(store_wrapped_device_key);
  sim::HostPeer peer;
  peer.record_frames(false);
  uint64_t signed_ok = 0;
  uint64_t failed = 0;
  uint16_t next_id = 1;
  // A closed loop: every response sends the next request, so one signature is in flight at a time.
  // The copy takes at most sizeof response, so a short payload leaves the rest zeroed.
  peer.open_channel(IntercomChannelIdTlsCrypto, [&](std::span<const uint8_t> payload) {
    TlsCryptoResponse response{};
    std::memcpy(&response, payload.data(), std::min(payload.size(), sizeof response));
    (response.status == TlsCryptoStatusOk ? signed_ok : failed) += 1;
    peer.send(IntercomChannelIdTlsCrypto, sign_request(next_id++));
  });
  peer.attach();
  // Waits up to 30 s of virtual time (300 steps of 100 ms) for the boot body to finish storing the
  // key.
  for (int i = 0; i < 300 && !talovar_test::BodyDone(); ++i) machine.run_for(100 * sim::kMs);
  // This first request starts the chain, and the second of settling keeps it out of the count.
  peer.send(IntercomChannelIdTlsCrypto, sign_request(next_id++));
  machine.run_for(sim::kSec);
  const uint64_t before = signed_ok;
  for (auto _ : state) machine.run_for(kMeasured);
  if (!peer.status().ok() || failed != 0 || signed_ok == before) {
    state.SkipWithError("the device did not sign");
    return;
  }
  // Signatures per virtual second; for example, 50 in the 10 s span give 5.
  state.counters["tls_sign_per_s"] = static_cast<double>(signed_ok - before) / (static_cast<double>(kMeasured) / sim::kSec);
}

BENCHMARK(tls_sign_per_s)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

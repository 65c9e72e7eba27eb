// Fuzz target "tls_crypto": requests from the host on channel TlsCrypto, through the receive
// path to the TLS crypto service, the key storage and the crypto engine.
//
// Input: a sequence of records, each
//   kind (1)   bit 7 clear: a message; the low bits pick its size: 0..3 exactly 812 bytes (a
//              request as the protocol has it), otherwise the next byte * 4 (0..1019);
//              bit 7 set: a pause of (kind & 0x7F) * 10 ms
//   bytes      the message (the rest zero when the input ends); an 812-byte message takes its
//              type modulo 3 and its key id modulo 3, so both types, both keys and a wrong one
//              of each come up often
//
// The storage holds a device certificate and a plain device key; nothing for the intermediate.
//
// Checked: the receive path is never held (20 ms); every 812-byte request gets exactly one
// well-formed response with its id (status 0 only for a request that can be served), messages
// of other sizes none; warnings come at most once a second; the device is back at rest after
// the input.
#include <wire/tls_crypto.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "fuzz_device.h"
#include "quor_hal/quor_hal_crypto.h"
#include "quor_hal/quor_hal_crypto_storage.h"

namespace {

constexpr uint64_t kReceiveLimit = 20 * sim::kMs;
// Reading the storage and signing take the network processor a few milliseconds.
constexpr uint64_t kAnswerTime = 200 * sim::kMs;

std::deque<std::vector<uint8_t>> responses;

void store_keys() {
  const uint8_t certificate[300] = {0x30, 0x82};
  QuorHalCryptoKey* key = nullptr;
  quor_hal_crypto_key_init_raw(&key, QuorHalCryptoKeyTypeCrtDerEcdsa256, certificate, sizeof certificate);
  quor_hal_crypto_storage_write_ex(key, QuorHalCryptoPartitionMain, uint32_t{TlsCryptoStorageIdBase} + uint32_t{TlsCryptoKeyIdDevice},
                                   nullptr);
  quor_hal_crypto_key_free(key);
  if (quor_hal_crypto_gen_random_key(&key, QuorHalCryptoKeyTypeEcdsaPriv256) == QuorHalCryptoStatusOk) {
    quor_hal_crypto_storage_write_ex(key, QuorHalCryptoPartitionMain, uint32_t{TlsCryptoStorageIdBase} + uint32_t{TlsCryptoKeyIdDevice},
                                     nullptr);
    quor_hal_crypto_key_free(key);
  }
}

void boot() {
  static bool opened = false;
  fuzz::boot();
  if (opened) return;
  opened = true;
  fuzz::peer().open_channel(IntercomChannelIdTlsCrypto, [](std::span<const uint8_t> payload) {
    responses.emplace_back(payload.begin(), payload.end());
  });
  fuzz::run(100 * sim::kMs);
  if (!fuzz::run_job(store_keys, 5 * sim::kSec)) fuzz::finding("storing the keys did not finish");
}

// Whether the device can serve this request (with the keys stored above).
bool servable(const TlsCryptoRequest& request) {
  if (tls_crypto_request_check(reinterpret_cast<const uint8_t*>(&request), sizeof request) != TlsCryptoRequestCheckOk) {
    return false;
  }
  return request.key_id == TlsCryptoKeyIdDevice;
}

void expect_answer(const TlsCryptoRequest& request) {
  fuzz::run(kAnswerTime);
  if (responses.size() != 1) {
    fuzz::finding(std::to_string(responses.size()) + " responses to one request of id " + std::to_string(request.id));
  }
  const std::vector<uint8_t> message = responses.front();
  responses.clear();
  if (tls_crypto_response_check(message.data(), message.size()) != TlsCryptoResponseCheckOk) {
    fuzz::finding("a malformed response");
  }
  TlsCryptoResponse response;
  std::memcpy(&response, message.data(), sizeof response);
  if (response.id != request.id || response.type != request.type) fuzz::finding("a response with another id or type");
  const bool ok = response.status == TlsCryptoStatusOk;
  if (ok != servable(request)) {
    fuzz::finding(std::string("status ") + std::to_string(response.status) + " for a request that " +
                  (servable(request) ? "can" : "cannot") + " be served");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  boot();
  fuzz::start_input();
  responses.clear();
  const uint64_t started = sim::Machine::instance().now_ns();
  size_t at = 0;
  while (at < size) {
    const uint8_t kind = data[at++];
    if (fuzz::pause(kind)) continue;
    std::vector<uint8_t> message = fuzz::take_message(data, size, &at, kind, TlsCryptoRequestSize);
    TlsCryptoRequest request{};
    const bool whole = message.size() == TlsCryptoRequestSize;
    if (whole) {
      message[0] %= 3;
      message[4] %= 3;
      std::memcpy(&request, message.data(), sizeof request);
      fuzz::note("request type " + std::to_string(request.type) + " id " + std::to_string(request.id) + " key " +
                 std::to_string(request.key_id) + " length " + std::to_string(request.message.length));
    } else {
      fuzz::note("message of " + std::to_string(message.size()) + " bytes");
    }
    if (!fuzz::run_job([&] { fuzz::deliver(IntercomChannelIdTlsCrypto, message.data(), message.size()); },
                       kReceiveLimit)) {
      fuzz::finding("the receive path was held for 20 ms by a TlsCrypto message");
    }
    if (whole) {
      expect_answer(request);
    } else {
      fuzz::run(10 * sim::kMs);
      if (!responses.empty()) fuzz::finding("a response to a message of the wrong size");
    }
  }
  fuzz::expect_warnings_limited("TlsCrypto", started);
  fuzz::back_to_rest();
  fuzz::show_log_if_asked();
  return 0;
}

// The host's end of channel TlsCrypto (wire/tls_crypto.h): the device's stored certificates and
// signatures made with its stored private keys, one request at a time.
//
//   TlsCryptoClient tls([&](auto message) { return session.send(IntercomChannelIdTlsCrypto,
//                                                               message, timeout) == message.size(); });
//   session.open_channel(IntercomChannelIdTlsCrypto, [&](auto m) { tls.receive(m); });
//   Result<std::vector<uint8_t>> der = tls.certificate(TlsCryptoKeyIdDevice, 5s);
//
// Each response must be one 808-byte message that passes tls_crypto_response_check; anything
// else is refused and counted. A response whose id is not the one awaited is ignored (a late
// answer to a request given up on).
#pragma once

#include <wire/tls_crypto.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/result.h"

namespace talovar::host {

using TlsCryptoRequestMessage = std::array<std::uint8_t, TlsCryptoRequestSize>;

// A GetCertificate and a SignMessage request; a message above 800 bytes cannot be sent.
TlsCryptoRequestMessage tls_crypto_certificate_message(std::uint16_t id, TlsCryptoKeyId key);
Result<TlsCryptoRequestMessage> tls_crypto_sign_message(std::uint16_t id, TlsCryptoKeyId key,
                                                        std::span<const std::uint8_t> message);

class TlsCryptoClient {
 public:
  using Sender = std::function<bool(std::span<const std::uint8_t>)>;
  explicit TlsCryptoClient(Sender send) : send_(std::move(send)) {}

  // Each sends one request and waits up to `timeout` for its response: the DER certificate or
  // DER signature, or why there is none (the device's error status, a time-out, a send failure).
  // One request at a time: calls from several threads are served one after the other.
  Result<std::vector<std::uint8_t>> certificate(TlsCryptoKeyId key, std::chrono::milliseconds timeout);
  Result<std::vector<std::uint8_t>> sign(TlsCryptoKeyId key, std::span<const std::uint8_t> message,
                                         std::chrono::milliseconds timeout);

  // One message received on the channel. Any thread.
  void receive(std::span<const std::uint8_t> payload);

  std::size_t refused() const;

 private:
  Result<std::vector<std::uint8_t>> exchange(std::span<const std::uint8_t> request, std::uint16_t id,
                                             std::chrono::milliseconds timeout);

  Sender send_;
  std::mutex request_mutex_;  // one request in flight
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::uint16_t next_id_ = 1;
  std::optional<std::uint16_t> awaited_;
  std::optional<TlsCryptoResponse> response_;
  std::size_t refused_ = 0;
};

// "intermediate", "device".
std::optional<TlsCryptoKeyId> tls_crypto_key_named(const std::string& name);

}  // namespace talovar::host

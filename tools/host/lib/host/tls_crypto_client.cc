/*
 * Builds fixed-size TlsCrypto request messages and runs one request-response exchange at a time
 * over a caller-supplied sender. certificate() and sign() hold request_mutex_ for the whole
 * exchange and draw a fresh id. exchange() records that id as awaited and blocks on a condition
 * variable until the timeout passes or receive(), called from the channel's thread, stores a
 * checked response carrying that id.
 */
#include "host/tls_crypto_client.h"

#include <cstring>

namespace talovar::host {

namespace {

TlsCryptoRequest request_of(std::uint16_t id, TlsCryptoRequestType type, TlsCryptoKeyId key) {
  // The request is value-initialised, so every field not set here, including the message area, is
  // zero.
  TlsCryptoRequest request{};
  request.type = static_cast<std::uint8_t>(type);
  request.id = id;
  request.key_id = static_cast<std::uint8_t>(key);
  return request;
}

TlsCryptoRequestMessage bytes_of(const TlsCryptoRequest& request) {
  TlsCryptoRequestMessage out;
  std::memcpy(out.data(), &request, sizeof request);
  return out;
}

}  // namespace

TlsCryptoRequestMessage tls_crypto_certificate_message(std::uint16_t id, TlsCryptoKeyId key) {
  return bytes_of(request_of(id, TlsCryptoRequestTypeGetCertificate, key));
}

Result<TlsCryptoRequestMessage> tls_crypto_sign_message(std::uint16_t id, TlsCryptoKeyId key,
                                                        std::span<const std::uint8_t> message) {
  if (message.size() > TlsCryptoMessageMax) {
    return Result<TlsCryptoRequestMessage>::failure("the message has " + std::to_string(message.size()) +
                                                    " bytes; the device signs at most " +
                                                    std::to_string(int{TlsCryptoMessageMax}));
  }
  TlsCryptoRequest request = request_of(id, TlsCryptoRequestTypeSignMessage, key);
  // The copy is skipped for an empty message, whose length is then 0.
  if (!message.empty()) std::memcpy(request.message.bytes, message.data(), message.size());
  request.message.length = static_cast<std::uint32_t>(message.size());
  return bytes_of(request);
}

std::optional<TlsCryptoKeyId> tls_crypto_key_named(const std::string& name) {
  if (name == "intermediate") return TlsCryptoKeyIdIntermediate;
  if (name == "device") return TlsCryptoKeyIdDevice;
  return std::nullopt;
}

Result<std::vector<std::uint8_t>> TlsCryptoClient::certificate(TlsCryptoKeyId key,
                                                               std::chrono::milliseconds timeout) {
  std::lock_guard request_lock(request_mutex_);
  // next_id_ wraps from 65535 to 0 as a uint16_t.
  const std::uint16_t id = next_id_++;
  return exchange(tls_crypto_certificate_message(id, key), id, timeout);
}

Result<std::vector<std::uint8_t>> TlsCryptoClient::sign(TlsCryptoKeyId key, std::span<const std::uint8_t> message,
                                                        std::chrono::milliseconds timeout) {
  std::lock_guard request_lock(request_mutex_);
  const std::uint16_t id = next_id_++;
  const auto request = tls_crypto_sign_message(id, key, message);
  if (!request) return Result<std::vector<std::uint8_t>>::failure(request.error());
  return exchange(*request, id, timeout);
}

Result<std::vector<std::uint8_t>> TlsCryptoClient::exchange(std::span<const std::uint8_t> request, std::uint16_t id,
                                                            std::chrono::milliseconds timeout) {
  using Out = Result<std::vector<std::uint8_t>>;
  {
    std::lock_guard lock(mutex_);
    // Awaiting the id and clearing the old response before sending keeps an answer that arrives
    // before wait_for starts.
    awaited_ = id;
    response_.reset();
  }
  // send_ runs without mutex_ held, so receive() can take the mutex meanwhile, even from within
  // the send.
  if (!send_(request)) return Out::failure("the request could not be sent");
  std::unique_lock lock(mutex_);
  // The predicate covers spurious wake-ups and an answer that was already stored.
  const bool answered = arrived_.wait_for(lock, timeout, [this] { return response_.has_value(); });
  // This is cleared while still holding mutex_, so receive() ignores a later answer to this id.
  awaited_.reset();
  if (!answered) return Out::failure("no answer from the device in time");
  const TlsCryptoResponse& response = *response_;
  if (response.status != TlsCryptoStatusOk) {
    return Out::failure("the device could not do it (status " + std::to_string(response.status) +
                        "; is the key stored?)");
  }
  // The response's own type picks which of its byte areas holds the result.
  if (response.type == TlsCryptoRequestTypeGetCertificate) {
    return std::vector<std::uint8_t>(response.certificate.bytes,
                                     response.certificate.bytes + response.certificate.length);
  }
  return std::vector<std::uint8_t>(response.signature.bytes, response.signature.bytes + response.signature.length);
}

void TlsCryptoClient::receive(std::span<const std::uint8_t> payload) {
  std::lock_guard lock(mutex_);
  // A failed check is only counted; the waiting request is not woken and will time out.
  if (tls_crypto_response_check(payload.data(), payload.size()) != TlsCryptoResponseCheckOk) {
    ++refused_;
    return;
  }
  TlsCryptoResponse response;
  std::memcpy(&response, payload.data(), sizeof response);
  // A checked response with no request waiting, or with a different id, is dropped without being
  // counted.
  if (!awaited_ || response.id != *awaited_) return;
  response_ = response;
  arrived_.notify_all();
}

std::size_t TlsCryptoClient::refused() const {
  std::lock_guard lock(mutex_);
  return refused_;
}

}  // namespace talovar::host

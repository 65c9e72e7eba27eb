// talovar-host tls: the device's stored certificates, and signatures made with its stored keys.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commands.h"
#include "host/tls_crypto_client.h"

namespace talovar::host_tool {

namespace {

// Signing takes the network processor a few milliseconds; reading the key storage a few more.
constexpr std::chrono::milliseconds kAnswerTimeout{5000};

// Standard base64: each group of three bytes becomes four characters, and a final group of one or
// two bytes is padded with '='. For example, the two bytes 0x4D 0x61 give n = 0x4D6100, whose
// 6-bit groups 19, 22 and 4 map to "TWE", and the missing fourth character becomes '='.
std::string base64(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Bytes past the end count as zero, so a short final group keeps the same shift positions as a
    // full one.
    const uint32_t n = (uint32_t{bytes[i]} << 16) | (i + 1 < bytes.size() ? uint32_t{bytes[i + 1]} << 8 : 0) |
                       (i + 2 < bytes.size() ? uint32_t{bytes[i + 2]} : 0);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

std::string pem_certificate(const std::vector<std::uint8_t>& der) {
  const std::string body = base64(der);
  std::string out = "-----BEGIN CERTIFICATE-----\n";
  // Body lines are cut at 64 characters and the last may be shorter; an empty input leaves nothing
  // between the two markers.
  for (size_t i = 0; i < body.size(); i += 64) out += body.substr(i, 64) + "\n";
  return out + "-----END CERTIFICATE-----\n";
}

bool write_output(const std::string& path, const void* data, size_t size) {
  // An empty path means standard output. The flush is part of the check, so a buffered write that
  // fails is still reported as failure, though without a message.
  if (path.empty()) return std::fwrite(data, 1, size, stdout) == size && std::fflush(stdout) == 0;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  file.close();
  // Checking the stream after close() catches a failed open, write or close alike.
  if (!file) std::fprintf(stderr, "talovar-host: cannot write %s\n", path.c_str());
  return static_cast<bool>(file);
}

}  // namespace

int run_tls(const ConnectOptions& options, const TlsCommand& request) {
  // The key name is checked first, so a bad --key fails before any file is read or any connection
  // is made.
  const auto key = host::tls_crypto_key_named(request.key);
  if (!key) {
    std::fprintf(stderr, "talovar-host: --key is intermediate or device\n");
    return kExitUsage;
  }
  std::vector<std::uint8_t> message;
  if (request.action == TlsAction::Sign) {
    std::ifstream file(request.input, std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "talovar-host: cannot read %s\n", request.input.c_str());
      return kExitUsage;
    }
    message.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    // The size limit is enforced on the host, before connecting.
    if (message.size() > TlsCryptoMessageMax) {
      std::fprintf(stderr, "talovar-host: %s has %zu bytes; the device signs at most %d\n", request.input.c_str(),
                   message.size(), int{TlsCryptoMessageMax});
      return kExitUsage;
    }
  }
  std::unique_ptr<host::TlsCryptoClient> tls;
  std::unique_ptr<host::HostConnection> session = connect_channel(
      options, IntercomChannelIdTlsCrypto, "TLS crypto", [&tls](std::span<const std::uint8_t> payload) {
        // The client is created only after the session exists, so a payload that arrives earlier
        // is dropped.
        if (tls) tls->receive(payload);
      });
  if (!session) return kExitFailed;
  tls = std::make_unique<host::TlsCryptoClient>([&session](std::span<const std::uint8_t> m) {
    return session->send(IntercomChannelIdTlsCrypto, m, kSendTimeout) == m.size();
  });
  const auto answer = request.action == TlsAction::Cert ? tls->certificate(*key, kAnswerTimeout)
                                                        : tls->sign(*key, message, kAnswerTimeout);
  // The link status is read before close() so that a link failure can be appended to the answer's
  // error.
  const host::LinkStatus status = session->status();
  session->close();
  if (!answer) {
    std::fprintf(stderr, "talovar-host: %s%s%s\n", answer.error().c_str(), status.ok() ? "" : "; link: ",
                 status.ok() ? "" : status.describe().c_str());
    return kExitFailed;
  }
  if (request.action == TlsAction::Cert) {
    // The certificate arrives as DER and is written as PEM; a signature is written as the raw
    // bytes.
    const std::string pem = pem_certificate(*answer);
    return write_output(request.output, pem.data(), pem.size()) ? kExitOk : kExitFailed;
  }
  return write_output(request.output, answer->data(), answer->size()) ? kExitOk : kExitFailed;
}

}  // namespace talovar::host_tool

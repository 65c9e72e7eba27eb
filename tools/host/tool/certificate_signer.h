// The factory's CA on the host: checks a device's certificate request and issues its
// certificate, with the system's mbedTLS.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "host/result.h"

namespace talovar::host_tool {

struct IssuedCertificate {
  std::vector<std::uint8_t> der;
  std::string subject;  // as mbedTLS prints a name: "CN=dev-1, O=Talovar"
  std::string issuer;
  std::string serial;   // hexadecimal
};

// A CA certificate (PEM or DER file) and its private key (PEM or DER file, not encrypted).
struct CertificateAuthority {
  std::string certificate_path;
  std::string key_path;
};

// The CA's certificate in DER.
host::Result<std::vector<std::uint8_t>> ca_certificate_der(const CertificateAuthority& ca);

// Checks that `csr_der` is a request signed by the key it carries, and that the CA's key
// belongs to its certificate, then issues an end-entity certificate (version 3, SHA-256,
// digitalSignature, not a CA, valid from now for `days` days) for the request's subject and key.
host::Result<IssuedCertificate> issue_certificate(std::span<const std::uint8_t> csr_der,
                                                  const CertificateAuthority& ca, unsigned days = 3650);

}  // namespace talovar::host_tool

/*
 * Loads the CA certificate as DER, and turns a device's DER certificate request into a certificate
 * signed by the CA's key. issue_certificate checks the request's own signature, loads the CA
 * certificate and key and checks that they match. It then seeds a random generator, which is used
 * both for the serial number and for signing. All mbedTLS state lives in one Context, so every
 * early return frees it.
 */
#include "certificate_signer.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/error.h>
#include <mbedtls/md.h>
#include <mbedtls/pk.h>
#include <mbedtls/x509_crt.h>
#include <mbedtls/x509_csr.h>

#include <array>
#include <cstdio>
#include <ctime>

namespace talovar::host_tool {

namespace {

// mbedTLS's objects of one issue, freed however it ends.
struct Context {
  mbedtls_x509_csr csr;
  mbedtls_x509_crt ca;
  mbedtls_pk_context ca_key;
  mbedtls_entropy_context entropy;
  mbedtls_ctr_drbg_context drbg;
  mbedtls_x509write_cert writer;
  mbedtls_mpi serial;

  // Every object is initialised before any step can fail, so the destructor's frees are valid even
  // for objects that were never filled.
  Context() {
    mbedtls_x509_csr_init(&csr);
    mbedtls_x509_crt_init(&ca);
    mbedtls_pk_init(&ca_key);
    mbedtls_entropy_init(&entropy);
    mbedtls_ctr_drbg_init(&drbg);
    mbedtls_x509write_crt_init(&writer);
    mbedtls_mpi_init(&serial);
  }
  ~Context() {
    mbedtls_mpi_free(&serial);
    mbedtls_x509write_crt_free(&writer);
    mbedtls_ctr_drbg_free(&drbg);
    mbedtls_entropy_free(&entropy);
    mbedtls_pk_free(&ca_key);
    mbedtls_x509_crt_free(&ca);
    mbedtls_x509_csr_free(&csr);
  }
};

// mbedTLS's error text is cut to fit the 160-byte buffer.
std::string why(const char* what, int code) {
  char text[160];
  mbedtls_strerror(code, text, sizeof text);
  return std::string(what) + ": " + text;
}

std::string time_text(std::time_t at) {
  std::tm utc{};
  gmtime_r(&at, &utc);
  char text[16];
  // Gives the YYYYMMDDHHMMSS form that the certificate writer takes for validity; 14 characters
  // plus the terminator fit in 16.
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &utc);
  return text;
}

std::string name_text(const mbedtls_x509_name* name) {
  std::array<char, 512> text{};
  // A name that does not fit in 512 bytes, or fails to print, gives an empty string.
  if (mbedtls_x509_dn_gets(text.data(), text.size(), name) < 0) return {};
  return text.data();
}

bool request_signature_holds(mbedtls_x509_csr& csr) {
  const mbedtls_md_info_t* md = mbedtls_md_info_from_type(csr.sig_md);
  if (md == nullptr) return false;
  std::array<unsigned char, MBEDTLS_MD_MAX_SIZE> hash{};
  // Hashes the signed part of the request (cri) with the digest the request names, then verifies
  // it against the public key the request carries. An unknown digest fails.
  if (mbedtls_md(md, csr.cri.p, csr.cri.len, hash.data()) != 0) return false;
  return mbedtls_pk_verify_ext(csr.sig_pk, csr.sig_opts, &csr.pk, csr.sig_md, hash.data(), mbedtls_md_get_size(md),
                               csr.sig.p, csr.sig.len) == 0;
}

}  // namespace

host::Result<std::vector<std::uint8_t>> ca_certificate_der(const CertificateAuthority& ca) {
  mbedtls_x509_crt crt;
  mbedtls_x509_crt_init(&crt);
  const int ret = mbedtls_x509_crt_parse_file(&crt, ca.certificate_path.c_str());
  std::vector<std::uint8_t> der;
  // crt.raw points into crt's own memory, so the bytes are copied before crt is freed.
  if (ret == 0) der.assign(crt.raw.p, crt.raw.p + crt.raw.len);
  mbedtls_x509_crt_free(&crt);
  if (ret != 0) return host::Result<std::vector<std::uint8_t>>::failure(why(ca.certificate_path.c_str(), ret));
  return der;
}

host::Result<IssuedCertificate> issue_certificate(std::span<const std::uint8_t> csr_der, const CertificateAuthority& ca,
                                                  unsigned days) {
  using Failure = host::Result<IssuedCertificate>;
  Context c;
  int ret = mbedtls_x509_csr_parse_der(&c.csr, csr_der.data(), csr_der.size());
  if (ret != 0) return Failure::failure(why("the device's certificate request", ret));
  if (!request_signature_holds(c.csr)) return Failure::failure("the device's certificate request is not signed by its key");
  if ((ret = mbedtls_x509_crt_parse_file(&c.ca, ca.certificate_path.c_str())) != 0) {
    return Failure::failure(why(ca.certificate_path.c_str(), ret));
  }
  if ((ret = mbedtls_pk_parse_keyfile(&c.ca_key, ca.key_path.c_str(), nullptr)) != 0) {
    return Failure::failure(why(ca.key_path.c_str(), ret));
  }
  if (mbedtls_pk_check_pair(&c.ca.pk, &c.ca_key) != 0) {
    return Failure::failure(ca.key_path + " is not the key of " + ca.certificate_path);
  }
  static const char kPersonal[] = "talovar-provision";
  if ((ret = mbedtls_ctr_drbg_seed(&c.drbg, mbedtls_entropy_func, &c.entropy,
                                   reinterpret_cast<const unsigned char*>(kPersonal), sizeof kPersonal)) != 0) {
    return Failure::failure(why("random generator", ret));
  }

  IssuedCertificate issued;
  issued.subject = name_text(&c.csr.subject);
  issued.issuer = name_text(&c.ca.subject);
  std::array<unsigned char, 16> serial{};
  // The 16 random bytes become both the serial number and its 32-character hex text.
  mbedtls_ctr_drbg_random(&c.drbg, serial.data(), serial.size());
  serial[0] &= 0x7F;  // a positive number
  serial[0] |= 0x10;  // of full length
  // Clearing the top bit keeps the DER integer positive, and setting 0x10 makes the first byte
  // never zero: 0xFF becomes 0x7F, and 0x00 becomes 0x10.
  mbedtls_mpi_read_binary(&c.serial, serial.data(), serial.size());
  for (unsigned char byte : serial) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", byte);
    issued.serial += hex;
  }
  const std::time_t now = std::time(nullptr);
  mbedtls_x509write_crt_set_version(&c.writer, MBEDTLS_X509_CRT_VERSION_3);
  mbedtls_x509write_crt_set_md_alg(&c.writer, MBEDTLS_MD_SHA256);
  // The subject's key comes from the request, while the CA's key signs and also yields the
  // authority key identifier below.
  mbedtls_x509write_crt_set_subject_key(&c.writer, &c.csr.pk);
  mbedtls_x509write_crt_set_issuer_key(&c.writer, &c.ca_key);
  // Validity starts one minute before now, and 3650 days end 315,360,000 seconds later. days is
  // widened to time_t before multiplying. The basic constraints mark the certificate as not a CA,
  // with -1 leaving the path length unset.
  if ((ret = mbedtls_x509write_crt_set_subject_name(&c.writer, issued.subject.c_str())) != 0 ||
      (ret = mbedtls_x509write_crt_set_issuer_name(&c.writer, issued.issuer.c_str())) != 0 ||
      (ret = mbedtls_x509write_crt_set_serial(&c.writer, &c.serial)) != 0 ||
      (ret = mbedtls_x509write_crt_set_validity(&c.writer, time_text(now - 60).c_str(),
                                                time_text(now + static_cast<std::time_t>(days) * 86400).c_str())) != 0 ||
      (ret = mbedtls_x509write_crt_set_basic_constraints(&c.writer, 0, -1)) != 0 ||
      (ret = mbedtls_x509write_crt_set_key_usage(&c.writer, MBEDTLS_X509_KU_DIGITAL_SIGNATURE)) != 0 ||
      (ret = mbedtls_x509write_crt_set_subject_key_identifier(&c.writer)) != 0 ||
      (ret = mbedtls_x509write_crt_set_authority_key_identifier(&c.writer)) != 0) {
    return Failure::failure(why("the certificate's fields", ret));
  }
  // A certificate larger than 4096 bytes makes the writer return a negative code, which is handled
  // below; a non-negative return is the number of bytes written.
  std::array<unsigned char, 4096> buffer{};
  ret = mbedtls_x509write_crt_der(&c.writer, buffer.data(), buffer.size(), mbedtls_ctr_drbg_random, &c.drbg);
  if (ret < 0) return Failure::failure(why("writing the certificate", ret));
  // The writer fills the buffer from its end.
  issued.der.assign(buffer.end() - ret, buffer.end());
  return issued;
}

}  // namespace talovar::host_tool

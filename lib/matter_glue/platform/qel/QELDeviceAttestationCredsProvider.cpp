// Attestation credentials from the key storage and the host's certification declaration.
#include "platform/qel/QELDeviceAttestationCredsProvider.h"

#include <stdlib.h>
#include <string.h>

#include "platform/qel/CryptoStorage.h"

namespace chip {
namespace Credentials {
namespace QEL {

namespace {
using DeviceLayer::QEL::CryptoStorage;
// Certificates and the signing key are all looked up under this key type.
constexpr QuorHalCryptoKeyType kAttestation = QuorHalCryptoKeyTypeMatterAttestation;
}  // namespace

void QELDACProvider::SetCertificationDeclaration(const void* data, size_t size) {
  // A null or empty input keeps whatever declaration was stored before.
  if (size == 0 || data == nullptr) return;
  // The previous copy is freed before it is replaced. On the first call the buffer is null, and
  // free on null does nothing.
  free(m_cd_buffer);
  m_cd_buffer = static_cast<uint8_t*>(malloc(size));
  memcpy(m_cd_buffer, data, size);
  m_cd_size = size;
}

CHIP_ERROR QELDACProvider::GetCertificationDeclaration(MutableByteSpan& out_cd_buffer) {
  // Until SetCertificationDeclaration has stored a declaration, this fails with a core error.
  if (m_cd_buffer == nullptr) return CHIP_CORE_ERROR(0x53);
  // The copy is cut to fit the caller's span. For example, a 300-byte declaration given a 256-byte
  // span yields 256 bytes and still returns success.
  const size_t count = m_cd_size < out_cd_buffer.size() ? m_cd_size : out_cd_buffer.size();
  if (count > 0) memcpy(out_cd_buffer.data(), m_cd_buffer, count);
  // The span is shrunk to the number of bytes actually copied.
  out_cd_buffer.reduce_size(count);
  return CHIP_NO_ERROR;
}

CHIP_ERROR QELDACProvider::GetFirmwareInformation(MutableByteSpan& out_firmware_info_buffer) {
  // Firmware information is always reported as empty.
  out_firmware_info_buffer.reduce_size(0);
  return CHIP_NO_ERROR;
}

CHIP_ERROR QELDACProvider::GetDeviceAttestationCert(MutableByteSpan& out_dac_buffer) {
  return CryptoStorage::LoadCryptoStorageKey(kAttestation, DeviceLayer::QEL::DAC, out_dac_buffer);
}

CHIP_ERROR QELDACProvider::GetProductAttestationIntermediateCert(MutableByteSpan& out_pai_buffer) {
  return CryptoStorage::LoadCryptoStorageKey(kAttestation, DeviceLayer::QEL::PAI, out_pai_buffer);
}

CHIP_ERROR QELDACProvider::SignWithDeviceAttestationKey(const ByteSpan& message_to_sign,
                                                        MutableByteSpan& out_signature_buffer) {
  // Signing is handed to CryptoStorage with the PK entry of the attestation type; this code never
  // reads the key bytes itself.
  return CryptoStorage::SignWithECDSA256Key(kAttestation, DeviceLayer::QEL::PK, message_to_sign, out_signature_buffer);
}

QELDACProvider& GetDeviceAttestationCredentialsProvider() {
  // Made on first use (on the Matter thread) and kept for ever.
  static QELDACProvider* provider = nullptr;
  if (provider == nullptr) provider = new QELDACProvider();
  return *provider;
}

}  // namespace QEL
}  // namespace Credentials
}  // namespace chip

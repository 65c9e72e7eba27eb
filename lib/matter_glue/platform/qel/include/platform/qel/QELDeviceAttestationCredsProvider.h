#pragma once
// The attestation credentials: the device attestation certificate and the intermediate from
// the factory records of type 13, signatures with the attestation key by the network
// processor's engine, and the certification declaration the host sends at every start.
#include <stddef.h>
#include <stdint.h>

#include "credentials/DeviceAttestationCredsProvider.h"

namespace chip {
namespace Credentials {
namespace QEL {

class QELDACProvider final : public DeviceAttestationCredentialsProvider {
 public:
  // Keeps a heap copy; size 0 keeps nothing. Once per boot, before the server starts (a later
  // declaration replaces the earlier one).
  void SetCertificationDeclaration(const void* data, size_t size);

  // CHIP_CORE_ERROR(0x53) while no declaration is kept; else as much as fits, the span shrunk
  // to what was copied.
  CHIP_ERROR GetCertificationDeclaration(MutableByteSpan& out_cd_buffer) override;
  // Succeeds with an empty span.
  CHIP_ERROR GetFirmwareInformation(MutableByteSpan& out_firmware_info_buffer) override;
  CHIP_ERROR GetDeviceAttestationCert(MutableByteSpan& out_dac_buffer) override;
  CHIP_ERROR GetProductAttestationIntermediateCert(MutableByteSpan& out_pai_buffer) override;
  CHIP_ERROR SignWithDeviceAttestationKey(const ByteSpan& message_to_sign, MutableByteSpan& out_signature_buffer) override;

 private:
  uint8_t* m_cd_buffer = nullptr;
  size_t m_cd_size = 0;
};

QELDACProvider& GetDeviceAttestationCredentialsProvider();

}  // namespace QEL
}  // namespace Credentials
}  // namespace chip

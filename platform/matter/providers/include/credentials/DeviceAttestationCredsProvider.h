#pragma once
// Where the stack reads the device's attestation credentials and has its attestation key sign.
// One provider per process, installed by the application.
#include "lib/core/CHIPError.h"
#include "lib/support/Span.h"

namespace chip {
namespace Credentials {

class DeviceAttestationCredentialsProvider {
 public:
  virtual ~DeviceAttestationCredentialsProvider() = default;

  // Each shrinks `out_buffer` to what it wrote.
  virtual CHIP_ERROR GetCertificationDeclaration(MutableByteSpan& out_cd_buffer) = 0;
  virtual CHIP_ERROR GetFirmwareInformation(MutableByteSpan& out_firmware_info_buffer) = 0;
  virtual CHIP_ERROR GetDeviceAttestationCert(MutableByteSpan& out_dac_buffer) = 0;
  virtual CHIP_ERROR GetProductAttestationIntermediateCert(MutableByteSpan& out_pai_buffer) = 0;
  // ECDSA P-256 with SHA-256 over `message_to_sign`; the raw 64-byte signature (r, s).
  virtual CHIP_ERROR SignWithDeviceAttestationKey(const ByteSpan& message_to_sign,
                                                  MutableByteSpan& out_signature_buffer) = 0;
};

DeviceAttestationCredentialsProvider* GetDeviceAttestationCredentialsProvider();
void SetDeviceAttestationCredentialsProvider(DeviceAttestationCredentialsProvider* provider);

}  // namespace Credentials
}  // namespace chip

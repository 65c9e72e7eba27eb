// Commissioning secrets from the factory records of type 14.
#include "platform/qel/QELCommissionableDataProvider.h"

#include "platform/qel/CryptoStorage.h"
#include "platform/qel/RecordValues.h"

namespace chip {
namespace DeviceLayer {
namespace QEL {

namespace {
// Every commissioning value in this file is read under this one key type.
constexpr QuorHalCryptoKeyType kSetup = QuorHalCryptoKeyTypeMatterSetup;
}  // namespace

CHIP_ERROR CommissionableDataProviderImpl::GetSetupDiscriminator(uint16_t& setupDiscriminator) {
  uint32_t value = 0;
  // The discriminator record must be exactly 2 bytes. LoadRecordNumber puts them together
  // little-endian, so the bytes 0x34 0x0F give 0x0F34.
  const CHIP_ERROR error = LoadRecordNumber(kSetup, SetupDiscriminator, 2, value);
  // The cast loses nothing because only two bytes were assembled. On any error the caller's value
  // is left as it was.
  if (error == CHIP_NO_ERROR) setupDiscriminator = static_cast<uint16_t>(value);
  return error;
}

// The setters refuse every change, so these values come only from the stored records.
CHIP_ERROR CommissionableDataProviderImpl::SetSetupDiscriminator(uint16_t) { return CHIP_ERROR_NOT_IMPLEMENTED; }

CHIP_ERROR CommissionableDataProviderImpl::GetSpake2pIterationCount(uint32_t& iterationCount) {
  // The iteration count record must be exactly 4 bytes; a shorter record fails in
  // LoadRecordNumber.
  return LoadRecordNumber(kSetup, SPAKE2PIterCount, 4, iterationCount);
}

CHIP_ERROR CommissionableDataProviderImpl::GetSpake2pSalt(MutableByteSpan& saltBuf) {
  return CryptoStorage::LoadCryptoStorageKey(kSetup, SPAKE2PSalt, saltBuf);
}

CHIP_ERROR CommissionableDataProviderImpl::GetSpake2pVerifier(MutableByteSpan& verifierBuf, size_t& outVerifierLen) {
  const CHIP_ERROR error = CryptoStorage::LoadCryptoStorageKey(kSetup, SPAKE2PVerifier, verifierBuf);
  // The reported length is the span's size after the load, and it is set even when the load
  // returns an error.
  outVerifierLen = verifierBuf.size();
  return error;
}

CHIP_ERROR CommissionableDataProviderImpl::GetSetupPasscode(uint32_t& setupPasscode) {
  return LoadRecordNumber(kSetup, SetupPasscode, 4, setupPasscode);
}

CHIP_ERROR CommissionableDataProviderImpl::SetSetupPasscode(uint32_t) { return CHIP_ERROR_NOT_IMPLEMENTED; }

CommissionableDataProvider* GetCommissionableDataProvider() {
  // Made on first use (on the Matter thread) and kept for ever.
  static CommissionableDataProviderImpl* provider = nullptr;
  if (provider == nullptr) provider = new CommissionableDataProviderImpl();
  return provider;
}

}  // namespace QEL
}  // namespace DeviceLayer
}  // namespace chip

// The process-wide providers the application installs, and storage key names.
#include <stdio.h>

#include "credentials/DeviceAttestationCredsProvider.h"
#include "lib/support/DefaultStorageKeyAllocator.h"
#include "platform/CommissionableDataProvider.h"
#include "platform/DeviceInfoProvider.h"
#include "platform/DeviceInstanceInfoProvider.h"

namespace chip {

namespace {
// Each slot holds a raw pointer that the application installs; nothing here owns or frees a
// provider, and each getter returns null until its setter has run.
DeviceLayer::CommissionableDataProvider* commissionable_data = nullptr;
Credentials::DeviceAttestationCredentialsProvider* attestation = nullptr;
DeviceLayer::DeviceInstanceInfoProvider* instance_info = nullptr;
DeviceLayer::DeviceInfoProvider* device_info = nullptr;
}  // namespace

namespace DeviceLayer {
CommissionableDataProvider* GetCommissionableDataProvider() { return commissionable_data; }
void SetCommissionableDataProvider(CommissionableDataProvider* provider) { commissionable_data = provider; }
DeviceInstanceInfoProvider* GetDeviceInstanceInfoProvider() { return instance_info; }
void SetDeviceInstanceInfoProvider(DeviceInstanceInfoProvider* provider) { instance_info = provider; }
DeviceInfoProvider* GetDeviceInfoProvider() { return device_info; }
void SetDeviceInfoProvider(DeviceInfoProvider* provider) { device_info = provider; }

// Writes the new labels over indexes 0 to count-1, deletes stored entries from count up to the old
// length, and only then records the new length. A failed read of the old length counts as zero, so
// nothing is deleted then. Example: old length 5, count 2: entries 0 and 1 are rewritten, 2 to 4
// are deleted, and the length is set to 2.
CHIP_ERROR DeviceInfoProvider::SetUserLabelList(EndpointId endpoint, const UserLabelType* labels, size_t count) {
  if (count > kMaxUserLabelListLength || (labels == nullptr && count > 0)) return CHIP_ERROR_INVALID_ARGUMENT;
  size_t previous = 0;
  if (GetUserLabelLength(endpoint, previous) != CHIP_NO_ERROR) previous = 0;
  for (size_t i = 0; i < count; ++i) {
    const CHIP_ERROR error = SetUserLabelAt(endpoint, i, labels[i]);
    // Returning here leaves the stored length unchanged, even though entries before `i` may
    // already hold new labels.
    if (error != CHIP_NO_ERROR) return error;
  }
  // Delete results are ignored; the length update runs regardless.
  for (size_t i = count; i < previous; ++i) DeleteUserLabelAt(endpoint, i);
  return SetUserLabelLength(endpoint, count);
}

CHIP_ERROR DeviceInfoProvider::ClearUserLabelList(EndpointId endpoint) { return SetUserLabelList(endpoint, nullptr, 0); }

CHIP_ERROR DeviceInfoProvider::AppendUserLabel(EndpointId endpoint, const UserLabelType& label) {
  size_t length = 0;
  if (GetUserLabelLength(endpoint, length) != CHIP_NO_ERROR) length = 0;
  // Writes at index `length` and raises the length only after that write succeeds; a list already
  // holding kMaxUserLabelListLength labels is refused.
  if (length >= kMaxUserLabelListLength) return CHIP_ERROR_NO_MEMORY;
  const CHIP_ERROR error = SetUserLabelAt(endpoint, length, label);
  if (error != CHIP_NO_ERROR) return error;
  return SetUserLabelLength(endpoint, length + 1);
}
}  // namespace DeviceLayer

namespace Credentials {
DeviceAttestationCredentialsProvider* GetDeviceAttestationCredentialsProvider() { return attestation; }
void SetDeviceAttestationCredentialsProvider(DeviceAttestationCredentialsProvider* provider) { attestation = provider; }
}  // namespace Credentials

StorageKeyName StorageKeyName::Formatted(const char* format, ...) {
  StorageKeyName name;
  va_list args;
  va_start(args, format);
  // vsnprintf returns the length the full result would have had, so any value of 33 or more (the
  // buffer size) means it was cut.
  const int length = vsnprintf(name.mKeyName, sizeof name.mKeyName, format, args);
  va_end(args);
  // A name that does not fit is no name: a cut one could be another key's.
  if (length < 0 || static_cast<size_t>(length) >= sizeof name.mKeyName) name.mKeyName[0] = '\0';
  return name;
}

// Going through "%s" gives constant keys the same length check.
StorageKeyName StorageKeyName::FromConst(const char* key) { return Formatted("%s", key); }

}  // namespace chip

#include "platform/qel/RecordValues.h"

namespace chip {
namespace DeviceLayer {
namespace QEL {

CHIP_ERROR LoadRecordNumber(QuorHalCryptoKeyType type, uint32_t id, size_t size, uint32_t& value) {
  uint8_t bytes[4] = {};
  MutableByteSpan span(bytes, size);
  const CHIP_ERROR error = CryptoStorage::LoadCryptoStorageKey(type, id, span);
  if (error != CHIP_NO_ERROR) return error;
  // A shorter record would leave bytes of the number unset.
  if (span.size() != size) return CHIP_CORE_ERROR(0x13);
  value = 0;
  for (size_t i = size; i-- > 0;) value = (value << 8) | bytes[i];
  return CHIP_NO_ERROR;
}

}  // namespace QEL
}  // namespace DeviceLayer
}  // namespace chip

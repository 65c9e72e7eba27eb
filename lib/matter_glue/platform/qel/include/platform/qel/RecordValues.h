#pragma once
// Little-endian numbers from factory records of an exact size: a record of another length is
// refused by the span it is read into (too long) or here (too short).
#include <stddef.h>
#include <stdint.h>

#include "lib/core/CHIPError.h"
#include "platform/qel/CryptoStorage.h"

namespace chip {
namespace DeviceLayer {
namespace QEL {

// A record of exactly `size` bytes (2 or 4) as a little-endian number.
CHIP_ERROR LoadRecordNumber(QuorHalCryptoKeyType type, uint32_t id, size_t size, uint32_t& value);

}  // namespace QEL
}  // namespace DeviceLayer
}  // namespace chip

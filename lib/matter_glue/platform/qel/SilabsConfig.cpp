// Typed configuration values over the NVM storage service's objects.
#include "platform/qel/SilabsConfig.h"

#include <string.h>

#include "nvm/nvm.h"
#include "platform/CHIPDeviceError.h"
#include "quor/core/quor_record.h"

namespace chip {
namespace DeviceLayer {
namespace Internal {

// Every helper and method below uses this shared handle, so Init must run before any of them.
Nvm* SilabsConfig::mNvmInstance = nullptr;

namespace {

// The storage service wants a buffer even for no bytes.
uint8_t no_bytes;

// The object's size, or not found (missing object or invalid key).
CHIP_ERROR object_size(SilabsConfig::Key key, size_t& size) {
  // Reads report an invalid key as not found, the same result as a missing object.
  if (!SilabsConfig::ValidConfigKey(key)) return CHIP_DEVICE_ERROR_CONFIG_NOT_FOUND;
  if (!nvm_exists(SilabsConfig::mNvmInstance, key, &size)) return CHIP_DEVICE_ERROR_CONFIG_NOT_FOUND;
  return CHIP_NO_ERROR;
}

// A little-endian value of exactly `size` bytes.
CHIP_ERROR read_typed(SilabsConfig::Key key, uint64_t& value, size_t size) {
  size_t stored = 0;
  const CHIP_ERROR error = object_size(key, stored);
  if (error != CHIP_NO_ERROR) return error;
  // The stored size must match the type exactly. A 4-byte object read as uint16_t fails with
  // invalid argument.
  if (stored != size) return CHIP_ERROR_INVALID_ARGUMENT;
  // Eight bytes is enough for the widest type handled, uint64_t.
  uint8_t bytes[8] = {};
  if (!nvm_read(SilabsConfig::mNvmInstance, key, bytes, size)) return CHIP_ERROR_INTERNAL;
  value = 0;
  // The bytes are assembled from the highest index down, so a stored 04 03 02 01 gives 0x01020304.
  for (size_t i = size; i-- > 0;) value = (value << 8) | bytes[i];
  return CHIP_NO_ERROR;
}

CHIP_ERROR write_typed(SilabsConfig::Key key, uint64_t value, size_t size) {
  // Unlike reads, typed writes report an invalid key as invalid argument.
  if (!SilabsConfig::ValidConfigKey(key)) return CHIP_ERROR_INVALID_ARGUMENT;
  uint8_t bytes[8];
  // The value is stored lowest byte first, matching the order read_typed expects.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  return nvm_write(SilabsConfig::mNvmInstance, key, bytes, size) ? CHIP_NO_ERROR : CHIP_ERROR_INTERNAL;
}

template <typename T>
CHIP_ERROR read_as(SilabsConfig::Key key, T& val) {
  uint64_t value = 0;
  // The expected stored size comes from the type, so uint32_t needs a 4-byte object.
  const CHIP_ERROR error = read_typed(key, value, sizeof(T));
  if (error == CHIP_NO_ERROR) val = static_cast<T>(value);
  return error;
}

}  // namespace

CHIP_ERROR SilabsConfig::Init() {
  // Opens the NVM record and keeps its handle for all later calls.
  mNvmInstance = static_cast<Nvm*>(quor_record_open(NVM_RECORD_NAME));
  return CHIP_NO_ERROR;
}

bool SilabsConfig::ValidConfigKey(Key key) {
  // The valid keys are those below 0x10000 and those from 0x87200 to 0x876FF inclusive, so 0x10001
  // and 0x87700 are both rejected.
  return key < 0x10000 || (key >= 0x87200 && key <= 0x876FF);
}

CHIP_ERROR SilabsConfig::ReadConfigValue(Key key, bool& val) {
  uint64_t value = 0;
  const CHIP_ERROR error = read_typed(key, value, 1);
  // Any non-zero stored byte reads as true.
  if (error == CHIP_NO_ERROR) val = value != 0;
  return error;
}
CHIP_ERROR SilabsConfig::ReadConfigValue(Key key, uint16_t& val) { return read_as(key, val); }
CHIP_ERROR SilabsConfig::ReadConfigValue(Key key, uint32_t& val) { return read_as(key, val); }
CHIP_ERROR SilabsConfig::ReadConfigValue(Key key, uint64_t& val) { return read_as(key, val); }

// A bool is stored as a single byte, 1 or 0.
CHIP_ERROR SilabsConfig::WriteConfigValue(Key key, bool val) { return write_typed(key, val ? 1 : 0, 1); }
CHIP_ERROR SilabsConfig::WriteConfigValue(Key key, uint16_t val) { return write_typed(key, val, 2); }
CHIP_ERROR SilabsConfig::WriteConfigValue(Key key, uint32_t val) { return write_typed(key, val, 4); }
CHIP_ERROR SilabsConfig::WriteConfigValue(Key key, uint64_t val) { return write_typed(key, val, 8); }

CHIP_ERROR SilabsConfig::ReadConfigValueStr(Key key, char* buf, size_t bufSize, size_t& outLen) {
  size_t size = 0;
  const CHIP_ERROR error = object_size(key, size);
  if (error != CHIP_NO_ERROR) return error;
  // An object of zero bytes is not a string, not even an empty one.
  if (size == 0) return CHIP_ERROR_INVALID_STRING_LENGTH;
  // An empty string is stored as one zero byte.
  uint8_t first = 0;
  // The first byte is read on its own to tell the empty-string marker apart from a one-character
  // string.
  if (!nvm_read(mNvmInstance, key, &first, 1)) return CHIP_ERROR_INTERNAL;
  const bool empty = size == 1 && first == 0;
  if (buf == nullptr) {
    // With no buffer, only the length is reported: 0 for the marker, otherwise the object's size.
    outLen = empty ? 0 : size;
    return CHIP_NO_ERROR;
  }
  // Room for the terminator too.
  if (size >= bufSize) return CHIP_ERROR_BUFFER_TOO_SMALL;
  // A 7-byte object such as "SN-1234" needs bufSize 8; with bufSize 7 the check above fails.
  if (!nvm_read(mNvmInstance, key, buf, size)) return CHIP_ERROR_INTERNAL;
  outLen = empty ? 0 : size;
  // For the empty marker, outLen is 0, so the zero read into buf[0] is overwritten with the
  // terminator.
  buf[outLen] = '\0';
  return CHIP_NO_ERROR;
}

CHIP_ERROR SilabsConfig::ReadConfigValueBin(Key key, uint8_t* buf, size_t bufSize, size_t& outLen, size_t offset) {
  size_t size = 0;
  const CHIP_ERROR error = object_size(key, size);
  if (error != CHIP_NO_ERROR) return error;
  // With no buffer, the call succeeds with outLen 0 and does not report the object's size.
  if (buf == nullptr) {
    outLen = 0;
    return CHIP_NO_ERROR;
  }
  // An offset equal to the size is allowed and reads nothing.
  if (offset > size) return CHIP_ERROR_INVALID_ARGUMENT;
  const size_t remaining = size - offset;
  // For example, with an 8-byte object, offset 2 and bufSize 3, remaining is 6 and count is 3. The
  // three bytes are filled and the call returns buffer too small.
  const size_t count = remaining <= bufSize ? remaining : bufSize;
  if (count > 0 && !nvm_read_partial(mNvmInstance, key, buf, offset, count)) return CHIP_ERROR_INTERNAL;
  outLen = count;
  return remaining <= bufSize ? CHIP_NO_ERROR : CHIP_ERROR_BUFFER_TOO_SMALL;
}

CHIP_ERROR SilabsConfig::WriteConfigValueStr(Key key, const char* str, size_t strLen) {
  if (!ValidConfigKey(key)) return CHIP_DEVICE_ERROR_CONFIG_NOT_FOUND;
  // A null string returns success without writing anything.
  if (str == nullptr) return CHIP_NO_ERROR;
  // A strLen of 0 means "measure it", so the stored object never includes the terminator.
  if (strLen == 0) strLen = strlen(str);
  if (strLen == 0) {
    const uint8_t zero = 0;
    // An empty string is stored as one zero byte, the form ReadConfigValueStr treats as empty.
    return nvm_write(mNvmInstance, key, &zero, 1) ? CHIP_NO_ERROR : CHIP_ERROR_INTERNAL;
  }
  return nvm_write(mNvmInstance, key, str, strLen) ? CHIP_NO_ERROR : CHIP_ERROR_INTERNAL;
}

CHIP_ERROR SilabsConfig::WriteConfigValueBin(Key key, const uint8_t* data, size_t dataLen) {
  if (!ValidConfigKey(key)) return CHIP_DEVICE_ERROR_CONFIG_NOT_FOUND;
  if (data == nullptr && dataLen > 0) return CHIP_ERROR_INVALID_ARGUMENT;
  // A null pointer with length 0 writes an empty object, using no_bytes as the required buffer.
  return nvm_write(mNvmInstance, key, data != nullptr ? data : &no_bytes, dataLen) ? CHIP_NO_ERROR
                                                                                   : CHIP_ERROR_INTERNAL;
}

CHIP_ERROR SilabsConfig::ReadConfigValueCounter(uint8_t counterIdx, uint32_t& val) {
  // The counter's key is the base plus the index. The tests find index 2 at 0x87402.
  return ReadCounter(kConfigKey_PersistedCounterBase + counterIdx, val);
}

CHIP_ERROR SilabsConfig::WriteConfigValueCounter(uint8_t counterIdx, uint32_t val) {
  return WriteCounter(kConfigKey_PersistedCounterBase + counterIdx, val);
}

CHIP_ERROR SilabsConfig::ReadCounter(Key key, uint32_t& val) {
  // Counter reads skip ValidConfigKey and go straight to the store's counter calls.
  if (!nvm_exists(mNvmInstance, key, nullptr)) return CHIP_DEVICE_ERROR_CONFIG_NOT_FOUND;
  return nvm_read_counter(mNvmInstance, key, &val) ? CHIP_NO_ERROR : CHIP_ERROR_INTERNAL;
}

CHIP_ERROR SilabsConfig::WriteCounter(Key key, uint32_t val) {
  return nvm_write_counter(mNvmInstance, key, val) ? CHIP_NO_ERROR : CHIP_ERROR_INTERNAL;
}

CHIP_ERROR SilabsConfig::ClearConfigValue(Key key) {
  if (!ValidConfigKey(key)) return CHIP_DEVICE_ERROR_CONFIG_NOT_FOUND;
  // Clearing a missing key succeeds, which lets the factory reset walk every key in its range.
  if (!nvm_exists(mNvmInstance, key, nullptr)) return CHIP_NO_ERROR;
  return nvm_delete(mNvmInstance, key) ? CHIP_NO_ERROR : CHIP_ERROR_INTERNAL;
}

bool SilabsConfig::ConfigValueExists(Key key) {
  size_t size = 0;
  return ConfigValueExists(key, size);
}

bool SilabsConfig::ConfigValueExists(Key key, size_t& dataLen) {
  // An invalid key reports absent without touching the store.
  return ValidConfigKey(key) && nvm_exists(mNvmInstance, key, &dataLen);
}

CHIP_ERROR SilabsConfig::FactoryResetConfig() {
  // Both ends of the range are included. The loop stops at the first failed clear and leaves the
  // later keys as they were.
  for (Key key = kMinConfigKey_MatterConfig; key <= kMaxConfigKey_MatterConfig; ++key) {
    const CHIP_ERROR error = ClearConfigValue(key);
    if (error != CHIP_NO_ERROR) return error;
  }
  return CHIP_NO_ERROR;
}

}  // namespace Internal
}  // namespace DeviceLayer
}  // namespace chip

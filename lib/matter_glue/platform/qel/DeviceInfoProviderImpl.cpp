// User labels in the persistent storage, and the fixed lists of locales and calendar types.
#include <string.h>

#include "lib/core/TLV.h"
#include "lib/support/DefaultStorageKeyAllocator.h"
#include "platform/qel/QELDeviceInfoProvider.h"

namespace chip {
namespace DeviceLayer {
namespace QEL {

namespace {

using CalendarType = app::Clusters::TimeFormatLocalization::CalendarTypeEnum;

// For example, endpoint 1 gives "g/userlbl/1", and label 10 on it gives "g/userlbl/1/a", since
// both numbers are written in hex.
StorageKeyName label_count_key(EndpointId endpoint) { return StorageKeyName::Formatted("g/userlbl/%x", endpoint); }

StorageKeyName label_key(EndpointId endpoint, size_t index) {
  return StorageKeyName::Formatted("g/userlbl/%x/%lx", endpoint, static_cast<unsigned long>(index));
}

// The device has no fixed labels: `Count` is 0 and `Next` is always false.
class FixedLabels final : public DeviceInfoProvider::FixedLabelIterator {
 public:
  size_t Count() override { return 0; }
  bool Next(DeviceInfoProvider::FixedLabelType&) override { return false; }
  // Each iterator is created with `new` by the provider. The caller ends it with `Release`, which
  // deletes it.
  void Release() override { delete this; }
};

class UserLabels final : public DeviceInfoProvider::UserLabelIterator {
 public:
  UserLabels(DeviceInfoProviderImpl& provider, EndpointId endpoint) : mProvider(provider), mEndpoint(endpoint) {
    // A missing or unreadable count makes the iterator yield nothing.
    if (provider.GetUserLabelLength(endpoint, mCount) != CHIP_NO_ERROR) mCount = 0;
  }
  size_t Count() override { return mCount; }
  bool Next(DeviceInfoProvider::UserLabelType& output) override;
  void Release() override { delete this; }

 private:
  DeviceInfoProviderImpl& mProvider;
  EndpointId mEndpoint;
  size_t mCount = 0;
  size_t mIndex = 0;
  // The +1 holds the terminator. The spans that `Next` returns point into these buffers, so they
  // stay valid only until the next `Next` or `Release`.
  char mLabel[DeviceInfoProvider::kMaxLabelNameLength + 1] = {};
  char mValue[DeviceInfoProvider::kMaxLabelValueLength + 1] = {};
};

// Reads one text of the structure into `out` (at most its size - 1 characters).
CHIP_ERROR read_text(TLV::TLVReader& reader, uint8_t tag, char* out, size_t out_size) {
  CHIP_ERROR error = reader.Next(TLV::kTLVType_UTF8String, TLV::ContextTag(tag));
  if (error != CHIP_NO_ERROR) return error;
  CharSpan text;
  error = reader.Get(text);
  if (error != CHIP_NO_ERROR) return error;
  // For example, with `out_size` 33 a text of up to 32 characters is accepted, and one of 33 is
  // refused.
  if (text.size() >= out_size) return CHIP_ERROR_BUFFER_TOO_SMALL;
  if (text.size() > 0) memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return CHIP_NO_ERROR;
}

bool UserLabels::Next(DeviceInfoProvider::UserLabelType& output) {
  // Stops once `mCount` records are read, or when the provider has no storage.
  if (mIndex >= mCount || mProvider.Storage() == nullptr) return false;
  const StorageKeyName key = label_key(mEndpoint, mIndex);
  uint8_t buffer[DeviceInfoProviderImpl::kUserLabelTLVMaxSize];
  uint16_t size = sizeof buffer;
  // `size` goes in as the buffer's room and comes back as the stored record's length, which bounds
  // the reader.
  if (!key.IsInitialized() || mProvider.Storage()->SyncGetKeyValue(key.KeyName(), buffer, size) != CHIP_NO_ERROR) {
    return false;
  }
  // Exactly one structure holding exactly the two texts.
  TLV::TLVReader reader;
  reader.Init(buffer, size);
  TLV::TLVType outer;
  if (reader.Next(TLV::kTLVType_Structure, TLV::AnonymousTag()) != CHIP_NO_ERROR ||
      reader.EnterContainer(outer) != CHIP_NO_ERROR || read_text(reader, 0, mLabel, sizeof mLabel) != CHIP_NO_ERROR ||
      read_text(reader, 1, mValue, sizeof mValue) != CHIP_NO_ERROR || reader.Next() != CHIP_ERROR_END_OF_TLV ||
      reader.ExitContainer(outer) != CHIP_NO_ERROR) {
    return false;
  }
  output.label = CharSpan(mLabel, strlen(mLabel));
  output.value = CharSpan(mValue, strlen(mValue));
  // The index advances only after a record parses. A bad or missing record ends the iteration at
  // that index.
  ++mIndex;
  return true;
}

class SupportedLocales final : public DeviceInfoProvider::SupportedLocalesIterator {
 public:
  size_t Count() override { return kCount; }
  bool Next(CharSpan& output) override {
    // `mLocale` starts zeroed and `strncpy` writes at most size - 1 characters, so the text stays
    // terminated. A longer locale would be cut short.
    static const char* const kLocales[kCount] = {"en-US", "zh-CN", "ru-RU"};
    if (mIndex >= kCount) return false;
    strncpy(mLocale, kLocales[mIndex++], sizeof mLocale - 1);
    output = CharSpan(mLocale, strlen(mLocale));
    return true;
  }
  void Release() override { delete this; }

 private:
  static constexpr size_t kCount = 3;
  size_t mIndex = 0;
  char mLocale[DeviceInfoProvider::kMaxActiveLocaleLength + 1] = {};
};

class SupportedCalendarTypes final : public DeviceInfoProvider::SupportedCalendarTypesIterator {
 public:
  size_t Count() override { return 1; }
  bool Next(CalendarType& output) override {
    if (mDone) return false;
    // Yields Gregorian once, then false.
    mDone = true;
    output = CalendarType::kGregorian;
    return true;
  }
  void Release() override { delete this; }

 private:
  bool mDone = false;
};

}  // namespace

// The endpoint is ignored because no endpoint has fixed labels.
DeviceInfoProvider::FixedLabelIterator* DeviceInfoProviderImpl::IterateFixedLabel(EndpointId) { return new FixedLabels(); }

DeviceInfoProvider::UserLabelIterator* DeviceInfoProviderImpl::IterateUserLabel(EndpointId endpoint) {
  return new UserLabels(*this, endpoint);
}

DeviceInfoProvider::SupportedLocalesIterator* DeviceInfoProviderImpl::IterateSupportedLocales() {
  return new SupportedLocales();
}

DeviceInfoProvider::SupportedCalendarTypesIterator* DeviceInfoProviderImpl::IterateSupportedCalendarTypes() {
  return new SupportedCalendarTypes();
}

CHIP_ERROR DeviceInfoProviderImpl::SetUserLabelLength(EndpointId endpoint, size_t val) {
  if (mStorage == nullptr) return CHIP_ERROR_INCORRECT_STATE;
  // The count is stored as 4 bytes, so values above `UINT32_MAX` lose their high bits.
  const uint32_t count = static_cast<uint32_t>(val);
  return mStorage->SyncSetKeyValue(label_count_key(endpoint).KeyName(), &count, sizeof count);
}

CHIP_ERROR DeviceInfoProviderImpl::GetUserLabelLength(EndpointId endpoint, size_t& val) {
  if (mStorage == nullptr) return CHIP_ERROR_INCORRECT_STATE;
  uint32_t count = 0;
  uint16_t size = sizeof count;
  // `size` comes back as the stored length, which is checked below.
  const CHIP_ERROR error = mStorage->SyncGetKeyValue(label_count_key(endpoint).KeyName(), &count, size);
  if (error != CHIP_NO_ERROR) return error;
  if (size != sizeof count) return CHIP_CORE_ERROR(0x13);  // not a count
  val = count;
  return CHIP_NO_ERROR;
}

CHIP_ERROR DeviceInfoProviderImpl::SetUserLabelAt(EndpointId endpoint, size_t index, const UserLabelType& userLabel) {
  if (mStorage == nullptr) return CHIP_ERROR_INCORRECT_STATE;
  // An index whose key would not fit the storage's key length has no key.
  const StorageKeyName key = label_key(endpoint, index);
  if (!key.IsInitialized()) return CHIP_ERROR_INVALID_ARGUMENT;
  // Each label is stored in the layout `UserLabels::Next` reads back: an anonymous structure with
  // the label under tag 0 and the value under tag 1.
  uint8_t buffer[kUserLabelTLVMaxSize];
  TLV::TLVWriter writer;
  writer.Init(buffer, sizeof buffer);
  TLV::TLVType outer;
  CHIP_ERROR error = writer.StartContainer(TLV::AnonymousTag(), TLV::kTLVType_Structure, outer);
  if (error == CHIP_NO_ERROR) error = writer.PutString(TLV::ContextTag(0), userLabel.label);
  if (error == CHIP_NO_ERROR) error = writer.PutString(TLV::ContextTag(1), userLabel.value);
  if (error == CHIP_NO_ERROR) error = writer.EndContainer(outer);
  if (error == CHIP_NO_ERROR) error = writer.Finalize();
  if (error != CHIP_NO_ERROR) return error;
  // The stored length is cast to 16 bits, matching the storage call's length type.
  return mStorage->SyncSetKeyValue(key.KeyName(), buffer, static_cast<uint16_t>(writer.GetLengthWritten()));
}

CHIP_ERROR DeviceInfoProviderImpl::DeleteUserLabelAt(EndpointId endpoint, size_t index) {
  if (mStorage == nullptr) return CHIP_ERROR_INCORRECT_STATE;
  // Deleting a label leaves the count key alone. The count is changed only through
  // `SetUserLabelLength`.
  return mStorage->SyncDeleteKeyValue(label_key(endpoint, index).KeyName());
}

DeviceInfoProviderImpl& GetDeviceInfoProvider() {
  // Made on first use (on the Matter thread) and kept for ever.
  static DeviceInfoProviderImpl* provider = nullptr;
  if (provider == nullptr) provider = new DeviceInfoProviderImpl();
  return *provider;
}

}  // namespace QEL
}  // namespace DeviceLayer
}  // namespace chip

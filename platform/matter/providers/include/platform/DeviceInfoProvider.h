#pragma once
// Where the stack reads and keeps the descriptive lists of the device: fixed and user labels
// per endpoint, supported locales and calendar types. User labels are kept in the persistent
// storage the application hands over (SetStorageDelegate).
//
// Iterators are allocated by the provider and handed back with Release().
#include <stddef.h>
#include <stdint.h>

#include "lib/core/CHIPError.h"
#include "lib/core/CHIPPersistentStorageDelegate.h"
#include "lib/support/Span.h"

namespace chip {

using EndpointId = uint16_t;

namespace app {
namespace Clusters {
namespace TimeFormatLocalization {
// The calendar types of the Time Format Localization cluster (Matter core, 11.4.5.2).
enum class CalendarTypeEnum : uint8_t {
  kBuddhist = 0, kChinese = 1, kCoptic = 2, kEthiopian = 3, kGregorian = 4, kHebrew = 5, kIndian = 6,
  kIslamic = 7, kJapanese = 8, kKorean = 9, kPersian = 10, kTaiwanese = 11,
};
}  // namespace TimeFormatLocalization
}  // namespace Clusters
}  // namespace app

namespace DeviceLayer {

class DeviceInfoProvider {
 public:
  static constexpr size_t kMaxLabelNameLength = 16;
  static constexpr size_t kMaxLabelValueLength = 16;
  static constexpr size_t kMaxUserLabelListLength = 10;
  static constexpr size_t kMaxActiveLocaleLength = 35;

  struct FixedLabelType {
    CharSpan label;
    CharSpan value;
  };
  using UserLabelType = FixedLabelType;

  template <typename T>
  class Iterator {
   public:
    virtual ~Iterator() = default;
    virtual size_t Count() = 0;
    // The next item into `output`; false at the end (or on any failure to read it).
    virtual bool Next(T& output) = 0;
    virtual void Release() = 0;
  };
  using FixedLabelIterator = Iterator<FixedLabelType>;
  using UserLabelIterator = Iterator<UserLabelType>;
  using SupportedLocalesIterator = Iterator<CharSpan>;
  using SupportedCalendarTypesIterator = Iterator<app::Clusters::TimeFormatLocalization::CalendarTypeEnum>;

  virtual ~DeviceInfoProvider() = default;

  void SetStorageDelegate(PersistentStorageDelegate* storage) { mStorage = storage; }

  // Replaces the endpoint's user labels with `count` labels (at most kMaxUserLabelListLength).
  CHIP_ERROR SetUserLabelList(EndpointId endpoint, const UserLabelType* labels, size_t count);
  CHIP_ERROR ClearUserLabelList(EndpointId endpoint);
  CHIP_ERROR AppendUserLabel(EndpointId endpoint, const UserLabelType& label);

  virtual FixedLabelIterator* IterateFixedLabel(EndpointId endpoint) = 0;
  virtual UserLabelIterator* IterateUserLabel(EndpointId endpoint) = 0;
  virtual SupportedLocalesIterator* IterateSupportedLocales() = 0;
  virtual SupportedCalendarTypesIterator* IterateSupportedCalendarTypes() = 0;

 protected:
  virtual CHIP_ERROR SetUserLabelLength(EndpointId endpoint, size_t val) = 0;
  virtual CHIP_ERROR GetUserLabelLength(EndpointId endpoint, size_t& val) = 0;
  virtual CHIP_ERROR SetUserLabelAt(EndpointId endpoint, size_t index, const UserLabelType& userLabel) = 0;
  virtual CHIP_ERROR DeleteUserLabelAt(EndpointId endpoint, size_t index) = 0;

  PersistentStorageDelegate* mStorage = nullptr;
};

DeviceInfoProvider* GetDeviceInfoProvider();
void SetDeviceInfoProvider(DeviceInfoProvider* provider);

}  // namespace DeviceLayer
}  // namespace chip

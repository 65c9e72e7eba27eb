#pragma once
// The device's descriptive lists: user labels per endpoint kept in the persistent storage as
// TLV ("g/userlbl/%x" holds an endpoint's count, "g/userlbl/%x/%lx" each label), no fixed
// labels, the locales "en-US", "zh-CN", "ru-RU" and the Gregorian calendar.
#include <stddef.h>
#include <stdint.h>

#include "platform/DeviceInfoProvider.h"

namespace chip {
namespace DeviceLayer {
namespace QEL {

class DeviceInfoProviderImpl final : public DeviceInfoProvider {
 public:
  // A stored label: anonymous structure, tag 0 the label text, tag 1 the value text.
  static constexpr size_t kUserLabelTLVMaxSize = 42;

  FixedLabelIterator* IterateFixedLabel(EndpointId endpoint) override;
  UserLabelIterator* IterateUserLabel(EndpointId endpoint) override;
  SupportedLocalesIterator* IterateSupportedLocales() override;
  SupportedCalendarTypesIterator* IterateSupportedCalendarTypes() override;

  CHIP_ERROR SetUserLabelLength(EndpointId endpoint, size_t val) override;
  CHIP_ERROR GetUserLabelLength(EndpointId endpoint, size_t& val) override;
  CHIP_ERROR SetUserLabelAt(EndpointId endpoint, size_t index, const UserLabelType& userLabel) override;
  CHIP_ERROR DeleteUserLabelAt(EndpointId endpoint, size_t index) override;

  PersistentStorageDelegate* Storage() const { return mStorage; }
};

DeviceInfoProviderImpl& GetDeviceInfoProvider();

}  // namespace QEL
}  // namespace DeviceLayer
}  // namespace chip

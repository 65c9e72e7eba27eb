// The Basic Information cluster's EXT attributes: what this device is, from the device instance
// information provider and the configuration manager, and the figures of this implementation.
// Location, which has no source in this firmware yet, answers UnsupportedRead.
#include <app/AttributeAccessInterface.h>
#include <app-common/zap-generated/callback.h>
#include <app-common/zap-generated/ids/Attributes.h>
#include <app-common/zap-generated/ids/Clusters.h>
#include <platform/DeviceInstanceInfoProvider.h>
#include <platform/DeviceLayerSeams.h>

#include <cstring>

namespace chip {
namespace app {
namespace Clusters {
namespace BasicInformation {
namespace {

// Matter 1.3.
constexpr uint16_t kDataModelRevision = 17;
constexpr uint32_t kSpecificationVersion = 0x01030000;
constexpr uint16_t kMaxPathsPerInvoke = 1;
constexpr uint16_t kCaseSessionsPerFabric = 3;
constexpr uint16_t kSubscriptionsPerFabric = 3;

// Gives encoder.Encode a TLV structure holding the per-fabric CASE session figure under context
// tag 0 and the subscription figure under tag 1.
struct CapabilityMinimaStruct {
  CHIP_ERROR Encode(TLV::TLVWriter& writer, TLV::Tag tag) const {
    TLV::TLVType outer;
    ReturnErrorOnFailure(writer.StartContainer(tag, TLV::kTLVType_Structure, outer));
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(0), kCaseSessionsPerFabric));
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(1), kSubscriptionsPerFabric));
    return writer.EndContainer(outer);
  }
};

using TextGetter = CHIP_ERROR (DeviceLayer::DeviceInstanceInfoProvider::*)(char*, size_t);

// The 257-byte buffer fits the longest maxLength used here, 256, plus a terminator. The provider
// gets maxLength + 1 bytes, so a text of exactly maxLength still fits its terminator. The encoded
// span stops at the first NUL or at maxLength. A provider error is returned as it is, and nothing
// is encoded.
CHIP_ERROR EncodeText(AttributeValueEncoder& encoder, DeviceLayer::DeviceInstanceInfoProvider& provider,
                      TextGetter getter, size_t maxLength) {
  char text[257] = {};
  ReturnErrorOnFailure((provider.*getter)(text, maxLength + 1));
  return encoder.Encode(CharSpan(text, strnlen(text, maxLength)));
}

// Without an installed configuration manager, all three attributes answer UnsupportedRead.
// UniqueID gets 33 bytes, room for 32 characters and a terminator; the software version string
// gets the whole 65-byte buffer. Either text is cut at its first NUL or at 64 characters.
CHIP_ERROR ReadConfiguration(AttributeId attribute, AttributeValueEncoder& encoder) {
  DeviceLayer::ConfigurationManager* configuration = DeviceLayer::ConfigurationMgrIfInstalled();
  if (configuration == nullptr) return CHIP_IM_GLOBAL_STATUS(UnsupportedRead);
  if (attribute == Attributes::SoftwareVersion::Id) {
    uint32_t version = 0;
    ReturnErrorOnFailure(configuration->GetSoftwareVersion(version));
    return encoder.Encode(version);
  }
  char text[65] = {};
  ReturnErrorOnFailure(attribute == Attributes::UniqueID::Id ? configuration->GetUniqueId(text, 33)
                                                             : configuration->GetSoftwareVersionString(text, sizeof text));
  return encoder.Encode(CharSpan(text, strnlen(text, sizeof text - 1)));
}

class BasicAttrAccess final : public AttributeAccessInterface {
 public:
  constexpr BasicAttrAccess() : AttributeAccessInterface(kInvalidEndpointId, BasicInformation::Id) {}

  // Fixed figures, configuration attributes and Location are answered first. For the rest,
  // returning CHIP_NO_ERROR without encoding anything leaves the value to the attribute table;
  // this is how LocalConfigDisabled and ClusterRevision are read in the test.
  CHIP_ERROR Read(const ConcreteReadAttributePath& path, AttributeValueEncoder& encoder) override {
    using namespace Attributes;
    using Provider = DeviceLayer::DeviceInstanceInfoProvider;
    switch (path.mAttributeId) {
      case DataModelRevision::Id:
        return encoder.Encode(kDataModelRevision);
      case SpecificationVersion::Id:
        return encoder.Encode(kSpecificationVersion);
      case MaxPathsPerInvoke::Id:
        return encoder.Encode(kMaxPathsPerInvoke);
      case CapabilityMinima::Id:
        return encoder.Encode(CapabilityMinimaStruct{});
      case SoftwareVersion::Id:
      case SoftwareVersionString::Id:
      case UniqueID::Id:
        return ReadConfiguration(path.mAttributeId, encoder);
      case Location::Id:
        return CHIP_IM_GLOBAL_STATUS(UnsupportedRead);
      default:
        break;
    }
    Provider* provider = DeviceLayer::GetDeviceInstanceInfoProvider();
    // Provider attributes are picked by id range: every id up to SerialNumber except NodeLabel and
    // Location. This depends on the generated id order.
    const bool fromProvider = path.mAttributeId <= SerialNumber::Id && path.mAttributeId != NodeLabel::Id &&
                              path.mAttributeId != Location::Id;
    if (!fromProvider) return CHIP_NO_ERROR;  // the table's attributes
    // Only reads that need the provider fail when it is missing; table attributes are answered
    // without it.
    if (provider == nullptr) return CHIP_ERROR_INCORRECT_STATE;
    switch (path.mAttributeId) {
      case VendorName::Id:
        return EncodeText(encoder, *provider, &Provider::GetVendorName, 32);
      case ProductName::Id:
        return EncodeText(encoder, *provider, &Provider::GetProductName, 32);
      case HardwareVersionString::Id:
        return EncodeText(encoder, *provider, &Provider::GetHardwareVersionString, 64);
      case PartNumber::Id:
        return EncodeText(encoder, *provider, &Provider::GetPartNumber, 32);
      case ProductURL::Id:
        return EncodeText(encoder, *provider, &Provider::GetProductURL, 256);
      case ProductLabel::Id:
        return EncodeText(encoder, *provider, &Provider::GetProductLabel, 64);
      case SerialNumber::Id:
        return EncodeText(encoder, *provider, &Provider::GetSerialNumber, 32);
      case VendorID::Id:
      case ProductID::Id:
      case HardwareVersion::Id: {
        uint16_t value = 0;
        ReturnErrorOnFailure(path.mAttributeId == VendorID::Id    ? provider->GetVendorId(value)
                             : path.mAttributeId == ProductID::Id ? provider->GetProductId(value)
                                                                  : provider->GetHardwareVersion(value));
        return encoder.Encode(value);
      }
      case ManufacturingDate::Id: {
        uint16_t year = 0;
        uint8_t month = 0, day = 0;
        ReturnErrorOnFailure(provider->GetManufacturingDate(year, month, day));
        // YYYYMMDD
        char date[8];
        // Each part is cut to its width, then written zero-padded from its last digit back, so a
        // month of 3 becomes "03". The 8 characters carry no terminator, so the span covers the
        // whole array.
        const unsigned parts[] = {year % 10000u, month % 100u, day % 100u};
        const unsigned widths[] = {4, 2, 2};
        size_t at = 0;
        for (size_t p = 0; p < 3; ++p) {
          unsigned value = parts[p];
          for (unsigned w = widths[p]; w > 0; --w, value /= 10) date[at + w - 1] = static_cast<char>('0' + value % 10);
          at += widths[p];
        }
        return encoder.Encode(CharSpan(date, sizeof date));
      }
      // Ids in the provider range that have no case here are left to the table.
      default:
        return CHIP_NO_ERROR;
    }
  }
};

// The single instance, registered by MatterBasicInformationPluginServerInitCallback.
BasicAttrAccess gAttrAccess;

}  // namespace
}  // namespace BasicInformation
}  // namespace Clusters
}  // namespace app
}  // namespace chip

void MatterBasicInformationPluginServerInitCallback() {
  chip::app::AttributeAccessInterfaceRegistry::Instance().Register(&chip::app::Clusters::BasicInformation::gAttrAccess);
}

// The light's cluster servers in virtual time: On/Off commands and the timed on, Identify's
// countdown and its callbacks, the group table, and Basic Information from the providers.
#include <gtest/gtest.h>

#include <app-common/zap-generated/attributes/Accessors.h>
#include <app-common/zap-generated/ids/Attributes.h>
#include <app-common/zap-generated/ids/Clusters.h>
#include <app/clusters/groups-server/groups-server.h>
#include <app/clusters/identify-server/identify-server.h>
#include <app/clusters/on-off-server/on-off-server.h>
#include <app/util/attribute-storage.h>
#include <platform/DeviceInstanceInfoProvider.h>
#include <platform/DeviceLayerSeams.h>

#include <cstring>
#include <string>

#include "chip_app_test_support.h"

namespace {

using namespace chip::app::Clusters;
using chip::app::ConcreteAttributePath;
using chip::app::RecordingCommandHandler;
using chip::Protocols::InteractionModel::Status;
using chip_app_test::Invoke;
using chip_app_test::Layer;
namespace TLV = chip::TLV;
namespace IdentifyCluster = chip::app::Clusters::Identify;

// Each test gets a fresh fixture, so SetUp boots the data model against an empty MemoryStorage
// every time. handler acts for fabric 1 over CASE and is reused for every command in a test, so
// response checks read its most recent response.
class ClustersTest : public ::testing::Test {
 protected:
  void SetUp() override { chip_app_test::BootDataModel(&storage); }
  // Reads OnOff on endpoint 1; a failed read is flagged by the EXPECT and returns false.
  bool Light() {
    bool on = false;
    EXPECT_EQ(OnOff::Attributes::OnOff::Get(1, &on), Status::Success);
    return on;
  }
  // Reads a two-byte little-endian attribute on endpoint 1; the cluster defaults to On/Off.
  uint16_t U16(chip::AttributeId attribute, chip::ClusterId cluster = OnOff::Id) {
    uint8_t bytes[2] = {};
    EXPECT_EQ(emberAfReadAttribute(1, cluster, attribute, bytes, sizeof bytes), Status::Success);
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
  }

  chip_app_test::MemoryStorage storage;
  RecordingCommandHandler handler{{1, chip::Access::AuthMode::kCase, 0x11}};
};

// Toggle from the booted off state turns the light on. The On that follows changes no value, so
// only the two reports {1} and {0} appear. The persisted value ends as the last one written, 0.
TEST_F(ClustersTest, OnOffToggleSwitchesAndEveryChangeOfTheLightIsReported) {
  EXPECT_EQ(Invoke(1, OnOff::Commands::Toggle::Type{}, handler), Status::Success);
  EXPECT_TRUE(Light());
  EXPECT_EQ(Invoke(1, OnOff::Commands::On::Type{}, handler), Status::Success);  // already on
  EXPECT_EQ(Invoke(1, OnOff::Commands::Off::Type{}, handler), Status::Success);
  EXPECT_FALSE(Light());
  std::vector<std::vector<uint8_t>> reported;
  for (const auto& change : chip_app_test::Changes()) {
    if (change.path == ConcreteAttributePath(1, OnOff::Id, OnOff::Attributes::OnOff::Id)) reported.push_back(change.value);
  }
  EXPECT_EQ(reported, (std::vector<std::vector<uint8_t>>{{1}, {0}}));
  EXPECT_EQ(storage.values["g/a/1/6/0"], (std::vector<uint8_t>{0}));
}

// OnTime counts in tenths of a second, so 10 keeps the light on for 1 s. With kAcceptOnlyWhenOn
// and the light off, the command is discarded yet still succeeds. After 900 ms OnTime has fallen
// to 1, and after 100 ms more to 0, turning the light off with no timer left. An onTime of 0xFFFF
// is outside the command's range.
TEST_F(ClustersTest, OnWithTimedOffKeepsTheLightOnForOnTimeTenthsThenSwitchesItOff) {
  OnOff::Commands::OnWithTimedOff::Type timed;
  timed.onTime = 10;  // 1 s
  timed.offWaitTime = 20;
  timed.onOffControl = OnOff::kAcceptOnlyWhenOn;
  EXPECT_EQ(Invoke(1, timed, handler), Status::Success);
  EXPECT_FALSE(Light());  // accepted only when on: discarded

  timed.onOffControl = 0;
  EXPECT_EQ(Invoke(1, timed, handler), Status::Success);
  EXPECT_TRUE(Light());
  EXPECT_EQ(U16(OnOff::Attributes::OffWaitTime::Id), 20);
  Layer().AdvanceMs(900);
  EXPECT_TRUE(Light());
  EXPECT_EQ(U16(OnOff::Attributes::OnTime::Id), 1);
  Layer().AdvanceMs(100);
  EXPECT_FALSE(Light());
  EXPECT_EQ(U16(OnOff::Attributes::OnTime::Id), 0);
  EXPECT_EQ(Layer().ActiveTimers(), 0u);

  timed.onTime = 0xFFFF;  // beyond the command's range
  EXPECT_EQ(Invoke(1, timed, handler), Status::ConstraintError);
}

// Off ends the timed on at once, setting OnTime to 0, while the OffWaitTime of 30 keeps counting:
// after 1000 ms it is 20. The next timed on, with offWaitTime 5, only lowers the guard to 5; 500
// ms later it reaches 0 with no timer left.
TEST_F(ClustersTest, OffAfterATimedOnLeavesTheDelayedOffGuardCountingDown) {
  OnOff::Commands::OnWithTimedOff::Type timed;
  timed.onTime = 50;
  timed.offWaitTime = 30;
  ASSERT_EQ(Invoke(1, timed, handler), Status::Success);
  ASSERT_EQ(Invoke(1, OnOff::Commands::Off::Type{}, handler), Status::Success);
  EXPECT_EQ(U16(OnOff::Attributes::OnTime::Id), 0);
  Layer().AdvanceMs(1000);
  EXPECT_EQ(U16(OnOff::Attributes::OffWaitTime::Id), 20);
  // In the delayed-off state a new timed on may only shorten the guard, and leaves the light off.
  timed.offWaitTime = 5;
  ASSERT_EQ(Invoke(1, timed, handler), Status::Success);
  EXPECT_FALSE(Light());
  EXPECT_EQ(U16(OnOff::Attributes::OffWaitTime::Id), 5);
  Layer().AdvanceMs(500);
  EXPECT_EQ(U16(OnOff::Attributes::OffWaitTime::Id), 0);
  EXPECT_EQ(Layer().ActiveTimers(), 0u);
}

// Variant 1 of dying light is refused with ConstraintError and leaves the light on. Variant 0
// turns it off and clears GlobalSceneControl. The recall then turns the light on and sets
// GlobalSceneControl again, so after Off the second recall succeeds as a command but does nothing.
TEST_F(ClustersTest, OffWithEffectAndOnWithRecallGlobalSceneGoThroughGlobalSceneControl) {
  ASSERT_EQ(Invoke(1, OnOff::Commands::On::Type{}, handler), Status::Success);
  OnOff::Commands::OffWithEffect::Type effect;
  effect.effectIdentifier = OnOff::EffectIdentifierEnum::kDyingLight;
  effect.effectVariant = 1;  // dying light has only variant 0
  EXPECT_EQ(Invoke(1, effect, handler), Status::ConstraintError);
  EXPECT_TRUE(Light());
  effect.effectVariant = 0;
  EXPECT_EQ(Invoke(1, effect, handler), Status::Success);
  EXPECT_FALSE(Light());
  bool global = true;
  ASSERT_EQ(OnOff::Attributes::GlobalSceneControl::Get(1, &global), Status::Success);
  EXPECT_FALSE(global);

  EXPECT_EQ(Invoke(1, OnOff::Commands::OnWithRecallGlobalScene::Type{}, handler), Status::Success);
  EXPECT_TRUE(Light());
  ASSERT_EQ(Invoke(1, OnOff::Commands::Off::Type{}, handler), Status::Success);
  // GlobalSceneControl is true again: a second recall is discarded.
  EXPECT_EQ(Invoke(1, OnOff::Commands::OnWithRecallGlobalScene::Type{}, handler), Status::Success);
  EXPECT_FALSE(Light());
}

// The start and stop callbacks are captureless lambdas, so they record into this global; the test
// clears it between its two phases.
std::vector<std::string> identifyCalls;

// In virtual time, the 3-second identify starts at 0 and stops at 3000, with IdentifyTime at 2
// after 1 s. The write of 60 comes at 6000, after 1000 + 5000 ms. Setting 0 at 8500 stops it there
// instead of after 60 s.
TEST_F(ClustersTest, IdentifyCountsDownOnceASecondWithOneStartAndOneStop) {
  ::Identify identify(
      1, [](::Identify*) { identifyCalls.push_back("start@" + std::to_string(Layer().NowMs())); },
      [](::Identify*) { identifyCalls.push_back("stop@" + std::to_string(Layer().NowMs())); },
      IdentifyCluster::IdentifyTypeEnum::kVisibleIndicator);
  IdentifyCluster::IdentifyTypeEnum type = IdentifyCluster::IdentifyTypeEnum::kNone;
  ASSERT_EQ(IdentifyCluster::Attributes::IdentifyType::Get(1, &type), Status::Success);
  EXPECT_EQ(type, IdentifyCluster::IdentifyTypeEnum::kVisibleIndicator);

  IdentifyCluster::Commands::Identify::Type command;
  command.identifyTime = 3;
  ASSERT_EQ(Invoke(1, command, handler), Status::Success);
  Layer().AdvanceMs(1000);
  EXPECT_EQ(U16(IdentifyCluster::Attributes::IdentifyTime::Id, IdentifyCluster::Id), 2);
  Layer().AdvanceMs(5000);
  EXPECT_EQ(identifyCalls, (std::vector<std::string>{"start@0", "stop@3000"}));

  // A controller's write starts it too, and writing 0 stops it at once.
  identifyCalls.clear();
  ASSERT_EQ(chip_app_test::WriteTlv(ConcreteAttributePath(1, IdentifyCluster::Id, IdentifyCluster::Attributes::IdentifyTime::Id),
                                    [](TLV::TLVWriter& w) { return w.Put(TLV::AnonymousTag(), uint16_t{60}); }),
            Status::Success);
  Layer().AdvanceMs(2500);
  ASSERT_EQ(IdentifyCluster::Attributes::IdentifyTime::Set(1, 0), Status::Success);
  Layer().AdvanceMs(5000);
  EXPECT_EQ(identifyCalls, (std::vector<std::string>{"start@6000", "stop@8500"}));
  EXPECT_EQ(Layer().ActiveTimers(), 0u);
}

// An effect identifier outside the enum is refused. With no effect callback, kOkay starts a short
// identify, seen as IdentifyTime 2, and kStopEffect ends it, setting IdentifyTime to 0.
TEST_F(ClustersTest, TriggerEffectWithoutAnEffectCallbackIdentifiesBriefly) {
  IdentifyCluster::Commands::TriggerEffect::Type effect;
  effect.effectIdentifier = static_cast<IdentifyCluster::EffectIdentifierEnum>(0x05);
  EXPECT_EQ(Invoke(1, effect, handler), Status::ConstraintError);
  effect.effectIdentifier = IdentifyCluster::EffectIdentifierEnum::kOkay;
  ASSERT_EQ(Invoke(1, effect, handler), Status::Success);
  EXPECT_EQ(U16(IdentifyCluster::Attributes::IdentifyTime::Id, IdentifyCluster::Id), 2);
  effect.effectIdentifier = IdentifyCluster::EffectIdentifierEnum::kStopEffect;
  ASSERT_EQ(Invoke(1, effect, handler), Status::Success);
  EXPECT_EQ(U16(IdentifyCluster::Attributes::IdentifyTime::Id, IdentifyCluster::Id), 0);
}

// The status of a Groups response (its field 0).
uint8_t ResponseStatus(const RecordingCommandHandler& handler) {
  TLV::TLVReader reader;
  reader.Init(handler.GetResponseData());
  // Returned when the response has no readable field 0, so a missing response cannot pass as
  // status 0.
  uint8_t status = 0xEE;
  TLV::TLVType outer;
  if (reader.Next() == CHIP_NO_ERROR && reader.EnterContainer(outer) == CHIP_NO_ERROR &&
      reader.Next(TLV::ContextTag(0)) == CHIP_NO_ERROR) {
    reader.Get(status);
  }
  return status;
}

// After one AddGroup on fabric 1, ViewGroup returns its name, while the same view from fabric 2
// answers NotFound. GetGroupMembership reports a capacity one less than kMaxGroupsPerFabric, and a
// second RemoveGroup answers NotFound. Each of these statuses is carried inside the response while
// the command itself succeeds.
TEST_F(ClustersTest, GroupsAreKeptPerFabricWithTheirNamesAndAnswerWithTheirResponses) {
  Groups::Commands::AddGroup::Type add;
  add.groupID = 0x0101;
  add.groupName = chip::CharSpan("kitchen", 7);
  ASSERT_EQ(Invoke(1, add, handler), Status::Success);
  EXPECT_EQ(handler.GetResponseCommandId(), Groups::Commands::AddGroupResponse::Id);
  EXPECT_EQ(ResponseStatus(handler), 0);

  Groups::Commands::ViewGroup::Type view;
  view.groupID = 0x0101;
  ASSERT_EQ(Invoke(1, view, handler), Status::Success);
  TLV::TLVReader reader;
  reader.Init(handler.GetResponseData());
  ASSERT_EQ(reader.Next(), CHIP_NO_ERROR);
  Groups::Commands::ViewGroupResponse::DecodableType viewed;
  ASSERT_EQ(viewed.Decode(reader), CHIP_NO_ERROR);
  EXPECT_EQ(viewed.status, 0);
  EXPECT_EQ(std::string(viewed.groupName.data(), viewed.groupName.size()), "kitchen");

  // Another fabric sees none of it.
  RecordingCommandHandler other({2, chip::Access::AuthMode::kCase, 0x22});
  ASSERT_EQ(Invoke(1, view, other), Status::Success);
  EXPECT_EQ(ResponseStatus(other), static_cast<uint8_t>(Status::NotFound));

  Groups::Commands::GetGroupMembership::Type membership;
  ASSERT_EQ(Invoke(1, membership, handler), Status::Success);
  reader.Init(handler.GetResponseData());
  ASSERT_EQ(reader.Next(), CHIP_NO_ERROR);
  Groups::Commands::GetGroupMembershipResponse::DecodableType members;
  ASSERT_EQ(members.Decode(reader), CHIP_NO_ERROR);
  EXPECT_EQ(members.capacity, chip::app::DataModel::MakeNullable<uint8_t>(Groups::kMaxGroupsPerFabric - 1));
  std::vector<chip::GroupId> ids;
  members.groupList.ForEach([&](chip::GroupId id) { ids.push_back(id); });
  EXPECT_EQ(ids, (std::vector<chip::GroupId>{0x0101}));

  Groups::Commands::RemoveGroup::Type remove;
  remove.groupID = 0x0101;
  ASSERT_EQ(Invoke(1, remove, handler), Status::Success);
  EXPECT_EQ(ResponseStatus(handler), 0);
  ASSERT_EQ(Invoke(1, remove, handler), Status::Success);
  EXPECT_EQ(ResponseStatus(handler), static_cast<uint8_t>(Status::NotFound));
}

// Group id 0 and a 17-character name are refused in the response with ConstraintError. The loop
// then adds kMaxGroupsPerFabric + 1 groups with empty names, from id 1 upward, and the last of
// them answers ResourceExhausted. Id 7, refused earlier, is added here.
TEST_F(ClustersTest, GroupCommandsRefuseWhatTheTableCannotTake) {
  Groups::Commands::AddGroup::Type add;
  add.groupID = 0;
  ASSERT_EQ(Invoke(1, add, handler), Status::Success);
  EXPECT_EQ(ResponseStatus(handler), static_cast<uint8_t>(Status::ConstraintError));
  add.groupName = chip::CharSpan("seventeen-chars-x", 17);
  add.groupID = 7;
  ASSERT_EQ(Invoke(1, add, handler), Status::Success);
  EXPECT_EQ(ResponseStatus(handler), static_cast<uint8_t>(Status::ConstraintError));
  add.groupName = chip::CharSpan();
  for (chip::GroupId id = 1; id <= Groups::kMaxGroupsPerFabric + 1; ++id) {
    add.groupID = id;
    ASSERT_EQ(Invoke(1, add, handler), Status::Success);
  }
  EXPECT_EQ(ResponseStatus(handler), static_cast<uint8_t>(Status::ResourceExhausted));

  // A PASE session with no fabric is refused at the command level with UnsupportedAccess, not
  // inside a response.
  RecordingCommandHandler commissioning({chip::kUndefinedFabricIndex, chip::Access::AuthMode::kPase, 0});
  EXPECT_EQ(Invoke(1, add, commissioning), Status::UnsupportedAccess);

  // AddGroupIfIdentifying adds only while the endpoint identifies.
  Groups::Commands::RemoveAllGroups::Type removeAll;
  // RemoveAllGroups clears the loop's groups so the counts below start at 0. AddGroupIfIdentifying
  // adds nothing while IdentifyTime is 0 and adds once it is set to 10. RemoveFabricGroups(1) then
  // drops fabric 1's entry.
  ASSERT_EQ(Invoke(1, removeAll, handler), Status::Success);
  Groups::Commands::AddGroupIfIdentifying::Type ifIdentifying;
  ifIdentifying.groupID = 9;
  ASSERT_EQ(Invoke(1, ifIdentifying, handler), Status::Success);
  EXPECT_EQ(Groups::GroupEntryCount(), 0u);
  ASSERT_EQ(IdentifyCluster::Attributes::IdentifyTime::Set(1, 10), Status::Success);
  ASSERT_EQ(Invoke(1, ifIdentifying, handler), Status::Success);
  EXPECT_EQ(Groups::GroupEntryCount(), 1u);
  Groups::RemoveFabricGroups(1);
  EXPECT_EQ(Groups::GroupEntryCount(), 0u);
}

// A provider with fixed answers; the getters that return CHIP_ERROR_NOT_IMPLEMENTED make their
// attributes fail to read.
class Instance final : public chip::DeviceLayer::DeviceInstanceInfoProvider {
 public:
  CHIP_ERROR GetVendorName(char* buf, size_t size) override { return Text("Talovar", buf, size); }
  CHIP_ERROR GetVendorId(uint16_t& id) override { return id = 0xFFF1, CHIP_NO_ERROR; }
  CHIP_ERROR GetProductName(char* buf, size_t size) override { return Text("Light", buf, size); }
  CHIP_ERROR GetProductId(uint16_t& id) override { return id = 0x8005, CHIP_NO_ERROR; }
  CHIP_ERROR GetPartNumber(char*, size_t) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
  CHIP_ERROR GetProductURL(char*, size_t) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
  CHIP_ERROR GetProductLabel(char*, size_t) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
  CHIP_ERROR GetSerialNumber(char* buf, size_t size) override { return Text("SN-1", buf, size); }
  CHIP_ERROR GetManufacturingDate(uint16_t& year, uint8_t& month, uint8_t& day) override {
    year = 2026, month = 1, day = 31;
    return CHIP_NO_ERROR;
  }
  CHIP_ERROR GetHardwareVersion(uint16_t& version) override { return version = 3, CHIP_NO_ERROR; }
  CHIP_ERROR GetHardwareVersionString(char* buf, size_t size) override { return Text("rev C", buf, size); }
  CHIP_ERROR GetRotatingDeviceIdUniqueId(chip::MutableByteSpan&) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
  CHIP_ERROR GetProductFinish(BasicInformation::ProductFinishEnum*) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
  CHIP_ERROR GetProductPrimaryColor(BasicInformation::ColorEnum*) override { return CHIP_ERROR_NOT_IMPLEMENTED; }

 private:
  // Copies only when the buffer has room for the text and its terminator, which EncodeText's
  // maxLength + 1 size allows.
  static CHIP_ERROR Text(const char* text, char* buf, size_t size) {
    if (std::strlen(text) + 1 > size) return CHIP_ERROR_BUFFER_TOO_SMALL;
    std::strcpy(buf, text);
    return CHIP_NO_ERROR;
  }
};

// A configuration manager whose software version is 3 and whose unique id has 16 characters,
// needing 17 bytes with its terminator; the software version string is not implemented.
class Configuration final : public chip::DeviceLayer::ConfigurationManager {
 public:
  CHIP_ERROR Init() override { return CHIP_NO_ERROR; }
  CHIP_ERROR GetTotalOperationalHours(uint32_t&) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
  CHIP_ERROR StoreTotalOperationalHours(uint32_t) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
  CHIP_ERROR GetRebootCount(uint32_t&) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
  CHIP_ERROR IncreaseBootCount() override { return CHIP_ERROR_NOT_IMPLEMENTED; }
  CHIP_ERROR GetBootReason(uint32_t&) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
  CHIP_ERROR GetSoftwareVersion(uint32_t& version) override { return version = 3, CHIP_NO_ERROR; }
  CHIP_ERROR GetSoftwareVersionString(char*, size_t) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
  CHIP_ERROR GetUniqueId(char* buf, size_t size) override {
    if (size < 17) return CHIP_ERROR_BUFFER_TOO_SMALL;
    std::strcpy(buf, "00112233AABBCCDD");
    return CHIP_NO_ERROR;
  }
  CHIP_ERROR GetPrimaryWiFiMACAddress(uint8_t*) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
  CHIP_ERROR GetPrimaryMACAddress(chip::MutableByteSpan) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
  bool CanFactoryReset() override { return false; }
  void InitiateFactoryReset() override {}
  CHIP_ERROR ReadPersistedStorageValue(PersistedStorageKey, uint32_t&) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
  CHIP_ERROR WritePersistedStorageValue(PersistedStorageKey, uint32_t) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
  void RunConfigUnitTest() override {}
};

// The first read runs before any configuration manager is installed, which ReadConfiguration
// answers with UnsupportedRead. The cases then cover provider text and numbers, the date, failing
// getters (Failure), the configuration values, Location, and two attributes served from the table.
// Expected bytes are whole TLV encodings, so VendorID 0xFFF1 appears little-endian as F1 FF.
TEST_F(ClustersTest, BasicInformationReadsWhatTheDeviceIsFromItsProviderAndConfiguration) {
  std::vector<uint8_t> tlv;
  EXPECT_EQ(chip_app_test::ReadTlv(ConcreteAttributePath(0, BasicInformation::Id, BasicInformation::Attributes::UniqueID::Id), tlv),
            Status::UnsupportedRead);  // no configuration yet
  Instance instance;
  Configuration configuration;
  chip::DeviceLayer::SetDeviceInstanceInfoProvider(&instance);
  chip::DeviceLayer::SetConfigurationMgr(&configuration);
  struct Case {
    chip::AttributeId attribute;
    Status status;
    std::vector<uint8_t> tlv;
  };
  const Case cases[] = {
      {BasicInformation::Attributes::VendorName::Id, Status::Success, {0x0C, 7, 'T', 'a', 'l', 'o', 'v', 'a', 'r'}},
      {BasicInformation::Attributes::VendorID::Id, Status::Success, {0x05, 0xF1, 0xFF}},
      {BasicInformation::Attributes::ManufacturingDate::Id, Status::Success, {0x0C, 8, '2', '0', '2', '6', '0', '1', '3', '1'}},
      {BasicInformation::Attributes::PartNumber::Id, Status::Failure, {}},
      {BasicInformation::Attributes::SoftwareVersion::Id, Status::Success, {0x04, 3}},
      {BasicInformation::Attributes::SoftwareVersionString::Id, Status::Failure, {}},
      {BasicInformation::Attributes::UniqueID::Id, Status::Success, {0x0C, 16, '0', '0', '1', '1', '2', '2', '3', '3', 'A', 'A', 'B', 'B', 'C', 'C', 'D', 'D'}},
      {BasicInformation::Attributes::Location::Id, Status::UnsupportedRead, {}},
      {BasicInformation::Attributes::LocalConfigDisabled::Id, Status::Success, {0x08}},
      {BasicInformation::Attributes::ClusterRevision::Id, Status::Success, {0x04, 4}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> tlv;
    EXPECT_EQ(chip_app_test::ReadTlv(ConcreteAttributePath(0, BasicInformation::Id, c.attribute), tlv), c.status)
        << c.attribute;
    if (c.status == Status::Success) {
      EXPECT_EQ(tlv, c.tlv) << c.attribute;
    }
  }
  // Clearing both seams leaves later tests with no provider or configuration, which the first read
  // here relies on.
  chip::DeviceLayer::SetDeviceInstanceInfoProvider(nullptr);
  chip::DeviceLayer::SetConfigurationMgr(nullptr);
}

}  // namespace

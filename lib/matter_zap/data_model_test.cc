// The node's data model as a controller and the rest of the system see it: the endpoint tables,
// the checks of commands and writes, NV attributes over a reboot, StartUpOnOff, data versions.
#include <gtest/gtest.h>

#include <app-common/zap-generated/attributes/Accessors.h>
#include <app-common/zap-generated/ids/Attributes.h>
#include <app-common/zap-generated/ids/Clusters.h>
#include <app/clusters/on-off-server/on-off-server.h>
#include <app/util/attribute-storage.h>

#include <string>

#include "chip_app_test_support.h"

namespace {

using namespace chip::app::Clusters;
using chip::app::ConcreteAttributePath;
using chip::app::ConcreteCommandPath;
using chip::app::RecordingCommandHandler;
using chip::app::DataModel::Nullable;
using chip::Protocols::InteractionModel::Status;
using chip_app_test::ReadTlv;
using chip_app_test::UnsignedList;
using chip_app_test::WriteTlv;
namespace TLV = chip::TLV;

// Each test gets a fresh MemoryStorage, and BootDataModel starts the data model over it. Reboot
// shuts the model down and boots it again over the same storage, so only what was persisted
// carries over.
class DataModelTest : public ::testing::Test {
 protected:
  void SetUp() override { chip_app_test::BootDataModel(&storage); }
  void Reboot() {
    chip::app::ShutdownDataModelHandler();
    chip_app_test::BootDataModel(&storage);
  }
  // Reads an attribute as TLV, expects Success, and returns the list's unsigned values in the
  // order read.
  std::vector<uint64_t> List(chip::EndpointId endpoint, chip::ClusterId cluster, chip::AttributeId attribute) {
    std::vector<uint8_t> tlv;
    EXPECT_EQ(ReadTlv(ConcreteAttributePath(endpoint, cluster, attribute), tlv), Status::Success);
    return UnsignedList(tlv);
  }

  // Holds the persisted attributes as byte values under keys such as "g/a/1/6/4003": endpoint,
  // cluster and attribute in hex.
  chip_app_test::MemoryStorage storage;
};

// The exact order is checked: the lists must match element by element, not as sets.
TEST_F(DataModelTest, EndpointOneServesExactlyIdentifyGroupsOnOffAndDescriptor) {
  EXPECT_EQ(List(1, Descriptor::Id, Descriptor::Attributes::ServerList::Id),
            (std::vector<uint64_t>{Identify::Id, Groups::Id, OnOff::Id, Descriptor::Id}));
  // Endpoint 0's parts list holds only endpoint 1, and endpoint 1 has no parts.
  EXPECT_EQ(List(0, Descriptor::Id, Descriptor::Attributes::PartsList::Id), (std::vector<uint64_t>{1}));
  EXPECT_EQ(List(1, Descriptor::Id, Descriptor::Attributes::PartsList::Id), (std::vector<uint64_t>{}));
  EXPECT_EQ(List(1, OnOff::Id, OnOff::Attributes::AttributeList::Id),
            (std::vector<uint64_t>{0x0000, 0x4000, 0x4001, 0x4002, 0x4003, 0xFFFC, 0xFFFD, 0xFFF8, 0xFFF9, 0xFFFB}));
  EXPECT_EQ(List(1, OnOff::Id, OnOff::Attributes::AcceptedCommandList::Id),
            (std::vector<uint64_t>{0x00, 0x01, 0x02, 0x40, 0x41, 0x42}));

  // The light's device type, as a controller reads it: [{0: 0x0100, 1: 1}].
  std::vector<uint8_t> tlv;
  // Compared byte for byte, so any change in encoding or field order fails.
  ASSERT_EQ(ReadTlv(ConcreteAttributePath(1, Descriptor::Id, Descriptor::Attributes::DeviceTypeList::Id), tlv),
            Status::Success);
  EXPECT_EQ(tlv, (std::vector<uint8_t>{0x16, 0x15, 0x25, 0x00, 0x00, 0x01, 0x24, 0x01, 0x01, 0x18, 0x18}));
}

struct InvokeCase {
  ConcreteCommandPath path;
  Status status;
};

// Each case's status names the first level the path fails at: endpoint, then cluster, then
// command. Every invoke must give exactly one answer.
TEST_F(DataModelTest, CommandsOutsideTheTablesAreRefusedByWhatIsMissing) {
  const InvokeCase cases[] = {
      {{0, BasicInformation::Id, 0x00}, Status::UnsupportedCommand},  // accepts none
      {{1, 0x0008, 0x00}, Status::UnsupportedCluster},                // Level Control: not configured
      {{0, OnOff::Id, 0x02}, Status::UnsupportedCluster},             // On/Off lives on endpoint 1 only
      {{2, OnOff::Id, 0x02}, Status::UnsupportedEndpoint},
      {{1, OnOff::Id, 0x43}, Status::UnsupportedCommand},
  };
  for (const InvokeCase& c : cases) {
    RecordingCommandHandler handler;
    chip::app::InvokeCommand(c.path, chip::ByteSpan(), handler);
    // On failure the path is printed in hex, after the mismatch.
    EXPECT_EQ(handler.GetStatus(), c.status) << std::hex << c.path.mEndpointId << "/" << c.path.mClusterId << "/"
                                             << c.path.mCommandId;
    EXPECT_EQ(handler.AnswerCount(), 1u);
  }
}

TEST_F(DataModelTest, TheDispatchLogsUnknownCommandsClustersAndFieldsItCannotDecode) {
  RecordingCommandHandler handler;
  const uint8_t noFields[] = {0x15, 0x18};
  TLV::TLVReader reader;
  reader.Init(noFields, sizeof noFields);
  // Next() positions the reader on the empty structure; the same reader is then handed to both
  // dispatches.
  ASSERT_EQ(reader.Next(), CHIP_NO_ERROR);
  chip::app::DispatchSingleClusterCommand(ConcreteCommandPath(1, OnOff::Id, 0x43), reader, &handler);
  EXPECT_EQ(handler.GetStatus(), Status::UnsupportedCommand);
  // The command ID prints in the engine's 0x0000_0043 form.
  EXPECT_TRUE(chip_app_test::Logged("Zcl E: Unknown command 0x0000_0043 for cluster 0x0000_0006"));

  // Reset clears the previous status and answer count before the next dispatch.
  handler.Reset();
  // Called directly, the dispatcher reports the cluster as unknown, while InvokeCommand on the
  // same path answers UnsupportedCommand.
  chip::app::DispatchSingleClusterCommand(ConcreteCommandPath(0, BasicInformation::Id, 0x00), reader, &handler);
  EXPECT_EQ(handler.GetStatus(), Status::UnsupportedCluster);
  EXPECT_TRUE(chip_app_test::Logged("Zcl E: Unknown cluster 0x0000_0028"));

  // OnWithTimedOff without its fields; then Identify with a text where a number belongs.
  chip::app::InvokeCommand(ConcreteCommandPath(1, OnOff::Id, OnOff::Commands::OnWithTimedOff::Id), chip::ByteSpan(),
                           handler);
  EXPECT_EQ(handler.GetStatus(), Status::InvalidCommand);
  EXPECT_TRUE(chip_app_test::Logged("Zcl P: Failed to dispatch command, TLVError=23"));
  const uint8_t textTime[] = {0x15, 0x2C, 0x00, 0x01, 'x', 0x18};
  chip::app::InvokeCommand(ConcreteCommandPath(1, Identify::Id, Identify::Commands::Identify::Id),
                           chip::ByteSpan(textTime), handler);
  EXPECT_EQ(handler.GetStatus(), Status::InvalidCommand);
  EXPECT_TRUE(chip_app_test::Logged("Zcl P: Failed to dispatch command, TLVError=26"));
}

// Writes over TLV accept 0 to 2 and null; 3 and the raw null byte are out of range, and a string
// is the wrong type. The accessors' Set enforces the same range.
TEST_F(DataModelTest, StartUpOnOffTakesZeroToTwoAndNullAndRefusesTheRest) {
  const ConcreteAttributePath startUp(1, OnOff::Id, OnOff::Attributes::StartUpOnOff::Id);
  EXPECT_EQ(WriteTlv(startUp, [](TLV::TLVWriter& w) { return w.Put(TLV::AnonymousTag(), uint8_t{3}); }),
            Status::ConstraintError);
  EXPECT_EQ(WriteTlv(startUp, [](TLV::TLVWriter& w) { return w.Put(TLV::AnonymousTag(), uint8_t{0xFF}); }),
            Status::ConstraintError);  // null is written as null
  EXPECT_EQ(WriteTlv(startUp, [](TLV::TLVWriter& w) { return w.PutString(TLV::AnonymousTag(), "on"); }),
            Status::InvalidDataType);
  // 2 is stored and reads back as kToggle.
  EXPECT_EQ(WriteTlv(startUp, [](TLV::TLVWriter& w) { return w.Put(TLV::AnonymousTag(), uint8_t{2}); }), Status::Success);
  Nullable<OnOff::StartUpOnOffEnum> value;
  ASSERT_EQ(OnOff::Attributes::StartUpOnOff::Get(1, value), Status::Success);
  EXPECT_EQ(value, chip::app::DataModel::MakeNullable(OnOff::StartUpOnOffEnum::kToggle));

  // A TLV null clears the value, and both the accessor and the TLV read report null.
  EXPECT_EQ(WriteTlv(startUp, [](TLV::TLVWriter& w) { return w.PutNull(TLV::AnonymousTag()); }), Status::Success);
  ASSERT_EQ(OnOff::Attributes::StartUpOnOff::Get(1, value), Status::Success);
  EXPECT_TRUE(value.IsNull());
  std::vector<uint8_t> tlv;
  ASSERT_EQ(ReadTlv(startUp, tlv), Status::Success);
  EXPECT_EQ(tlv, (std::vector<uint8_t>{0x14}));

  // Set refuses 0xFF even though it is the stored null encoding; only SetNull writes null.
  EXPECT_EQ(OnOff::Attributes::StartUpOnOff::Set(1, static_cast<OnOff::StartUpOnOffEnum>(0xFF)), Status::ConstraintError);
  EXPECT_EQ(OnOff::Attributes::StartUpOnOff::Set(1, static_cast<OnOff::StartUpOnOffEnum>(3)), Status::ConstraintError);
  EXPECT_EQ(OnOff::Attributes::StartUpOnOff::Set(1, OnOff::StartUpOnOffEnum::kOn), Status::Success);
  EXPECT_EQ(OnOff::Attributes::StartUpOnOff::SetNull(1), Status::Success);
}

// NodeLabel holds at most 32 bytes: 33 is refused with ConstraintError and 32 is stored whole.
// Read-only, unknown and out-of-range writes are refused by their own statuses.
TEST_F(DataModelTest, ControllersWriteOnlyWritableAttributesWithinTheirRoom) {
  const ConcreteAttributePath label(0, BasicInformation::Id, BasicInformation::Attributes::NodeLabel::Id);
  const std::string fits(32, 'k'), tooLong(33, 'k');
  EXPECT_EQ(WriteTlv(label, [&](TLV::TLVWriter& w) { return w.PutString(TLV::AnonymousTag(), tooLong.c_str()); }),
            Status::ConstraintError);
  EXPECT_EQ(WriteTlv(label, [&](TLV::TLVWriter& w) { return w.PutString(TLV::AnonymousTag(), fits.c_str()); }),
            Status::Success);
  std::vector<uint8_t> tlv;
  ASSERT_EQ(ReadTlv(label, tlv), Status::Success);
  // The first two bytes of the read are the string's TLV header; the rest is the 32 characters.
  EXPECT_EQ(std::string(tlv.begin() + 2, tlv.end()), fits);

  EXPECT_EQ(WriteTlv(ConcreteAttributePath(1, OnOff::Id, OnOff::Attributes::OnOff::Id),
                     [](TLV::TLVWriter& w) { return w.PutBoolean(TLV::AnonymousTag(), true); }),
            Status::UnsupportedWrite);
  // 0x10000 does not fit IdentifyTime's 16 bits, so it is a constraint error rather than a type
  // error.
  EXPECT_EQ(WriteTlv(ConcreteAttributePath(1, Identify::Id, Identify::Attributes::IdentifyTime::Id),
                     [](TLV::TLVWriter& w) { return w.Put(TLV::AnonymousTag(), uint32_t{0x10000}); }),
            Status::ConstraintError);
  EXPECT_EQ(WriteTlv(ConcreteAttributePath(1, OnOff::Id, OnOff::Attributes::AttributeList::Id),
                     [](TLV::TLVWriter& w) { return w.Put(TLV::AnonymousTag(), uint8_t{0}); }),
            Status::UnsupportedWrite);
  EXPECT_EQ(WriteTlv(ConcreteAttributePath(1, OnOff::Id, 0x4004),
                     [](TLV::TLVWriter& w) { return w.Put(TLV::AnonymousTag(), uint8_t{0}); }),
            Status::UnsupportedAttribute);
}

// A null StartUpOnOff keeps the previous on/off state over the reboot. OnOff, StartUpOnOff and
// NodeLabel are persisted; OnTime and OffWaitTime are not and read back as 0.
TEST_F(DataModelTest, OnOffAndStartUpOnOffSurviveARebootWhileOnTimeAndOffWaitTimeStartAtZero) {
  ASSERT_EQ(OnOff::Attributes::StartUpOnOff::SetNull(1), Status::Success);
  ASSERT_EQ(OnOff::OnOffServer::Instance().setOnOffValue(1, OnOff::Commands::On::Id, false), Status::Success);
  ASSERT_EQ(OnOff::Attributes::OnTime::Set(1, 50), Status::Success);
  ASSERT_EQ(OnOff::Attributes::OffWaitTime::Set(1, 70), Status::Success);
  const std::string label = "hall";
  ASSERT_EQ(WriteTlv(ConcreteAttributePath(0, BasicInformation::Id, BasicInformation::Attributes::NodeLabel::Id),
                     [&](TLV::TLVWriter& w) { return w.PutString(TLV::AnonymousTag(), label.c_str()); }),
            Status::Success);

  Reboot();
  bool on = false;
  // Started at 1 so a read of 0 shows the Get really wrote them.
  uint16_t onTime = 1, offWaitTime = 1;
  // Starts non-null so IsNull after the Get shows the stored null was read.
  Nullable<OnOff::StartUpOnOffEnum> startUp(OnOff::StartUpOnOffEnum::kOff);
  EXPECT_EQ(OnOff::Attributes::OnOff::Get(1, &on), Status::Success);
  EXPECT_TRUE(on);
  EXPECT_EQ(OnOff::Attributes::StartUpOnOff::Get(1, startUp), Status::Success);
  EXPECT_TRUE(startUp.IsNull());
  EXPECT_EQ(OnOff::Attributes::OnTime::Get(1, &onTime), Status::Success);
  EXPECT_EQ(OnOff::Attributes::OffWaitTime::Get(1, &offWaitTime), Status::Success);
  EXPECT_EQ(onTime, 0);
  EXPECT_EQ(offWaitTime, 0);
  std::vector<uint8_t> tlv;
  ASSERT_EQ(ReadTlv(ConcreteAttributePath(0, BasicInformation::Id, BasicInformation::Attributes::NodeLabel::Id), tlv),
            Status::Success);
  EXPECT_EQ(std::string(tlv.begin() + 2, tlv.end()), label);
}

struct StartUpCase {
  int startUp;  // -1: null
  bool before;
  bool after;
};

// The cases run in one test, each with its own reboot: null keeps the previous state, 0 turns off,
// 1 turns on, and 2 toggles.
TEST_F(DataModelTest, StartUpOnOffSetsTheLightAtStartFromItsPreviousValue) {
  const StartUpCase cases[] = {
      {-1, true, true}, {-1, false, false}, {0, true, false}, {1, false, true}, {2, true, false}, {2, false, true},
  };
  for (const StartUpCase& c : cases) {
    ASSERT_EQ(OnOff::Attributes::OnOff::Set(1, c.before), Status::Success);
    ASSERT_EQ(c.startUp < 0 ? OnOff::Attributes::StartUpOnOff::SetNull(1)
                            : OnOff::Attributes::StartUpOnOff::Set(1, static_cast<OnOff::StartUpOnOffEnum>(c.startUp)),
              Status::Success);
    Reboot();
    // Starts at the opposite of the expected value, so a Get that left it untouched would fail.
    bool on = !c.after;
    ASSERT_EQ(OnOff::Attributes::OnOff::Get(1, &on), Status::Success);
    EXPECT_EQ(on, c.after) << "StartUpOnOff " << c.startUp << ", before " << c.before;
  }
}

// Stored values the attributes cannot hold are discarded at boot and each attribute keeps its
// default: StartUpOnOff non-null kOff, OnOff false, and the default NodeLabel.
TEST_F(DataModelTest, AStoredValueTheAttributeCannotHoldLeavesTheDefault) {
  // 7 is outside StartUpOnOff's range 0 to 2.
  storage.values["g/a/1/6/4003"] = {7};
  storage.values["g/a/1/6/0"] = {1, 0};  // too long for a boolean
  storage.values["g/a/0/28/5"] = {40, 'x'};  // a length beyond the bytes and the room
  Reboot();
  Nullable<OnOff::StartUpOnOffEnum> startUp;
  ASSERT_EQ(OnOff::Attributes::StartUpOnOff::Get(1, startUp), Status::Success);
  EXPECT_EQ(startUp, chip::app::DataModel::MakeNullable(OnOff::StartUpOnOffEnum::kOff));
  bool on = true;
  ASSERT_EQ(OnOff::Attributes::OnOff::Get(1, &on), Status::Success);
  EXPECT_FALSE(on);
  std::vector<uint8_t> tlv;
  ASSERT_EQ(ReadTlv(ConcreteAttributePath(0, BasicInformation::Id, BasicInformation::Attributes::NodeLabel::Id), tlv),
            Status::Success);
  EXPECT_EQ(tlv, (std::vector<uint8_t>{0x0C, 0x00}));
  // Only this attribute's rejection is checked in the log.
  EXPECT_TRUE(chip_app_test::Logged("Stored attribute 0x0000_4003 of cluster 0x0000_0006 is not valid"));
}

// Writing a value equal to the current one is no change: two Sets of 5 bump the data version once
// and give one change report.
TEST_F(DataModelTest, EveryChangeBumpsTheDataVersionOnceAndIsReportedOnce) {
  const chip::app::ConcreteClusterPath onOff(1, OnOff::Id);
  const chip::DataVersion before = *emberAfDataVersionStorage(onOff);
  chip_app_test::Changes().clear();
  ASSERT_EQ(OnOff::Attributes::OnTime::Set(1, 5), Status::Success);
  ASSERT_EQ(OnOff::Attributes::OnTime::Set(1, 5), Status::Success);  // the same value: no change
  EXPECT_EQ(*emberAfDataVersionStorage(onOff), before + 1);
  ASSERT_EQ(chip_app_test::Changes().size(), 1u);
  EXPECT_EQ(chip_app_test::Changes()[0].path, ConcreteAttributePath(1, OnOff::Id, OnOff::Attributes::OnTime::Id));
  // The report carries the 16-bit value in little-endian order: 5 becomes {5, 0}.
  EXPECT_EQ(chip_app_test::Changes()[0].value, (std::vector<uint8_t>{5, 0}));
}

// Of the six probes, four exist: Descriptor and Basic Information on endpoint 0, Descriptor and
// On/Off on endpoint 1. Neighbouring versions must differ, and with the random source failing
// every version starts at 0.
TEST_F(DataModelTest, DataVersionsAreRandomAndZeroWhenTheRandomSourceFails) {
  std::vector<chip::DataVersion> versions;
  for (chip::EndpointId endpoint : {0, 1}) {
    for (chip::ClusterId cluster : {Descriptor::Id, OnOff::Id, BasicInformation::Id}) {
      if (const chip::DataVersion* version = emberAfDataVersionStorage({endpoint, cluster})) versions.push_back(*version);
    }
  }
  ASSERT_EQ(versions.size(), 4u);
  EXPECT_NE(versions[0], versions[1]);
  EXPECT_NE(versions[1], versions[2]);

  // Random failure is on only across the reboot, and turned off again before the checks.
  chip_app_test::SetRandomFails(true);
  Reboot();
  chip_app_test::SetRandomFails(false);
  EXPECT_EQ(*emberAfDataVersionStorage({0, Descriptor::Id}), 0u);
  EXPECT_EQ(*emberAfDataVersionStorage({1, OnOff::Id}), 0u);
}

}  // namespace

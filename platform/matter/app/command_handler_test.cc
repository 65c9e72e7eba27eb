// The interaction model's framework: the in-process handler keeps the one answer, attribute
// access interfaces are found by path, unknown clusters are refused by the dispatch, and the
// data-model codecs refuse what does not fit.
#include <gtest/gtest.h>

#include <app/AttributeAccessInterface.h>
#include <app/InteractionModel.h>
#include <app/RecordingCommandHandler.h>
#include <app/data-model/Decode.h>
#include <app/data-model/Encode.h>

#include "chip_app_test_support.h"

namespace {

using chip::app::ConcreteCommandPath;
using chip::app::RecordingCommandHandler;
using chip::Protocols::InteractionModel::Status;
namespace TLV = chip::TLV;

// The handler is built with the subject descriptor it reports, so fabric index 1 must come back
// through GetAccessingFabricIndex, which reads GetSubjectDescriptor().fabricIndex.
TEST(RecordingCommandHandlerTest, KeepsTheResponseFieldsAsOneStructureAndCountsEveryAnswer) {
  RecordingCommandHandler handler({1, chip::Access::AuthMode::kCase, 0x1234});
  const ConcreteCommandPath path(1, 0x0004, 0x00);
  EXPECT_EQ(handler.GetAccessingFabricIndex(), 1);
  // AddResponseFields wraps the lambda in FieldsAdapter, which opens a structure under the
  // response's tag, runs the lambda and then closes the structure. The lambda therefore writes
  // only the context-tagged fields.
  ASSERT_EQ(handler.AddResponseFields(path, 0x00,
                                      [](TLV::TLVWriter& writer) {
                                        ReturnErrorOnFailure(writer.Put(TLV::ContextTag(0), uint8_t{0}));
                                        return writer.Put(TLV::ContextTag(1), uint16_t{0x0102});
                                      }),
            CHIP_NO_ERROR);
  EXPECT_TRUE(handler.HasResponse());
  // The recorded data is compared byte for byte with this encoding of the whole response, so the
  // structure the adapter opens and closes must be part of it.
  const uint8_t expected[] = {0x15, 0x24, 0x00, 0x00, 0x25, 0x01, 0x02, 0x01, 0x18};
  EXPECT_TRUE(handler.GetResponseData().data_equal(chip::ByteSpan(expected)));

  // A second answer after the response is still recorded. The count keeps both answers, while the
  // status replaces the response as the current one.
  handler.AddStatus(path, Status::Failure);
  EXPECT_EQ(handler.AnswerCount(), 2u);  // a second answer is a server fault the test can see
  EXPECT_FALSE(handler.HasResponse());
  EXPECT_EQ(handler.GetStatus(), Status::Failure);
}

TEST(RecordingCommandHandlerTest, AResponseThatDoesNotFitLeavesNoAnswer) {
  RecordingCommandHandler handler;
  const ConcreteCommandPath path(0, 0x003E, 0x00);
  // The array is static so the capture-less lambda can use it. It is as long as the handler's
  // whole response limit, and the tag and container bytes push it past that limit.
  static uint8_t big[RecordingCommandHandler::kMaxResponseLength] = {};
  EXPECT_EQ(handler.AddResponseFields(path, 0x01,
                                      [](TLV::TLVWriter& writer) {
                                        return writer.PutBytes(TLV::ContextTag(0), big, sizeof big);
                                      }),
            CHIP_ERROR_BUFFER_TOO_SMALL);
  // An error from AddResponseData leaves no answer behind, so a server could still follow with
  // AddStatus.
  EXPECT_EQ(handler.AnswerCount(), 0u);
}

// Serves cluster 0x001D, either on one endpoint or, with kInvalidEndpointId, on every endpoint.
// The value only tells the instances apart; the test compares pointers.
class FixedReader : public chip::app::AttributeAccessInterface {
 public:
  FixedReader(chip::EndpointId endpoint, uint8_t value) : AttributeAccessInterface(endpoint, 0x001D), mValue(value) {}
  CHIP_ERROR Read(const chip::app::ConcreteReadAttributePath&, chip::app::AttributeValueEncoder& encoder) override {
    return encoder.Encode(mValue);
  }

 private:
  uint8_t mValue;
};

TEST(AttributeAccessInterfaceRegistryTest, AnEndpointsOwnInterfaceComesBeforeTheOneForEveryEndpoint) {
  // The registry is one shared instance, so the test unregisters all it registered. Entries left
  // behind would point at these stack objects after they are gone.
  auto& registry = chip::app::AttributeAccessInterfaceRegistry::Instance();
  FixedReader every(chip::kInvalidEndpointId, 1), one(1, 2), again(1, 3);
  ASSERT_TRUE(registry.Register(&every));
  ASSERT_TRUE(registry.Register(&one));
  EXPECT_FALSE(registry.Register(&again));  // one per endpoint and cluster
  // Endpoint 1 has its own interface, and Get returns it ahead of the one registered for every
  // endpoint.
  EXPECT_EQ(registry.Get(1, 0x001D), &one);
  // Endpoint 0 has no interface of its own, so the one registered for every endpoint answers.
  EXPECT_EQ(registry.Get(0, 0x001D), &every);
  EXPECT_EQ(registry.Get(0, 0x0028), nullptr);
  registry.Unregister(&one);
  // Once the endpoint's own interface is unregistered, the interface for every endpoint takes over
  // on endpoint 1.
  EXPECT_EQ(registry.Get(1, 0x001D), &every);
  registry.Unregister(&every);
  EXPECT_EQ(registry.Get(0, 0x001D), nullptr);
}

TEST(DispatchTest, AClusterWithoutDispatcherIsUnsupportedAndLogged) {
  RecordingCommandHandler handler;
  const uint8_t noFields[] = {0x15, 0x18};
  TLV::TLVReader reader;
  reader.Init(noFields, sizeof noFields);
  // Next() puts the reader on the fields element, which is the position dispatch expects the
  // reader to be in.
  ASSERT_EQ(reader.Next(), CHIP_NO_ERROR);
  // No dispatcher exists for this cluster id, so dispatch answers UnsupportedCluster and logs the
  // id with its prefix and suffix split apart.
  chip::app::DispatchSingleClusterCommand(ConcreteCommandPath(1, 0xFFF1FC01, 0), reader, &handler);
  EXPECT_EQ(handler.GetStatus(), Status::UnsupportedCluster);
  EXPECT_TRUE(chip_app_test::Logged("Zcl E: Unknown cluster 0xFFF1_FC01"));
}

TEST(DataModelCodecTest, NullablesAndListsGoBothWaysAndAWrongElementFailsTheList) {
  uint8_t buffer[32];
  TLV::TLVWriter writer;
  writer.Init(buffer, sizeof buffer);
  TLV::TLVType outer;
  ASSERT_EQ(writer.StartContainer(TLV::AnonymousTag(), TLV::kTLVType_Structure, outer), CHIP_NO_ERROR);
  // A default-built Nullable is null, so it is encoded as a TLV null under tag 0.
  chip::app::DataModel::Nullable<uint8_t> none;
  // 0x300 does not fit in uint8_t, so the same list decodes as uint16_t but fails as uint8_t.
  const uint16_t items[] = {1, 0x300};
  ASSERT_EQ(chip::app::DataModel::Encode(writer, TLV::ContextTag(0), none), CHIP_NO_ERROR);
  ASSERT_EQ(chip::app::DataModel::Encode(writer, TLV::ContextTag(1), chip::app::DataModel::List<const uint16_t>(items)),
            CHIP_NO_ERROR);
  ASSERT_EQ(writer.EndContainer(outer), CHIP_NO_ERROR);

  TLV::TLVReader reader;
  // The reader covers only the bytes actually written, not the whole 32-byte buffer.
  reader.Init(buffer, writer.GetLengthWritten());
  ASSERT_EQ(reader.Next(), CHIP_NO_ERROR);
  // The value starts non-null (7), so IsNull afterwards proves that decoding set it to null.
  chip::app::DataModel::Nullable<uint8_t> decoded(7);
  chip::app::DataModel::DecodableList<uint16_t> wide;
  chip::app::DataModel::DecodableList<uint8_t> narrow;
  ASSERT_EQ(chip::app::DataModel::DecodeStructFields(reader,
                                                     [&](uint8_t tag, TLV::TLVReader& field) -> CHIP_ERROR {
                                                       if (tag == 0) return chip::app::DataModel::Decode(field, decoded);
                                                       // The failing narrow decode runs on a copy, so the
                                                       // reader that the wide decode uses has not moved.
                                                       TLV::TLVReader copy = field;
                                                       EXPECT_EQ(narrow.Decode(copy), CHIP_ERROR_INVALID_INTEGER_VALUE);
                                                       return wide.Decode(field);
                                                     }),
            CHIP_NO_ERROR);
  EXPECT_TRUE(decoded.IsNull());
  std::vector<uint16_t> seen;
  wide.ForEach([&](uint16_t item) { seen.push_back(item); });
  EXPECT_EQ(seen, (std::vector<uint16_t>{1, 0x300}));
}

}  // namespace

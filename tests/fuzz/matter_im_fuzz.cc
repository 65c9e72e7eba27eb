// Fuzz target "matter_im": commands and attribute writes as a controller may send them, through
// the data model's in-process interaction model (platform/matter/app, lib/matter_zap, the
// cluster servers; host-side, their sources instrumented). Each input is a sequence of requests:
// a kind byte (invoke, write, read, or let a second of virtual time pass), an endpoint byte
// (0..2), a cluster byte (an index into the node's clusters and one it does not have), an id
// byte (for an invoke: bit 7 picks the session, the rest the command), a length byte and that many bytes of TLV (the command's fields or the new value).
//
// Checked: nothing reads outside the input or crashes; every invoke gets exactly one answer and
// every status is one the interaction model defines; what a write accepted reads back.
#include <app/InteractionModel.h>
#include <app/clusters/groups-server/groups-server.h>
#include <app/RecordingCommandHandler.h>
#include <app/util/attribute-storage.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "chip_app_test_support.h"

namespace {

using chip::Protocols::InteractionModel::Status;

constexpr chip::ClusterId kClusters[] = {0x0003, 0x0004, 0x0006, 0x001D, 0x001F, 0x0028,
                                         0x0030, 0x0033, 0x003C, 0x003E, 0x003F, 0x0008};

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "\n==== fuzz finding: %s\n", what);
  std::abort();
}

bool Known(Status status) {
  switch (status) {
    case Status::Success:
    case Status::Failure:
    case Status::UnsupportedAccess:
    case Status::UnsupportedEndpoint:
    case Status::UnsupportedCommand:
    case Status::InvalidCommand:
    case Status::UnsupportedAttribute:
    case Status::ConstraintError:
    case Status::UnsupportedWrite:
    case Status::ResourceExhausted:
    case Status::NotFound:
    case Status::InvalidDataType:
    case Status::UnsupportedRead:
    case Status::InvalidAction:
    case Status::UnsupportedCluster:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static chip_app_test::MemoryStorage* storage = new chip_app_test::MemoryStorage();
  storage->values.clear();
  chip::app::Clusters::Groups::RemoveFabricGroups(1);  // each input starts from a fresh device
  chip::app::ShutdownDataModelHandler();
  chip_app_test::BootDataModel(storage);
  chip_app_test::LogLines().clear();

  size_t at = 0;
  while (at + 5 <= size) {
    const uint8_t kind = data[at] % 4;
    const auto endpoint = static_cast<chip::EndpointId>(data[at + 1] % 3);
    const chip::ClusterId cluster = kClusters[data[at + 2] % (sizeof kClusters / sizeof kClusters[0])];
    const uint8_t id = data[at + 3];
    size_t length = data[at + 4];
    at += 5;
    if (length > size - at) length = size - at;
    // A private copy: a read past the request's bytes lands outside it, where ASan sees it.
    const std::vector<uint8_t> tlv(data + at, data + at + length);
    at += length;

    if (kind == 0) {
      // Bit 7: an operational session of fabric 1, else the commissioning (PASE) session.
      const bool operational = id & 0x80;
      const chip::Access::SubjectDescriptor subject{static_cast<chip::FabricIndex>(operational ? 1 : 0),
                                                    operational ? chip::Access::AuthMode::kCase
                                                                : chip::Access::AuthMode::kPase,
                                                    0x1234};
      chip::app::RecordingCommandHandler handler(subject);
      // Command ids of the node: 0x00..0x0B and 0x40..0x43.
      const chip::CommandId command = (id & 0x10) ? 0x40 + (id & 0x3) : (id & 0x0F);
      chip::app::InvokeCommand(chip::app::ConcreteCommandPath(endpoint, cluster, command),
                               chip::ByteSpan(tlv.data(), tlv.size()), handler);
      if (handler.AnswerCount() != 1) finding("an invoke without exactly one answer");
      if (!Known(handler.GetStatus())) finding("an invoke answered with a status the model does not define");
    } else if (kind == 1 || kind == 2) {
      const chip::AttributeId attribute = id >= 0xF8 ? 0xFF00 | id : (id >= 0x80 ? 0x4000 + (id & 0x3) : id & 0x1F);
      const chip::app::ConcreteAttributePath path(endpoint, cluster, attribute);
      if (kind == 1) {
        const Status status = chip::app::WriteAttribute({}, path, chip::ByteSpan(tlv.data(), tlv.size()));
        if (!Known(status)) finding("a write answered with a status the model does not define");
        if (status == Status::Success) {
          std::vector<uint8_t> back;
          if (chip_app_test::ReadTlv(path, back) != Status::Success) finding("an accepted write does not read back");
        }
      } else {
        std::vector<uint8_t> value;
        if (!Known(chip_app_test::ReadTlv(path, value))) finding("a read answered with a status the model does not define");
      }
    } else {
      chip_app_test::Layer().AdvanceMs(1000u * (1 + id % 4));
    }
  }
  return 0;
}

// Group Key Management (0x003F) commands on endpoint 0: each fabric's group key sets (up to
// three besides the IPK, id 0, which AddNOC gives), written, read back without their keys,
// listed and removed. The sets live in memory and go with their fabric.
#include <app-common/zap-generated/ids/Clusters.h>
#include <app-common/zap-generated/ids/Commands.h>
#include <app/server/Server.h>

#include <cstring>

#include "root_clusters.h"

namespace chip {
namespace app {
namespace Clusters {
namespace GroupKeyManagement {

namespace {

// Each epoch key is 16 bytes. DecodeKeySet rejects a key of any other length with
// CHIP_ERROR_INVALID_ARGUMENT.
constexpr size_t kKeyLength = 16;
// This is one pool shared by all fabrics. KeySetWrite takes any free slot, so one fabric can hold
// more than three sets if the others hold fewer.
constexpr size_t kMaxKeySets = 3 * kMaxFabrics;
constexpr uint8_t kMaxSecurityPolicy = 1;  // TrustFirst 0, CacheAndSync 1

// A slot is free when it still has the default fabricIndex and id 0. keyCount is the number of
// leading epochs filled (1 to 3), and keys and startTimes are indexed by epoch.
struct KeySet {
  FabricIndex fabricIndex = kUndefinedFabricIndex;
  uint16_t id = 0;
  uint8_t policy = 0;
  uint8_t keyCount = 0;
  uint8_t keys[3][kKeyLength] = {};
  uint64_t startTimes[3] = {};
};

KeySet gKeySets[kMaxKeySets];

// A linear scan returns the first slot that matches both the fabric and the id.
// Find(kUndefinedFabricIndex, 0) is how a free slot is found.
KeySet* Find(FabricIndex fabric, uint16_t id) {
  for (auto& set : gKeySets) {
    if (set.fabricIndex == fabric && set.id == id) return &set;
  }
  return nullptr;
}

// Forgets a removed fabric's key sets.
class FabricListener final : public FabricTable::Delegate {
 public:
  // Resetting each of the fabric's slots to a default KeySet makes it free for any fabric.
  void OnFabricRemoved(const FabricTable&, FabricIndex index) override {
    for (auto& set : gKeySets) {
      if (set.fabricIndex == index) set = KeySet();
    }
  }
};

// GroupKeySetStruct: id, policy, then (key, start time) pairs, each nullable.
CHIP_ERROR DecodeKeySet(TLV::TLVReader& reader, KeySet& set, bool& complete) {
  uint32_t seen = 0;
  // The null flags start true, so an epoch that is absent or null counts as null.
  bool keyNull[3] = {true, true, true};
  bool timeNull[3] = {true, true, true};
  ReturnErrorOnFailure(DataModel::DecodeStructFields(reader, [&](uint8_t tag, TLV::TLVReader& r) -> CHIP_ERROR {
    seen |= 1u << tag;
    if (tag == 0) return r.Get(set.id);
    if (tag == 1) return r.Get(set.policy);
    // A null field leaves its flag set, though its bit in seen is already on. Tags above 7 are
    // ignored.
    if (tag < 2 || tag > 7 || r.GetType() == TLV::kTLVType_Null) return CHIP_NO_ERROR;
    // Tags 2 and 3 map to epoch 0, tags 4 and 5 to epoch 1, and tags 6 and 7 to epoch 2. The even
    // tag of each pair is the key and the odd tag is the start time.
    const size_t epoch = (tag - 2) / 2;
    if ((tag - 2) % 2 == 0) {
      ByteSpan key;
      ReturnErrorOnFailure(r.Get(key));
      VerifyOrReturnError(key.size() == kKeyLength, CHIP_ERROR_INVALID_ARGUMENT);
      memcpy(set.keys[epoch], key.data(), kKeyLength);
      keyNull[epoch] = false;
      return CHIP_NO_ERROR;
    }
    timeNull[epoch] = false;
    return r.Get(set.startTimes[epoch]);
  }));
  // Epoch 0 is required; later epochs come with both halves or not at all, in order.
  complete = HasFields(seen, 0xFF) && !keyNull[0] && !timeNull[0] && set.policy <= kMaxSecurityPolicy;
  // For example, with epoch 1 null and epoch 2 filled, keyCount is still 1 when epoch 2 is
  // checked. Since 1 is not 2, the set is incomplete, and so is any epoch that has a key but no
  // start time.
  set.keyCount = 1;
  for (size_t epoch = 1; epoch < 3 && complete; ++epoch) {
    if (keyNull[epoch] != timeNull[epoch] || (!keyNull[epoch] && set.keyCount != epoch)) complete = false;
    if (!keyNull[epoch]) set.keyCount = static_cast<uint8_t>(epoch + 1);
  }
  // No error is returned for an incomplete set. The caller must check complete.
  return CHIP_NO_ERROR;
}

// The accessing fabric must be in the fabric table. On failure, the UnsupportedAccess status is
// already added, so callers just return.
bool RequireFabric(CommandHandler* handler, const ConcreteCommandPath& path) {
  if (Server::GetInstance().GetFabricTable().FindFabricWithIndex(handler->GetAccessingFabricIndex()) != nullptr) return true;
  handler->AddStatus(path, Status::UnsupportedAccess);
  return false;
}

// Reads the single KeySetID field (tag 0). When this returns false, a status has already been
// added for the command.
bool DecodeId(CommandHandler* handler, const ConcreteCommandPath& path, TLV::TLVReader& reader, uint16_t& id) {
  uint32_t seen = 0;
  if (!DecodeCommandFields(handler, path, reader, [&](uint8_t tag, TLV::TLVReader& r) -> CHIP_ERROR {
        if (tag != 0) return CHIP_NO_ERROR;
        seen = 1;
        return r.Get(id);
      })) {
    return false;
  }
  if (seen == 1) return true;
  handler->AddStatus(path, Status::InvalidCommand);
  return false;
}

void KeySetWrite(CommandHandler* handler, const ConcreteCommandPath& path, TLV::TLVReader& reader) {
  if (!RequireFabric(handler, path)) return;
  KeySet set;
  bool complete = false;
  uint32_t seen = 0;
  if (!DecodeCommandFields(handler, path, reader, [&](uint8_t tag, TLV::TLVReader& r) -> CHIP_ERROR {
        if (tag != 0) return CHIP_NO_ERROR;
        seen = 1;
        return DecodeKeySet(r, set, complete);
      })) {
    return;
  }
  // The IPK (set 0) is AddNOC's.
  if (seen != 1 || !complete || set.id == 0) return handler->AddStatus(path, Status::InvalidCommand);
  const FabricIndex fabric = handler->GetAccessingFabricIndex();
  // A set the same fabric already has under this id is overwritten in place. Otherwise the first
  // free slot is taken, and a full pool gives ResourceExhausted.
  KeySet* slot = Find(fabric, set.id);
  if (slot == nullptr) slot = Find(kUndefinedFabricIndex, 0);
  if (slot == nullptr) return handler->AddStatus(path, Status::ResourceExhausted);
  // The fabric index is set after decoding, so the stored set belongs to the caller's fabric
  // whatever the request held.
  set.fabricIndex = fabric;
  *slot = set;
  handler->AddStatus(path, Status::Success);
}

void KeySetRead(CommandHandler* handler, const ConcreteCommandPath& path, TLV::TLVReader& reader) {
  uint16_t id = 0;
  if (!RequireFabric(handler, path) || !DecodeId(handler, path, reader, id)) return;
  const KeySet* set = Find(handler->GetAccessingFabricIndex(), id);
  // Id 0 answers NotFound, since KeySetWrite never stores a set with that id.
  if (set == nullptr || id == 0) return handler->AddStatus(path, Status::NotFound);
  // The keys themselves never leave the node: they read as null.
  const CHIP_ERROR written = handler->AddResponseFields(path, Commands::KeySetReadResponse::Id, [&](TLV::TLVWriter& w) {
    TLV::TLVType outer;
    ReturnErrorOnFailure(w.StartContainer(TLV::ContextTag(0), TLV::kTLVType_Structure, outer));
    ReturnErrorOnFailure(w.Put(TLV::ContextTag(0), set->id));
    ReturnErrorOnFailure(w.Put(TLV::ContextTag(1), set->policy));
    for (uint8_t epoch = 0; epoch < 3; ++epoch) {
      ReturnErrorOnFailure(w.PutNull(TLV::ContextTag(static_cast<uint8_t>(2 + 2 * epoch))));
      const TLV::Tag time = TLV::ContextTag(static_cast<uint8_t>(3 + 2 * epoch));
      // Epochs below keyCount report their start time, and the later epochs read as null.
      ReturnErrorOnFailure(epoch < set->keyCount ? w.Put(time, set->startTimes[epoch]) : w.PutNull(time));
    }
    return w.EndContainer(outer);
  });
  if (written != CHIP_NO_ERROR) handler->AddStatus(path, Status::Failure, "response does not fit");
}

void KeySetRemove(CommandHandler* handler, const ConcreteCommandPath& path, TLV::TLVReader& reader) {
  uint16_t id = 0;
  if (!RequireFabric(handler, path) || !DecodeId(handler, path, reader, id)) return;
  // Id 0 is answered with InvalidCommand here, but with NotFound in KeySetRead.
  if (id == 0) return handler->AddStatus(path, Status::InvalidCommand);
  KeySet* set = Find(handler->GetAccessingFabricIndex(), id);
  if (set == nullptr) return handler->AddStatus(path, Status::NotFound);
  *set = KeySet();
  handler->AddStatus(path, Status::Success);
}

void KeySetReadAllIndices(CommandHandler* handler, const ConcreteCommandPath& path) {
  if (!RequireFabric(handler, path)) return;
  const FabricIndex fabric = handler->GetAccessingFabricIndex();
  const CHIP_ERROR written = handler->AddResponseFields(path, Commands::KeySetReadAllIndicesResponse::Id, [&](TLV::TLVWriter& w) {
    TLV::TLVType outer;
    ReturnErrorOnFailure(w.StartContainer(TLV::ContextTag(0), TLV::kTLVType_Array, outer));
    // The list always begins with 0. After it come the ids of the caller's fabric, in pool order.
    ReturnErrorOnFailure(w.Put(TLV::AnonymousTag(), static_cast<uint16_t>(0)));  // the IPK
    for (const auto& set : gKeySets) {
      if (set.fabricIndex == fabric) ReturnErrorOnFailure(w.Put(TLV::AnonymousTag(), set.id));
    }
    return w.EndContainer(outer);
  });
  if (written != CHIP_NO_ERROR) handler->AddStatus(path, Status::Failure, "response does not fit");
}

}  // namespace

// Hands out the FabricListener. The fabric's key sets are cleared only through its
// OnFabricRemoved.
FabricTable::Delegate& FabricDelegate() { return MadeOnFirstUse<FabricListener>(); }

// Routes on the command id. Unknown ids go to DispatchUnknownCommand.
void HandleCommand(CommandHandler* handler, const ConcreteCommandPath& path, TLV::TLVReader& reader) {
  switch (path.mCommandId) {
    case Commands::KeySetWrite::Id:
      return KeySetWrite(handler, path, reader);
    case Commands::KeySetRead::Id:
      return KeySetRead(handler, path, reader);
    case Commands::KeySetRemove::Id:
      return KeySetRemove(handler, path, reader);
    case Commands::KeySetReadAllIndices::Id:
      return KeySetReadAllIndices(handler, path);
    default:
      return DispatchUnknownCommand(handler, path);
  }
}

}  // namespace GroupKeyManagement
}  // namespace Clusters
}  // namespace app
}  // namespace chip

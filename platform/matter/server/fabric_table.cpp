// The fabric table: committed fabrics in memory and in the persistent storage, and the one
// fabric being added or updated while a fail-safe is armed.
//
// Storage, per fabric index (hex): "f/%x/r" root certificate, "f/%x/i" intermediate (absent
// when there is none), "f/%x/n" node certificate, "f/%x/o" operational key pair (97 bytes),
// "f/%x/m" metadata (TLV: vendor id, label); "g/fidx" the index list (TLV: next index, indices).
// A fabric is stored item by item and listed last, so a power cut leaves at most unlisted items,
// which the next commit of that index overwrites.
#include <credentials/CHIPCert.h>
#include <credentials/FabricTable.h>
#include <lib/core/TLV.h>
#include <lib/support/CHIPMem.h>
#include <lib/support/CodeUtils.h>
#include <lib/support/logging/CHIPLogging.h>

#include <cstdio>
#include <cstring>

namespace chip {

namespace {

constexpr char kIndexListKey[] = "g/fidx";
// The 8 bytes cover the structure and its end, the tagged next index (control, tag, value) and the
// array and its end. Each index is 2 bytes (control and value), so 5 fabrics would need 18 bytes.
constexpr size_t kIndexListMax = 8 + 2 * kMaxFabrics;
// A fixed overhead on each side of the longest label holds the structure, the tagged vendor id and
// the string's control, tag and length bytes.
constexpr size_t kMetadataMax = 8 + kMaxFabricLabelLength + 8;

struct Key {
  // The index is written in lowercase hex: index 26 with item 'n' gives "f/1a/n", which fits the
  // 12-byte buffer with room to spare.
  Key(FabricIndex index, char item) { snprintf(text, sizeof text, "f/%x/%c", static_cast<unsigned>(index), item); }
  char text[12];
};

}  // namespace

// Holds the one fabric addition or update in progress. EnsurePending allocates it on demand and
// DropPending frees it. isAdd and isUpdate are each set only while both are false, so at most one
// is true.
struct FabricTable::Pending {
  uint8_t root[kMaxCertLength];
  uint16_t rootLength = 0;
  uint8_t noc[kMaxCertLength];
  uint16_t nocLength = 0;
  uint8_t icac[kMaxCertLength];
  uint16_t icacLength = 0;
  Crypto::P256Keypair key;
  bool hasKey = false;
  FabricIndex keyFabricIndex = kUndefinedFabricIndex;  // undefined: for a new fabric
  FabricIndex fabricIndex = kUndefinedFabricIndex;     // the fabric added or updated
  bool isAdd = false;
  bool isUpdate = false;
  FabricInfo before;  // an updated fabric as it was
};

// Shutdown also frees any pending state, so a table destroyed in mid-commissioning does not leak
// it.
FabricTable::~FabricTable() { Shutdown(); }

CHIP_ERROR FabricTable::Init(PersistentStorageDelegate* storage) {
  VerifyOrReturnError(storage != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
  // Init first resets the table, so calling it again drops the fabrics and pending state of the
  // earlier call. A missing index list then means an empty table, which is success.
  Shutdown();
  mStorage = storage;

  uint8_t list[kIndexListMax];
  uint16_t size = sizeof list;
  // size goes in as the buffer capacity and comes back as the number of bytes read.
  const CHIP_ERROR error = mStorage->SyncGetKeyValue(kIndexListKey, list, size);
  if (error == CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND) return CHIP_NO_ERROR;
  ReturnErrorOnFailure(error);

  TLV::TLVReader reader;
  reader.Init(list, size);
  TLV::TLVType outer, array;
  uint8_t next = kMinValidFabricIndex;
  ReturnErrorOnFailure(reader.Next(TLV::kTLVType_Structure, TLV::AnonymousTag()));
  ReturnErrorOnFailure(reader.EnterContainer(outer));
  ReturnErrorOnFailure(reader.Next(TLV::ContextTag(0)));
  ReturnErrorOnFailure(reader.Get(next));
  ReturnErrorOnFailure(reader.Next(TLV::kTLVType_Array, TLV::ContextTag(1)));
  ReturnErrorOnFailure(reader.EnterContainer(array));
  CHIP_ERROR walk;
  while ((walk = reader.Next()) == CHIP_NO_ERROR) {
    uint8_t index = 0;
    ReturnErrorOnFailure(reader.Get(index));
    FabricInfo* slot = FreeSlot();
    // Out-of-range or duplicate indices, and entries beyond the slot count, are logged and skipped
    // rather than failing Init.
    if (index < kMinValidFabricIndex || index > kMaxValidFabricIndex || Slot(index) != nullptr || slot == nullptr) {
      ChipLogError(FabricProvisioning, "Fabric index %u in the list is not usable", index);
      continue;
    }
    // A fabric that fails to load gets its slot reset and is left out of memory. Its items stay in
    // storage, but the next index list written omits it, because only initialized slots are
    // listed.
    const CHIP_ERROR loaded = LoadFabric(index, *slot);
    if (loaded != CHIP_NO_ERROR) {
      *slot = FabricInfo();
      ChipLogError(FabricProvisioning, "Fabric %u could not be loaded: %" CHIP_ERROR_FORMAT, index, static_cast<unsigned long>(loaded.AsInteger()));
    }
  }
  // Any TLV error other than the end of the array fails Init, but the fabrics loaded before it
  // stay in memory.
  VerifyOrReturnError(walk == CHIP_ERROR_END_OF_TLV, walk);
  // A stored next index outside the valid range falls back to the minimum.
  mNextIndex = (next >= kMinValidFabricIndex && next <= kMaxValidFabricIndex) ? next : kMinValidFabricIndex;
  return CHIP_NO_ERROR;
}

// Registered delegates survive Shutdown; only fabrics, pending state and storage are reset.
void FabricTable::Shutdown() {
  DropPending();
  for (auto& fabric : mFabrics) fabric = FabricInfo();
  mNextIndex = kMinValidFabricIndex;
  mStorage = nullptr;
}

CHIP_ERROR FabricTable::AddFabricDelegate(Delegate* delegate) {
  VerifyOrReturnError(delegate != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
  Delegate** at = &mDelegates;
  // The walk ends at the tail, so delegates are notified in registration order. A delegate already
  // present is left where it is.
  for (; *at != nullptr; at = &(*at)->mNext) {
    if (*at == delegate) return CHIP_NO_ERROR;
  }
  // Any stale link from an earlier list is cut before the delegate is appended as the new tail.
  delegate->mNext = nullptr;
  *at = delegate;
  return CHIP_NO_ERROR;
}

// Removing a delegate that is not in the list does nothing.
void FabricTable::RemoveFabricDelegate(Delegate* delegate) {
  for (Delegate** at = &mDelegates; *at != nullptr; at = &(*at)->mNext) {
    if (*at == delegate) {
      *at = delegate->mNext;
      delegate->mNext = nullptr;
      return;
    }
  }
}

uint8_t FabricTable::FabricCount() const {
  uint8_t count = 0;
  // A fabric added but not yet committed occupies a slot, so it counts here.
  for (const auto& fabric : mFabrics) count = static_cast<uint8_t>(count + (fabric.IsInitialized() ? 1 : 0));
  return count;
}

const FabricInfo* FabricTable::FindFabricWithIndex(FabricIndex fabricIndex) const {
  // The undefined index never matches, even though unused slots are not skipped in the scan.
  if (fabricIndex == kUndefinedFabricIndex) return nullptr;
  for (const auto& fabric : mFabrics) {
    if (fabric.mFabricIndex == fabricIndex) return &fabric;
  }
  return nullptr;
}

const FabricInfo* FabricTable::FabricAt(size_t slot) const {
  // This looks up by slot position, not by fabric index; an empty slot or an out-of-range position
  // gives null.
  return slot < kMaxFabrics && mFabrics[slot].IsInitialized() ? &mFabrics[slot] : nullptr;
}

FabricInfo* FabricTable::Slot(FabricIndex fabricIndex) { return const_cast<FabricInfo*>(FindFabricWithIndex(fabricIndex)); }

FabricInfo* FabricTable::FreeSlot() {
  for (auto& fabric : mFabrics) {
    if (!fabric.IsInitialized()) return &fabric;
  }
  return nullptr;
}

FabricIndex FabricTable::NextFreeIndex() const {
  // Candidates start at mNextIndex and wrap from the maximum to the minimum. For example, if
  // mNextIndex is the maximum and that index is taken, the minimum is tried next. The search gives
  // up with the undefined index after kMaxValidFabricIndex candidates.
  FabricIndex candidate = mNextIndex;
  for (int tries = 0; tries < kMaxValidFabricIndex; ++tries) {
    if (FindFabricWithIndex(candidate) == nullptr) return candidate;
    candidate = candidate >= kMaxValidFabricIndex ? kMinValidFabricIndex : static_cast<FabricIndex>(candidate + 1);
  }
  return kUndefinedFabricIndex;
}

FabricTable::Pending* FabricTable::EnsurePending() {
  // Allocation can fail and leave this null; callers turn that into CHIP_ERROR_NO_MEMORY.
  if (mPending == nullptr) mPending = Platform::New<Pending>();
  return mPending;
}

void FabricTable::DropPending() {
  Platform::Delete(mPending);
  mPending = nullptr;
}

// The root must be a self-signed CA, and the NOC must be a non-CA carrying node and fabric ids.
// With an ICAC, the root signs the ICAC and the ICAC signs the NOC; otherwise the root signs the
// NOC. Only the node id, fabric id and root key of info are filled in.
CHIP_ERROR FabricTable::CheckNocChain(const ByteSpan& root, const ByteSpan& noc, const ByteSpan& icac,
                                      FabricInfo& info) const {
  Credentials::ChipCertificateData rootData, nocData, icacData;
  ReturnErrorOnFailure(Credentials::DecodeX509Cert(root, rootData));
  ReturnErrorOnFailure(Credentials::DecodeX509Cert(noc, nocData));
  VerifyOrReturnError(rootData.mIsCA && !nocData.mIsCA, CHIP_ERROR_INVALID_ARGUMENT);
  VerifyOrReturnError(nocData.mHasNodeId && nocData.mHasFabricId, CHIP_ERROR_INVALID_ARGUMENT);
  ReturnErrorOnFailure(Credentials::VerifyCertSignature(rootData, rootData.mPublicKey, rootData.mSubject));
  if (icac.size() != 0) {
    ReturnErrorOnFailure(Credentials::DecodeX509Cert(icac, icacData));
    VerifyOrReturnError(icacData.mIsCA, CHIP_ERROR_INVALID_ARGUMENT);
    ReturnErrorOnFailure(Credentials::VerifyCertSignature(icacData, rootData.mPublicKey, rootData.mSubject));
    ReturnErrorOnFailure(Credentials::VerifyCertSignature(nocData, icacData.mPublicKey, icacData.mSubject));
    // An intermediate that names a fabric binds the node to it.
    VerifyOrReturnError(!icacData.mHasFabricId || icacData.mFabricId == nocData.mFabricId, CHIP_ERROR_INVALID_ARGUMENT);
  } else {
    ReturnErrorOnFailure(Credentials::VerifyCertSignature(nocData, rootData.mPublicKey, rootData.mSubject));
  }
  info.mNodeId = nocData.mNodeId;
  info.mFabricId = nocData.mFabricId;
  info.mRootPublicKey = rootData.mPublicKey;
  return CHIP_NO_ERROR;
}

// --- Commissioning steps ---------------------------------------------------------------------------

CHIP_ERROR FabricTable::AllocatePendingOperationalKey(FabricIndex fabricIndex, MutableByteSpan& csr) {
  // The key is either for a new fabric (undefined index) or for an existing fabric that will get
  // new certificates.
  VerifyOrReturnError(fabricIndex == kUndefinedFabricIndex || FindFabricWithIndex(fabricIndex) != nullptr,
                      CHIP_ERROR_INVALID_FABRIC_INDEX);
  Pending* pending = EnsurePending();
  VerifyOrReturnError(pending != nullptr, CHIP_ERROR_NO_MEMORY);
  // Certificates already given for another key would no longer match it.
  VerifyOrReturnError(!pending->isAdd && !pending->isUpdate, CHIP_ERROR_INCORRECT_STATE);
  // hasKey is cleared first, so a failure while generating the key or the CSR leaves no usable
  // pending key.
  pending->hasKey = false;
  ReturnErrorOnFailure(pending->key.Initialize(Crypto::ECPKeyTarget::ECDSA));
  ReturnErrorOnFailure(Crypto::GenerateCertificateSigningRequest(&pending->key, csr));
  pending->hasKey = true;
  pending->keyFabricIndex = fabricIndex;
  return CHIP_NO_ERROR;
}

CHIP_ERROR FabricTable::SignWithOperationalKeypair(FabricIndex fabricIndex, const ByteSpan& message,
                                                   Crypto::P256ECDSASignature& signature) const {
  // The pending key signs only once certificates have bound it to this index. Until then, even
  // after a new key is generated, signing for an existing fabric uses its stored key.
  if (mPending != nullptr && mPending->hasKey && mPending->fabricIndex == fabricIndex &&
      (mPending->isAdd || mPending->isUpdate)) {
    return mPending->key.ECDSA_sign_msg(message.data(), message.size(), signature);
  }
  VerifyOrReturnError(FindFabricWithIndex(fabricIndex) != nullptr && mStorage != nullptr, CHIP_ERROR_INVALID_FABRIC_INDEX);
  Crypto::P256SerializedKeypair serialized;
  // size goes in as the capacity and comes back as the stored length, which then trims the
  // serialized key.
  uint16_t size = static_cast<uint16_t>(serialized.Capacity());
  ReturnErrorOnFailure(mStorage->SyncGetKeyValue(Key(fabricIndex, 'o').text, serialized.Bytes(), size));
  ReturnErrorOnFailure(serialized.SetLength(size));
  Crypto::P256Keypair key;
  ReturnErrorOnFailure(key.Deserialize(serialized));
  return key.ECDSA_sign_msg(message.data(), message.size(), signature);
}

CHIP_ERROR FabricTable::AddNewPendingTrustedRootCert(const ByteSpan& rcac) {
  VerifyOrReturnError(rcac.size() > 0 && rcac.size() <= kMaxCertLength, CHIP_ERROR_INVALID_ARGUMENT);
  Pending* pending = EnsurePending();
  VerifyOrReturnError(pending != nullptr, CHIP_ERROR_NO_MEMORY);
  // Only one root is accepted per pending operation, and it must come before the NOC.
  VerifyOrReturnError(pending->rootLength == 0 && !pending->isAdd && !pending->isUpdate, CHIP_ERROR_INCORRECT_STATE);
  Credentials::ChipCertificateData root;
  ReturnErrorOnFailure(Credentials::DecodeX509Cert(rcac, root));
  VerifyOrReturnError(root.mIsCA, CHIP_ERROR_INVALID_ARGUMENT);
  ReturnErrorOnFailure(Credentials::VerifyCertSignature(root, root.mPublicKey, root.mSubject));
  memcpy(pending->root, rcac.data(), rcac.size());
  pending->rootLength = static_cast<uint16_t>(rcac.size());
  return CHIP_NO_ERROR;
}

bool FabricTable::HasPendingTrustedRootCert() const { return mPending != nullptr && mPending->rootLength != 0; }

bool FabricTable::HasPendingFabricUpdate() const {
  return mPending != nullptr && (mPending->isAdd || mPending->isUpdate);
}

CHIP_ERROR FabricTable::AddNewPendingFabricWithOperationalKeystore(const ByteSpan& noc, const ByteSpan& icac,
                                                                    uint16_t vendorId, FabricIndex* outIndex) {
  VerifyOrReturnError(outIndex != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
  VerifyOrReturnError(noc.size() > 0 && noc.size() <= kMaxCertLength && icac.size() <= kMaxCertLength,
                      CHIP_ERROR_INVALID_ARGUMENT);
  // An addition needs a root, a key generated for a new fabric, and no addition or update in
  // progress.
  VerifyOrReturnError(mPending != nullptr && mPending->rootLength != 0 && mPending->hasKey &&
                          mPending->keyFabricIndex == kUndefinedFabricIndex && !mPending->isAdd && !mPending->isUpdate,
                      CHIP_ERROR_INCORRECT_STATE);
  FabricInfo info;
  ReturnErrorOnFailure(CheckNocChain(ByteSpan(mPending->root, mPending->rootLength), noc, icac, info));
  Credentials::ChipCertificateData nocData;
  ReturnErrorOnFailure(Credentials::DecodeX509Cert(noc, nocData));
  // The NOC must certify the pending key, so the node later signs with the key its certificate
  // names.
  VerifyOrReturnError(memcmp(nocData.mPublicKey.ConstBytes(), mPending->key.Pubkey().ConstBytes(),
                             Crypto::kP256_PublicKey_Length) == 0,
                      CHIP_ERROR_INVALID_PUBLIC_KEY);
  for (const auto& fabric : mFabrics) {
    // Only the same fabric id under the same root key counts as a duplicate. The same fabric id
    // under another root is accepted.
    if (fabric.IsInitialized() && fabric.mFabricId == info.mFabricId &&
        memcmp(fabric.mRootPublicKey.ConstBytes(), info.mRootPublicKey.ConstBytes(), Crypto::kP256_PublicKey_Length) == 0) {
      return CHIP_ERROR_FABRIC_EXISTS;
    }
  }
  FabricInfo* slot = FreeSlot();
  VerifyOrReturnError(slot != nullptr, CHIP_ERROR_NO_MEMORY);
  // The slot and index are taken now, before commit, so lookups, FabricCount and FabricAt see the
  // new fabric. A revert or a failed commit clears it again.
  info.mFabricIndex = NextFreeIndex();
  VerifyOrReturnError(info.mFabricIndex != kUndefinedFabricIndex, CHIP_ERROR_NO_MEMORY);
  info.mVendorId = vendorId;
  memcpy(mPending->noc, noc.data(), noc.size());
  mPending->nocLength = static_cast<uint16_t>(noc.size());
  if (icac.size() != 0) memcpy(mPending->icac, icac.data(), icac.size());
  // A length of zero records that the chain has no intermediate.
  mPending->icacLength = static_cast<uint16_t>(icac.size());
  mPending->fabricIndex = info.mFabricIndex;
  mPending->isAdd = true;
  *slot = info;
  *outIndex = info.mFabricIndex;
  return CHIP_NO_ERROR;
}

CHIP_ERROR FabricTable::UpdatePendingFabricWithOperationalKeystore(FabricIndex fabricIndex, const ByteSpan& noc,
                                                                   const ByteSpan& icac) {
  VerifyOrReturnError(noc.size() > 0 && noc.size() <= kMaxCertLength && icac.size() <= kMaxCertLength,
                      CHIP_ERROR_INVALID_ARGUMENT);
  FabricInfo* fabric = Slot(fabricIndex);
  VerifyOrReturnError(fabric != nullptr, CHIP_ERROR_INVALID_FABRIC_INDEX);
  // An update needs a key generated for this fabric and no pending root, because the fabric keeps
  // its stored root. With nothing pending yet, FetchRootCert reads that root from storage.
  VerifyOrReturnError(mPending != nullptr && mPending->hasKey && mPending->keyFabricIndex == fabricIndex &&
                          mPending->rootLength == 0 && !mPending->isAdd && !mPending->isUpdate,
                      CHIP_ERROR_INCORRECT_STATE);
  uint8_t root[kMaxCertLength];
  MutableByteSpan rootSpan(root);
  ReturnErrorOnFailure(FetchRootCert(fabricIndex, rootSpan));
  FabricInfo info;
  ReturnErrorOnFailure(CheckNocChain(rootSpan, noc, icac, info));
  // The fabric id must stay the same across an update, while the node id may change.
  VerifyOrReturnError(info.mFabricId == fabric->mFabricId, CHIP_ERROR_INVALID_ARGUMENT);
  Credentials::ChipCertificateData nocData;
  ReturnErrorOnFailure(Credentials::DecodeX509Cert(noc, nocData));
  VerifyOrReturnError(memcmp(nocData.mPublicKey.ConstBytes(), mPending->key.Pubkey().ConstBytes(),
                             Crypto::kP256_PublicKey_Length) == 0,
                      CHIP_ERROR_INVALID_PUBLIC_KEY);
  memcpy(mPending->noc, noc.data(), noc.size());
  mPending->nocLength = static_cast<uint16_t>(noc.size());
  if (icac.size() != 0) memcpy(mPending->icac, icac.data(), icac.size());
  mPending->icacLength = static_cast<uint16_t>(icac.size());
  // The snapshot is taken before the node id changes, so a revert restores the fabric exactly.
  mPending->before = *fabric;
  mPending->fabricIndex = fabricIndex;
  mPending->isUpdate = true;
  fabric->mNodeId = info.mNodeId;
  return CHIP_NO_ERROR;
}

// A commit writes the items one by one and stops at the first failure: the root (additions only),
// the NOC, the ICAC or its removal, the key, the metadata, and for additions the index list. An
// update rewrites items in place and leaves the list alone.
CHIP_ERROR FabricTable::CommitPendingFabricData() {
  VerifyOrReturnError(mStorage != nullptr, CHIP_ERROR_INCORRECT_STATE);
  if (!HasPendingFabricUpdate()) {
    // Nothing was added: a root given without its NOC is simply dropped.
    DropPending();
    return CHIP_NO_ERROR;
  }
  FabricInfo* fabric = Slot(mPending->fabricIndex);
  VerifyOrReturnError(fabric != nullptr, CHIP_ERROR_INTERNAL);
  const FabricIndex index = fabric->mFabricIndex;
  const bool isAdd = mPending->isAdd;
  CHIP_ERROR error = CHIP_NO_ERROR;
  if (isAdd) error = mStorage->SyncSetKeyValue(Key(index, 'r').text, mPending->root, mPending->rootLength);
  if (error == CHIP_NO_ERROR) error = mStorage->SyncSetKeyValue(Key(index, 'n').text, mPending->noc, mPending->nocLength);
  if (error == CHIP_NO_ERROR) {
    if (mPending->icacLength != 0) {
      error = mStorage->SyncSetKeyValue(Key(index, 'i').text, mPending->icac, mPending->icacLength);
    } else {
      const CHIP_ERROR deleted = mStorage->SyncDeleteKeyValue(Key(index, 'i').text);
      // A missing ICAC item is not an error, since a chain without an intermediate stores none.
      if (deleted != CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND) error = deleted;
    }
  }
  if (error == CHIP_NO_ERROR) {
    Crypto::P256SerializedKeypair serialized;
    error = mPending->key.Serialize(serialized);
    if (error == CHIP_NO_ERROR) {
      error = mStorage->SyncSetKeyValue(Key(index, 'o').text, serialized.Bytes(), static_cast<uint16_t>(serialized.Length()));
    }
  }
  if (error == CHIP_NO_ERROR) error = StoreMetadata(*fabric);
  if (error == CHIP_NO_ERROR && isAdd) {
    // mNextIndex moves past the committed index before the list is written, because the list
    // stores it: index 3 gives 4, and the maximum wraps to the minimum.
    mNextIndex = index >= kMaxValidFabricIndex ? kMinValidFabricIndex : static_cast<FabricIndex>(index + 1);
    error = StoreIndexList(/*includePending=*/true);
  }
  if (error != CHIP_NO_ERROR) {
    ChipLogError(FabricProvisioning, "Fabric %u could not be stored: %" CHIP_ERROR_FORMAT, index, static_cast<unsigned long>(error.AsInteger()));
    // On failure, the memory state is reverted, but items already written are not removed from
    // storage here.
    RevertPendingFabricData();
    return error;
  }
  // Pending state is dropped before notifying, so delegates already see no update in progress.
  DropPending();
  for (Delegate* delegate = mDelegates; delegate != nullptr;) {
    // The next link is saved before each callback, so a delegate may remove itself while being
    // notified. The same pattern is used by every notification loop here.
    Delegate* next = delegate->mNext;
    if (isAdd) {
      delegate->OnFabricCommitted(*this, index);
    } else {
      delegate->OnFabricUpdated(*this, index);
    }
    delegate = next;
  }
  return CHIP_NO_ERROR;
}

// A revert touches only memory, never storage. An update gets its snapshot back, while an added
// fabric is announced as going away, cleared from its slot, and then reported as removed.
void FabricTable::RevertPendingFabricData() {
  if (mPending == nullptr) return;
  const FabricIndex index = mPending->fabricIndex;
  const bool isAdd = mPending->isAdd;
  if (mPending->isUpdate) {
    if (FabricInfo* fabric = Slot(index)) *fabric = mPending->before;
  }
  // The pending fields needed afterwards were copied first, because DropPending frees them.
  DropPending();
  if (isAdd) {
    // The new fabric counted while it was pending: for the listeners it is removed.
    for (Delegate* delegate = mDelegates; delegate != nullptr;) {
      Delegate* next = delegate->mNext;
      delegate->FabricWillBeRemoved(*this, index);
      delegate = next;
    }
    if (FabricInfo* fabric = Slot(index)) *fabric = FabricInfo();
    NotifyRemoved(index);
  }
}

// --- Removal ---------------------------------------------------------------------------------------

void FabricTable::NotifyRemoved(FabricIndex fabricIndex) {
  for (Delegate* delegate = mDelegates; delegate != nullptr;) {
    Delegate* next = delegate->mNext;
    delegate->OnFabricRemoved(*this, fabricIndex);
    delegate = next;
  }
}

CHIP_ERROR FabricTable::Delete(FabricIndex fabricIndex) {
  FabricInfo* fabric = Slot(fabricIndex);
  VerifyOrReturnError(fabric != nullptr, CHIP_ERROR_NOT_FOUND);
  // A fabric that was added but never committed has nothing in storage, so reverting it is the
  // whole deletion.
  if (mPending != nullptr && mPending->isAdd && mPending->fabricIndex == fabricIndex) {
    RevertPendingFabricData();
    return CHIP_NO_ERROR;
  }
  // A key or update pending for this fabric would refer to a fabric that no longer exists, so it
  // is discarded.
  if (mPending != nullptr && (mPending->fabricIndex == fabricIndex || mPending->keyFabricIndex == fabricIndex)) {
    DropPending();
  }
  for (Delegate* delegate = mDelegates; delegate != nullptr;) {
    Delegate* next = delegate->mNext;
    delegate->FabricWillBeRemoved(*this, fabricIndex);
    delegate = next;
  }
  *fabric = FabricInfo();
  CHIP_ERROR error = CHIP_NO_ERROR;
  if (mStorage != nullptr) {
    error = StoreIndexList();
    for (char item : {'r', 'i', 'n', 'o', 'm'}) {
      const CHIP_ERROR deleted = mStorage->SyncDeleteKeyValue(Key(fabricIndex, item).text);
      // Failed item deletions are only logged; the error returned comes from rewriting the index
      // list.
      if (deleted != CHIP_NO_ERROR && deleted != CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND) {
        ChipLogError(FabricProvisioning, "Fabric %u item %c not deleted: %" CHIP_ERROR_FORMAT, fabricIndex, item,
                     static_cast<unsigned long>(deleted.AsInteger()));
      }
    }
  }
  NotifyRemoved(fabricIndex);
  return error;
}

void FabricTable::DeleteAllFabrics() {
  // The revert runs first, so a fabric added but not committed is removed without any storage
  // writes. The loop then deletes each committed fabric.
  RevertPendingFabricData();
  for (auto& fabric : mFabrics) {
    if (fabric.IsInitialized()) Delete(fabric.mFabricIndex);
  }
}

// --- Labels and certificates -----------------------------------------------------------------------

CHIP_ERROR FabricTable::SetFabricLabel(FabricIndex fabricIndex, const CharSpan& label) {
  // Labels must be unique among initialized fabrics, but any number of fabrics may have an empty
  // label, and a fabric may set its own label again.
  FabricInfo* fabric = Slot(fabricIndex);
  VerifyOrReturnError(fabric != nullptr, CHIP_ERROR_INVALID_FABRIC_INDEX);
  VerifyOrReturnError(label.size() <= kMaxFabricLabelLength, CHIP_ERROR_INVALID_ARGUMENT);
  for (const auto& other : mFabrics) {
    if (&other != fabric && other.IsInitialized() && label.size() != 0 && other.GetFabricLabel().data_equal(label)) {
      return CHIP_ERROR_INVALID_ARGUMENT;
    }
  }
  const FabricInfo before = *fabric;
  if (label.size() != 0) memcpy(fabric->mLabel, label.data(), label.size());
  fabric->mLabelLength = static_cast<uint8_t>(label.size());
  // A pending new fabric is stored with its label at commit.
  const bool pendingAdd = mPending != nullptr && mPending->isAdd && mPending->fabricIndex == fabricIndex;
  if (!pendingAdd && mStorage != nullptr) {
    const CHIP_ERROR error = StoreMetadata(*fabric);
    if (error != CHIP_NO_ERROR) {
      *fabric = before;
      return error;
    }
  }
  return CHIP_NO_ERROR;
}

CHIP_ERROR FabricTable::FetchCert(FabricIndex fabricIndex, char item, MutableByteSpan& out) const {
  VerifyOrReturnError(FindFabricWithIndex(fabricIndex) != nullptr, CHIP_ERROR_INVALID_FABRIC_INDEX);
  // A fabric being added or updated is served from pending memory. An update has no pending root,
  // so its root still comes from storage.
  if (mPending != nullptr && mPending->fabricIndex == fabricIndex && (mPending->isAdd || mPending->isUpdate)) {
    const uint8_t* bytes = nullptr;
    size_t length = 0;
    if (item == 'r' && mPending->isAdd) {
      bytes = mPending->root;
      length = mPending->rootLength;
    } else if (item == 'n') {
      bytes = mPending->noc;
      length = mPending->nocLength;
    } else if (item == 'i') {
      bytes = mPending->icac;
      length = mPending->icacLength;
    }
    if (bytes != nullptr) {
      VerifyOrReturnError(out.size() >= length, CHIP_ERROR_BUFFER_TOO_SMALL);
      if (length != 0) memcpy(out.data(), bytes, length);
      out.reduce_size(length);
      return CHIP_NO_ERROR;
    }
  }
  VerifyOrReturnError(mStorage != nullptr, CHIP_ERROR_INCORRECT_STATE);
  // The size is clamped to 16 bits, so a 70000-byte buffer offers 65535.
  uint16_t size = static_cast<uint16_t>(out.size() > 0xFFFF ? 0xFFFF : out.size());
  const CHIP_ERROR error = mStorage->SyncGetKeyValue(Key(fabricIndex, item).text, out.data(), size);
  // A fabric without an intermediate has no 'i' item, so a missing ICAC gives an empty span and
  // success.
  if (error == CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND && item == 'i') {
    out.reduce_size(0);
    return CHIP_NO_ERROR;
  }
  ReturnErrorOnFailure(error);
  out.reduce_size(size);
  return CHIP_NO_ERROR;
}

CHIP_ERROR FabricTable::FetchRootCert(FabricIndex fabricIndex, MutableByteSpan& out) const {
  return FetchCert(fabricIndex, 'r', out);
}
CHIP_ERROR FabricTable::FetchICACert(FabricIndex fabricIndex, MutableByteSpan& out) const {
  return FetchCert(fabricIndex, 'i', out);
}
CHIP_ERROR FabricTable::FetchNOCCert(FabricIndex fabricIndex, MutableByteSpan& out) const {
  return FetchCert(fabricIndex, 'n', out);
}

// --- Storage ---------------------------------------------------------------------------------------

CHIP_ERROR FabricTable::StoreIndexList(bool includePending) {
  // If includePending is false, a fabric added but not yet committed is left out of the list.
  // mStorage is not checked here; each caller checks it first.
  uint8_t list[kIndexListMax];
  TLV::TLVWriter writer;
  writer.Init(list, sizeof list);
  TLV::TLVType outer, array;
  ReturnErrorOnFailure(writer.StartContainer(TLV::AnonymousTag(), TLV::kTLVType_Structure, outer));
  ReturnErrorOnFailure(writer.Put(TLV::ContextTag(0), static_cast<uint8_t>(mNextIndex)));
  ReturnErrorOnFailure(writer.StartContainer(TLV::ContextTag(1), TLV::kTLVType_Array, array));
  for (const auto& fabric : mFabrics) {
    const bool pendingAdd = mPending != nullptr && mPending->isAdd && mPending->fabricIndex == fabric.mFabricIndex;
    if (fabric.IsInitialized() && (includePending || !pendingAdd)) {
      ReturnErrorOnFailure(writer.Put(TLV::AnonymousTag(), static_cast<uint8_t>(fabric.mFabricIndex)));
    }
  }
  ReturnErrorOnFailure(writer.EndContainer(array));
  ReturnErrorOnFailure(writer.EndContainer(outer));
  ReturnErrorOnFailure(writer.Finalize());
  return mStorage->SyncSetKeyValue(kIndexListKey, list, static_cast<uint16_t>(writer.GetLengthWritten()));
}

// The vendor id goes under tag 0 and the label under tag 1, the order in which LoadFabric reads
// them.
CHIP_ERROR FabricTable::StoreMetadata(const FabricInfo& info) {
  uint8_t metadata[kMetadataMax];
  TLV::TLVWriter writer;
  writer.Init(metadata, sizeof metadata);
  TLV::TLVType outer;
  ReturnErrorOnFailure(writer.StartContainer(TLV::AnonymousTag(), TLV::kTLVType_Structure, outer));
  ReturnErrorOnFailure(writer.Put(TLV::ContextTag(0), static_cast<uint16_t>(info.mVendorId)));
  ReturnErrorOnFailure(writer.PutString(TLV::ContextTag(1), info.GetFabricLabel()));
  ReturnErrorOnFailure(writer.EndContainer(outer));
  ReturnErrorOnFailure(writer.Finalize());
  return mStorage->SyncSetKeyValue(Key(info.mFabricIndex, 'm').text, metadata,
                                   static_cast<uint16_t>(writer.GetLengthWritten()));
}

CHIP_ERROR FabricTable::LoadFabric(FabricIndex fabricIndex, FabricInfo& info) {
  uint8_t metadata[kMetadataMax];
  uint16_t size = sizeof metadata;
  ReturnErrorOnFailure(mStorage->SyncGetKeyValue(Key(fabricIndex, 'm').text, metadata, size));
  TLV::TLVReader reader;
  reader.Init(metadata, size);
  TLV::TLVType outer;
  uint16_t vendorId = 0;
  CharSpan label;
  ReturnErrorOnFailure(reader.Next(TLV::kTLVType_Structure, TLV::AnonymousTag()));
  ReturnErrorOnFailure(reader.EnterContainer(outer));
  ReturnErrorOnFailure(reader.Next(TLV::ContextTag(0)));
  ReturnErrorOnFailure(reader.Get(vendorId));
  ReturnErrorOnFailure(reader.Next(TLV::ContextTag(1)));
  ReturnErrorOnFailure(reader.Get(label));
  // A stored label longer than the limit is treated as corrupt data.
  VerifyOrReturnError(label.size() <= kMaxFabricLabelLength, CHIP_ERROR_INTEGRITY_CHECK_FAILED);

  // The certificates were checked when they were added; read back, they give the identities.
  uint8_t* certs = static_cast<uint8_t*>(Platform::MemoryAlloc(3 * kMaxCertLength));
  VerifyOrReturnError(certs != nullptr, CHIP_ERROR_NO_MEMORY);
  MutableByteSpan root(certs, kMaxCertLength), noc(certs + kMaxCertLength, kMaxCertLength),
      icac(certs + 2 * kMaxCertLength, kMaxCertLength);
  FabricInfo loaded;
  loaded.mFabricIndex = fabricIndex;  // FetchCert looks the fabric up in storage only
  CHIP_ERROR error = CHIP_NO_ERROR;
  // Each span is trimmed to the bytes read. A missing ICAC leaves an empty span, so CheckNocChain
  // takes the path where the root signs the NOC.
  for (auto [item, span] : {std::pair<char, MutableByteSpan*>{'r', &root}, {'n', &noc}, {'i', &icac}}) {
    uint16_t length = kMaxCertLength;
    error = mStorage->SyncGetKeyValue(Key(fabricIndex, item).text, span->data(), length);
    if (error == CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND && item == 'i') {
      length = 0;
      error = CHIP_NO_ERROR;
    }
    if (error != CHIP_NO_ERROR) break;
    span->reduce_size(length);
  }
  if (error == CHIP_NO_ERROR) error = CheckNocChain(root, noc, icac, loaded);
  Platform::MemoryFree(certs);
  ReturnErrorOnFailure(error);
  loaded.mVendorId = vendorId;
  if (label.size() != 0) memcpy(loaded.mLabel, label.data(), label.size());
  loaded.mLabelLength = static_cast<uint8_t>(label.size());
  // The caller's FabricInfo is written only on success, so a failed load leaves it untouched.
  info = loaded;
  return CHIP_NO_ERROR;
}

}  // namespace chip

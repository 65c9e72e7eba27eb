#pragma once
// The fabrics this node belongs to: for each, its index, the root's public key, the operational
// certificates (root, intermediate, node), the fabric and node ids, the admin's vendor id, a
// label and the node's operational key pair. Committed fabrics live in the persistent storage
// (one key per fabric and item, plus the index list "g/fidx"); a fabric being added or updated
// during a fail-safe is pending until CommitPendingFabricData and gone again after
// RevertPendingFabricData.
//
// Certificates are X.509 DER (credentials/CHIPCert.h). All calls on the Matter thread with the
// stack lock held.
#include <lib/core/CHIPError.h>
#include <lib/core/CHIPPersistentStorageDelegate.h>
#include <lib/core/DataModelTypes.h>
#include <lib/support/Span.h>

#include <crypto/CHIPCryptoPAL.h>

#include <cstddef>
#include <cstdint>

namespace chip {

using FabricId = uint64_t;

// What the heap affords; Operational Credentials reports it as SupportedFabrics.
inline constexpr uint8_t kMaxFabrics = 5;
inline constexpr size_t kMaxFabricLabelLength = 32;
inline constexpr size_t kMaxCertLength = 600;

class FabricInfo {
 public:
  FabricIndex GetFabricIndex() const { return mFabricIndex; }
  NodeId GetNodeId() const { return mNodeId; }
  FabricId GetFabricId() const { return mFabricId; }
  uint16_t GetVendorId() const { return mVendorId; }
  CharSpan GetFabricLabel() const { return CharSpan(mLabel, mLabelLength); }
  const Crypto::P256PublicKey& GetRootPubkey() const { return mRootPublicKey; }
  bool IsInitialized() const { return mFabricIndex != kUndefinedFabricIndex; }

 private:
  friend class FabricTable;
  FabricIndex mFabricIndex = kUndefinedFabricIndex;
  NodeId mNodeId = 0;
  FabricId mFabricId = 0;
  uint16_t mVendorId = 0;
  char mLabel[kMaxFabricLabelLength] = {};
  uint8_t mLabelLength = 0;
  Crypto::P256PublicKey mRootPublicKey;
};

class FabricTable {
 public:
  // Listeners of the table, in the order they were added. Each call on the Matter thread.
  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void FabricWillBeRemoved(const FabricTable& fabricTable, FabricIndex fabricIndex) {
      (void)fabricTable;
      (void)fabricIndex;
    }
    virtual void OnFabricRemoved(const FabricTable& fabricTable, FabricIndex fabricIndex) {
      (void)fabricTable;
      (void)fabricIndex;
    }
    virtual void OnFabricCommitted(const FabricTable& fabricTable, FabricIndex fabricIndex) {
      (void)fabricTable;
      (void)fabricIndex;
    }
    virtual void OnFabricUpdated(const FabricTable& fabricTable, FabricIndex fabricIndex) {
      (void)fabricTable;
      (void)fabricIndex;
    }

   private:
    friend class FabricTable;
    Delegate* mNext = nullptr;
  };

  FabricTable() = default;
  ~FabricTable();
  FabricTable(const FabricTable&) = delete;
  FabricTable& operator=(const FabricTable&) = delete;

  // Loads the committed fabrics from `storage`. A fabric whose stored items are damaged or
  // missing is left out (and logged); it does not stop the others.
  CHIP_ERROR Init(PersistentStorageDelegate* storage);
  // Forgets the in-memory state (pending state dropped, storage untouched).
  void Shutdown();

  // A delegate is added once; adding it again changes nothing.
  CHIP_ERROR AddFabricDelegate(Delegate* delegate);
  void RemoveFabricDelegate(Delegate* delegate);

  // Committed fabrics, plus a pending new one.
  uint8_t FabricCount() const;
  const FabricInfo* FindFabricWithIndex(FabricIndex fabricIndex) const;
  // The fabrics in index order: 0 .. kMaxFabrics - 1 (null where a slot is empty).
  const FabricInfo* FabricAt(size_t slot) const;

  // --- The commissioning steps, within an armed fail-safe --------------------------------------
  // A new operational key pair for the fabric being added or updated; its CSR (DER) to `csr`.
  // A second call replaces the pending key.
  CHIP_ERROR AllocatePendingOperationalKey(FabricIndex fabricIndex, MutableByteSpan& csr);
  CHIP_ERROR SignWithOperationalKeypair(FabricIndex fabricIndex, const ByteSpan& message,
                                        Crypto::P256ECDSASignature& signature) const;
  // The root certificate of the next AddNOC (self-signed, checked). Once per fail-safe.
  CHIP_ERROR AddNewPendingTrustedRootCert(const ByteSpan& rcac);
  bool HasPendingTrustedRootCert() const;
  // A new fabric from the pending root: the NOC (and optional ICAC) must chain to it and carry
  // the pending operational key. The fabric gets the next free index (`outIndex`); it counts
  // from now on but is stored only at commit.
  CHIP_ERROR AddNewPendingFabricWithOperationalKeystore(const ByteSpan& noc, const ByteSpan& icac, uint16_t vendorId,
                                                         FabricIndex* outIndex);
  // New certificates for an existing fabric (same root, fabric id).
  CHIP_ERROR UpdatePendingFabricWithOperationalKeystore(FabricIndex fabricIndex, const ByteSpan& noc,
                                                        const ByteSpan& icac);
  bool HasPendingFabricUpdate() const;
  // Stores the pending fabric (new or updated) and tells the delegates.
  CHIP_ERROR CommitPendingFabricData();
  // Drops everything pending (a new fabric disappears, an update is undone).
  void RevertPendingFabricData();

  // Removes a committed or pending fabric from memory and storage. FabricWillBeRemoved, then
  // OnFabricRemoved to every delegate. CHIP_ERROR_NOT_FOUND when there is none.
  CHIP_ERROR Delete(FabricIndex fabricIndex);
  void DeleteAllFabrics();

  // Labels are unique among fabrics (CHIP_ERROR_INVALID_ARGUMENT when another fabric has it or
  // it is longer than 32 bytes).
  CHIP_ERROR SetFabricLabel(FabricIndex fabricIndex, const CharSpan& label);

  // The stored certificates of a fabric (pending ones first).
  CHIP_ERROR FetchRootCert(FabricIndex fabricIndex, MutableByteSpan& out) const;
  CHIP_ERROR FetchICACert(FabricIndex fabricIndex, MutableByteSpan& out) const;
  CHIP_ERROR FetchNOCCert(FabricIndex fabricIndex, MutableByteSpan& out) const;

 private:
  struct Pending;

  FabricInfo* FreeSlot();
  FabricInfo* Slot(FabricIndex fabricIndex);
  FabricIndex NextFreeIndex() const;
  CHIP_ERROR LoadFabric(FabricIndex fabricIndex, FabricInfo& info);
  CHIP_ERROR StoreFabric(const FabricInfo& info);
  // The committed fabrics' indices (and the pending new one's, when it is being committed).
  CHIP_ERROR StoreIndexList(bool includePending = false);
  CHIP_ERROR StoreMetadata(const FabricInfo& info);
  CHIP_ERROR FetchCert(FabricIndex fabricIndex, char item, MutableByteSpan& out) const;
  CHIP_ERROR CheckNocChain(const ByteSpan& root, const ByteSpan& noc, const ByteSpan& icac, FabricInfo& info) const;
  Pending* EnsurePending();
  void DropPending();
  void NotifyRemoved(FabricIndex fabricIndex);

  PersistentStorageDelegate* mStorage = nullptr;
  FabricInfo mFabrics[kMaxFabrics];
  Delegate* mDelegates = nullptr;
  Pending* mPending = nullptr;
  FabricIndex mNextIndex = kMinValidFabricIndex;
};

}  // namespace chip

// Operational Credentials (0x003E) on endpoint 0: attestation of the device (signed with the DAC
// through the attestation provider), the operational key's CSR, and the fabric's certificates
// added, updated, labelled and removed through the fabric table. Every step that changes
// credentials needs the armed fail-safe.
#include <app-common/zap-generated/ids/Attributes.h>
#include <app-common/zap-generated/ids/Clusters.h>
#include <app-common/zap-generated/ids/Commands.h>
#include <app/AttributeAccessInterface.h>
#include <app/server/Server.h>
#include <credentials/DeviceAttestationCredsProvider.h>
#include <lib/support/CHIPMem.h>
#include <lib/support/logging/CHIPLogging.h>

#include <cstring>

#include "root_clusters.h"

namespace chip {
namespace app {
namespace Clusters {
namespace OperationalCredentials {

namespace {

// NodeOperationalCertStatusEnum.
enum class NocStatus : uint8_t {
  // These are the wire values of the NOCResponse StatusCode. The values 7 and 8 are not used by
  // this file.
  kOk = 0,
  kInvalidPublicKey = 1,
  kInvalidNodeOpId = 2,
  kInvalidNOC = 3,
  kMissingCsr = 4,
  kTableFull = 5,
  kInvalidAdminSubject = 6,
  kFabricConflict = 9,
  kLabelConflict = 10,
  kInvalidFabricIndex = 11,
};

// The length that both AttestationNonce and CSRNonce must have.
constexpr size_t kNonceLength = 32;
// This is the capacity of each ElementsBuffer. Attestation elements, NOCSR elements, or a single
// DAC or PAI certificate must fit within it.
constexpr size_t kMaxElementsLength = 900;
// The size of the separate heap buffer the certification declaration is read into.
constexpr size_t kMaxCertificationDeclaration = 600;
// These are the CertificateType values accepted by CertificateChainRequest.
constexpr uint8_t kCertificateTypeDAC = 1;
constexpr uint8_t kCertificateTypePAI = 2;

// Writes StatusCode under tag 0, and FabricIndex under tag 1 only when the index is defined.
// Failures called without an index therefore carry no FabricIndex.
void RespondNoc(CommandHandler* handler, const ConcreteCommandPath& path, NocStatus status,
                FabricIndex index = kUndefinedFabricIndex) {
  const CHIP_ERROR written = handler->AddResponseFields(path, Commands::NOCResponse::Id, [&](TLV::TLVWriter& writer) {
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(0), static_cast<uint8_t>(status)));
    if (index != kUndefinedFabricIndex) ReturnErrorOnFailure(writer.Put(TLV::ContextTag(1), static_cast<uint8_t>(index)));
    return CHIP_NO_ERROR;
  });
  if (written != CHIP_NO_ERROR) handler->AddStatus(path, Status::Failure, "response does not fit");
}

// Maps fabric-table errors to NOC statuses. Any error not listed here becomes kInvalidNOC.
NocStatus StatusOf(CHIP_ERROR error) {
  if (error == CHIP_ERROR_INVALID_PUBLIC_KEY) return NocStatus::kInvalidPublicKey;
  if (error == CHIP_ERROR_FABRIC_EXISTS) return NocStatus::kFabricConflict;
  if (error == CHIP_ERROR_NO_MEMORY) return NocStatus::kTableFull;
  if (error == CHIP_ERROR_INVALID_FABRIC_INDEX) return NocStatus::kInvalidFabricIndex;
  return NocStatus::kInvalidNOC;
}

// elements || challenge, signed with the DAC by the attestation provider; the signature is
// written under tag 1 of the response after the elements under tag 0.
CHIP_ERROR SignWithChallenge(const ByteSpan& elements, ByteSpan challenge, uint8_t (&signature)[Crypto::kP256_ECDSA_Signature_Length_Raw]) {
  Credentials::DeviceAttestationCredentialsProvider* provider = Credentials::GetDeviceAttestationCredentialsProvider();
  VerifyOrReturnError(provider != nullptr, CHIP_ERROR_INCORRECT_STATE);
  // An empty PASE attestation challenge fails here with CHIP_ERROR_INCORRECT_STATE, before any
  // allocation.
  VerifyOrReturnError(challenge.size() != 0, CHIP_ERROR_INCORRECT_STATE);
  // The message is the elements with the challenge appended. For example, 200 bytes of elements
  // and a 16-byte challenge make a 216-byte heap message.
  const size_t length = elements.size() + challenge.size();
  auto* message = static_cast<uint8_t*>(Platform::MemoryAlloc(length));
  VerifyOrReturnError(message != nullptr, CHIP_ERROR_NO_MEMORY);
  memcpy(message, elements.data(), elements.size());
  memcpy(message + elements.size(), challenge.data(), challenge.size());
  MutableByteSpan out(signature);
  const CHIP_ERROR error = provider->SignWithDeviceAttestationKey(ByteSpan(message, length), out);
  // The message is freed before the signing error is checked, so it is released on both paths.
  Platform::MemoryFree(message);
  ReturnErrorOnFailure(error);
  // The signature must fill the raw P-256 array exactly. Shorter output is reported as
  // CHIP_ERROR_INTERNAL.
  VerifyOrReturnError(out.size() == sizeof signature, CHIP_ERROR_INTERNAL);
  return CHIP_NO_ERROR;
}

// Elements and their signature as the two fields of a response.
void RespondSigned(CommandHandler* handler, const ConcreteCommandPath& path, CommandId response, const ByteSpan& elements) {
  uint8_t signature[Crypto::kP256_ECDSA_Signature_Length_Raw];
  const CHIP_ERROR signedOk =
      SignWithChallenge(elements, Server::GetInstance().GetCommissioningWindowManager().GetPASEAttestationChallenge(), signature);
  if (signedOk != CHIP_NO_ERROR) {
    ChipLogError(Zcl, "Attestation signature failed: %" CHIP_ERROR_FORMAT, static_cast<unsigned long>(signedOk.AsInteger()));
    return handler->AddStatus(path, Status::Failure, "signature");
  }
  const CHIP_ERROR written = handler->AddResponseFields(path, response, [&](TLV::TLVWriter& writer) {
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(0), elements));
    return writer.Put(TLV::ContextTag(1), ByteSpan(signature));
  });
  if (written != CHIP_NO_ERROR) handler->AddStatus(path, Status::Failure, "response does not fit");
}

// The buffer elements are written into: on the heap, the stack being the Matter thread's.
struct ElementsBuffer {
  ElementsBuffer() : bytes(static_cast<uint8_t*>(Platform::MemoryAlloc(kMaxElementsLength))) {}
  ~ElementsBuffer() { Platform::MemoryFree(bytes); }
  uint8_t* bytes;
};

void AttestationRequest(CommandHandler* handler, const ConcreteCommandPath& path, TLV::TLVReader& reader) {
  ByteSpan nonce;
  uint32_t seen = 0;
  if (!DecodeCommandFields(handler, path, reader, [&](uint8_t tag, TLV::TLVReader& r) -> CHIP_ERROR {
        if (tag != 0) return CHIP_NO_ERROR;
        seen |= 1;
        return r.Get(nonce);
      })) {
    return;
  }
  // The nonce is required and must be exactly 32 bytes.
  if (seen != 1 || nonce.size() != kNonceLength) return handler->AddStatus(path, Status::InvalidCommand);
  Credentials::DeviceAttestationCredentialsProvider* provider = Credentials::GetDeviceAttestationCredentialsProvider();
  if (provider == nullptr) return handler->AddStatus(path, Status::Failure, "no attestation provider");
  ElementsBuffer buffer;
  auto* cd = static_cast<uint8_t*>(Platform::MemoryAlloc(kMaxCertificationDeclaration));
  // If only one of the two allocations succeeded, cd is freed here, and the elements buffer is
  // freed by its destructor.
  if (buffer.bytes == nullptr || cd == nullptr) {
    Platform::MemoryFree(cd);
    return handler->AddStatus(path, Status::ResourceExhausted);
  }
  MutableByteSpan cdSpan(cd, kMaxCertificationDeclaration);
  CHIP_ERROR error = provider->GetCertificationDeclaration(cdSpan);
  TLV::TLVWriter writer;
  writer.Init(buffer.bytes, kMaxElementsLength);
  TLV::TLVType outer;
  // Each step runs only if all earlier steps succeeded, so the first error is the one kept. A
  // failure to get the certification declaration skips all the writing.
  if (error == CHIP_NO_ERROR) error = writer.StartContainer(TLV::AnonymousTag(), TLV::kTLVType_Structure, outer);
  if (error == CHIP_NO_ERROR) error = writer.Put(TLV::ContextTag(1), ByteSpan(cdSpan.data(), cdSpan.size()));
  if (error == CHIP_NO_ERROR) error = writer.Put(TLV::ContextTag(2), nonce);
  // The timestamp under tag 3 is written as 0.
  if (error == CHIP_NO_ERROR) error = writer.Put(TLV::ContextTag(3), static_cast<uint32_t>(0));  // no time source
  if (error == CHIP_NO_ERROR) error = writer.EndContainer(outer);
  if (error == CHIP_NO_ERROR) error = writer.Finalize();
  // cd is freed on the success path and the failure path alike, since the writer has already
  // copied it into the elements.
  Platform::MemoryFree(cd);
  if (error != CHIP_NO_ERROR) {
    ChipLogError(Zcl, "Attestation elements failed: %" CHIP_ERROR_FORMAT, static_cast<unsigned long>(error.AsInteger()));
    return handler->AddStatus(path, Status::Failure, "attestation elements");
  }
  // The elements span is as long as the writer actually wrote, at most 900 bytes.
  RespondSigned(handler, path, Commands::AttestationResponse::Id, ByteSpan(buffer.bytes, writer.GetLengthWritten()));
}

void CertificateChainRequest(CommandHandler* handler, const ConcreteCommandPath& path, TLV::TLVReader& reader) {
  uint8_t type = 0;
  // Presence of the field is not tracked. A missing field leaves type at 0, which is neither 1 nor
  // 2, so it gets InvalidCommand below.
  if (!DecodeCommandFields(handler, path, reader, [&](uint8_t tag, TLV::TLVReader& r) -> CHIP_ERROR {
        return tag == 0 ? r.Get(type) : CHIP_NO_ERROR;
      })) {
    return;
  }
  Credentials::DeviceAttestationCredentialsProvider* provider = Credentials::GetDeviceAttestationCredentialsProvider();
  if (type != kCertificateTypeDAC && type != kCertificateTypePAI) return handler->AddStatus(path, Status::InvalidCommand);
  if (provider == nullptr) return handler->AddStatus(path, Status::Failure, "no attestation provider");
  ElementsBuffer buffer;
  if (buffer.bytes == nullptr) return handler->AddStatus(path, Status::ResourceExhausted);
  // The certificate is written straight into the elements buffer, up to 900 bytes. The provider
  // call leaves the span holding the certificate's bytes, which are then sent.
  MutableByteSpan certificate(buffer.bytes, kMaxElementsLength);
  const CHIP_ERROR error = type == kCertificateTypeDAC ? provider->GetDeviceAttestationCert(certificate)
                                                       : provider->GetProductAttestationIntermediateCert(certificate);
  if (error != CHIP_NO_ERROR) return handler->AddStatus(path, Status::Failure, "certificate");
  const CHIP_ERROR written = handler->AddResponseFields(path, Commands::CertificateChainResponse::Id, [&](TLV::TLVWriter& w) {
    return w.Put(TLV::ContextTag(0), ByteSpan(certificate.data(), certificate.size()));
  });
  if (written != CHIP_NO_ERROR) handler->AddStatus(path, Status::Failure, "response does not fit");
}

void CSRRequest(CommandHandler* handler, const ConcreteCommandPath& path, TLV::TLVReader& reader) {
  ByteSpan nonce;
  bool forUpdate = false;
  uint32_t seen = 0;
  if (!DecodeCommandFields(handler, path, reader, [&](uint8_t tag, TLV::TLVReader& r) -> CHIP_ERROR {
        if (tag == 0) return seen |= 1, r.Get(nonce);
        // IsForUpdateNOC is optional and defaults to false. It is not tracked in seen, so seen
        // equal to 1 means only that the nonce is present.
        if (tag == 1) return r.Get(forUpdate);
        return CHIP_NO_ERROR;
      })) {
    return;
  }
  if (seen != 1 || nonce.size() != kNonceLength) return handler->AddStatus(path, Status::InvalidCommand);
  auto& failSafe = Server::GetInstance().GetFailSafeContext();
  const FabricIndex accessing = handler->GetAccessingFabricIndex();
  // The fail-safe must be armed for the accessing fabric.
  if (!failSafe.IsFailSafeArmed(accessing)) return handler->AddStatus(path, Status::FailsafeRequired);
  // After AddNOC or UpdateNOC the key is spoken for until the fail-safe ends.
  if (failSafe.NocCommandHasBeenInvoked()) return handler->AddStatus(path, Status::ConstraintError);
  // An update CSR needs an existing fabric whose key it replaces.
  if (forUpdate && accessing == kUndefinedFabricIndex) return handler->AddStatus(path, Status::InvalidCommand);

  uint8_t csr[Crypto::kMIN_CSR_Buffer_Size];
  MutableByteSpan csrSpan(csr);
  // Passing the undefined index asks for a key for a new fabric, while passing the accessing index
  // asks for a key to update that fabric.
  CHIP_ERROR error = Server::GetInstance().GetFabricTable().AllocatePendingOperationalKey(
      forUpdate ? accessing : kUndefinedFabricIndex, csrSpan);
  if (error != CHIP_NO_ERROR) {
    ChipLogError(Zcl, "Operational key not made: %" CHIP_ERROR_FORMAT, static_cast<unsigned long>(error.AsInteger()));
    return handler->AddStatus(path, Status::Failure, "operational key");
  }
  // This records which kind of CSR was made. AddNOC refuses an update CSR and UpdateNOC requires
  // one, and both answer kMissingCsr when it does not match.
  failSafe.SetCsrRequestForUpdateNoc(forUpdate);
  ElementsBuffer buffer;
  if (buffer.bytes == nullptr) return handler->AddStatus(path, Status::ResourceExhausted);
  TLV::TLVWriter writer;
  writer.Init(buffer.bytes, kMaxElementsLength);
  TLV::TLVType outer;
  // The NOCSR elements are a struct with the CSR under tag 1 and the nonce under tag 2. They are
  // signed the same way as the attestation elements.
  error = writer.StartContainer(TLV::AnonymousTag(), TLV::kTLVType_Structure, outer);
  if (error == CHIP_NO_ERROR) error = writer.Put(TLV::ContextTag(1), ByteSpan(csrSpan.data(), csrSpan.size()));
  if (error == CHIP_NO_ERROR) error = writer.Put(TLV::ContextTag(2), nonce);
  if (error == CHIP_NO_ERROR) error = writer.EndContainer(outer);
  if (error == CHIP_NO_ERROR) error = writer.Finalize();
  if (error != CHIP_NO_ERROR) return handler->AddStatus(path, Status::Failure, "NOCSR elements");
  RespondSigned(handler, path, Commands::CSRResponse::Id, ByteSpan(buffer.bytes, writer.GetLengthWritten()));
}

void AddTrustedRootCertificate(CommandHandler* handler, const ConcreteCommandPath& path, TLV::TLVReader& reader) {
  ByteSpan root;
  uint32_t seen = 0;
  if (!DecodeCommandFields(handler, path, reader, [&](uint8_t tag, TLV::TLVReader& r) -> CHIP_ERROR {
        if (tag != 0) return CHIP_NO_ERROR;
        seen |= 1;
        return r.Get(root);
      })) {
    return;
  }
  // The RootCACertificate field (tag 0) is required.
  if (seen != 1) return handler->AddStatus(path, Status::InvalidCommand);
  auto& failSafe = Server::GetInstance().GetFailSafeContext();
  if (!failSafe.IsFailSafeArmed(handler->GetAccessingFabricIndex())) return handler->AddStatus(path, Status::FailsafeRequired);
  FabricTable& fabrics = Server::GetInstance().GetFabricTable();
  // At most one root may be added per fail-safe, none after AddNOC or UpdateNOC, and none while
  // the fabric table already holds a pending root.
  if (failSafe.AddTrustedRootCertHasBeenInvoked() || failSafe.NocCommandHasBeenInvoked() || fabrics.HasPendingTrustedRootCert()) {
    return handler->AddStatus(path, Status::ConstraintError);
  }
  const CHIP_ERROR error = fabrics.AddNewPendingTrustedRootCert(root);
  // CHIP_ERROR_NO_MEMORY gives ResourceExhausted, and any other error from the fabric table gives
  // InvalidCommand.
  if (error == CHIP_ERROR_NO_MEMORY) return handler->AddStatus(path, Status::ResourceExhausted);
  if (error != CHIP_NO_ERROR) return handler->AddStatus(path, Status::InvalidCommand);
  // Setting this flag makes a second AddTrustedRootCertificate, and UpdateNOC, fail with
  // ConstraintError for the rest of this fail-safe.
  failSafe.SetAddTrustedRootCertInvoked();
  handler->AddStatus(path, Status::Success);
}

// seen gets bit n for tag n, so the callers can tell which optional fields came. The spans point
// into the request's TLV.
struct NocFields {
  ByteSpan noc, icac, ipk;
  uint64_t adminSubject = 0;
  uint16_t adminVendorId = 0;
  uint32_t seen = 0;
};

bool DecodeNoc(CommandHandler* handler, const ConcreteCommandPath& path, TLV::TLVReader& reader, NocFields& fields) {
  return DecodeCommandFields(handler, path, reader, [&](uint8_t tag, TLV::TLVReader& r) -> CHIP_ERROR {
    fields.seen |= 1u << tag;
    switch (tag) {
      case 0:
        return r.Get(fields.noc);
      case 1:
        return r.Get(fields.icac);
      case 2:
        return r.Get(fields.ipk);
      case 3:
        return r.Get(fields.adminSubject);
      case 4:
        return r.Get(fields.adminVendorId);
      default:
        return CHIP_NO_ERROR;
    }
  });
}

void AddNOC(CommandHandler* handler, const ConcreteCommandPath& path, TLV::TLVReader& reader) {
  NocFields fields;
  if (!DecodeNoc(handler, path, reader, fields)) return;
  // The mask 0x1D is tags 0, 2, 3 and 4, so NOC, IPK value, CaseAdminSubject and AdminVendorId are
  // required while the ICAC (tag 1) is optional. The IPK must be 16 bytes.
  if (!HasFields(fields.seen, 0x1D) || fields.ipk.size() != 16) return handler->AddStatus(path, Status::InvalidCommand);
  auto& failSafe = Server::GetInstance().GetFailSafeContext();
  if (!failSafe.IsFailSafeArmed(handler->GetAccessingFabricIndex())) return handler->AddStatus(path, Status::FailsafeRequired);
  // Only one NOC command is allowed per fail-safe.
  if (failSafe.NocCommandHasBeenInvoked()) return handler->AddStatus(path, Status::ConstraintError);
  FabricTable& fabrics = Server::GetInstance().GetFabricTable();
  // A CSR made for an update cannot be used to add a fabric.
  if (failSafe.IsCsrRequestForUpdateNoc()) return RespondNoc(handler, path, NocStatus::kMissingCsr);
  // AddTrustedRootCertificate must have run first in this fail-safe.
  if (!fabrics.HasPendingTrustedRootCert()) return RespondNoc(handler, path, NocStatus::kInvalidNOC);
  FabricIndex index = kUndefinedFabricIndex;
  const CHIP_ERROR error = fabrics.AddNewPendingFabricWithOperationalKeystore(fields.noc, fields.icac, fields.adminVendorId, &index);
  // CHIP_ERROR_INCORRECT_STATE from the fabric table is reported as kMissingCsr rather than
  // through StatusOf.
  if (error == CHIP_ERROR_INCORRECT_STATE) return RespondNoc(handler, path, NocStatus::kMissingCsr);
  if (error != CHIP_NO_ERROR) {
    ChipLogError(Zcl, "AddNOC refused: %" CHIP_ERROR_FORMAT, static_cast<unsigned long>(error.AsInteger()));
    return RespondNoc(handler, path, StatusOf(error));
  }
  // The commissioning session now belongs to the new fabric.
  failSafe.SetAddNocCommandInvoked(index);
  ChipLogProgress(Zcl, "Fabric %u added, pending until commissioning completes", index);
  // The response carries the new index. CommissioningComplete later requires that the session's
  // fabric is this one and that a NOC command is recorded.
  RespondNoc(handler, path, NocStatus::kOk, index);
}

void UpdateNOC(CommandHandler* handler, const ConcreteCommandPath& path, TLV::TLVReader& reader) {
  NocFields fields;
  if (!DecodeNoc(handler, path, reader, fields)) return;
  // Only the NOC (bit 0) is required. An ICAC is used if present, and the other fields are
  // ignored.
  if (!HasFields(fields.seen, 0x1)) return handler->AddStatus(path, Status::InvalidCommand);
  auto& failSafe = Server::GetInstance().GetFailSafeContext();
  const FabricIndex accessing = handler->GetAccessingFabricIndex();
  // An update needs a session that already has a fabric.
  if (accessing == kUndefinedFabricIndex) return handler->AddStatus(path, Status::UnsupportedAccess);
  if (!failSafe.IsFailSafeArmed(accessing)) return handler->AddStatus(path, Status::FailsafeRequired);
  // An update is refused after any NOC command, or after a new root, in the same fail-safe.
  if (failSafe.NocCommandHasBeenInvoked() || failSafe.AddTrustedRootCertHasBeenInvoked()) {
    return handler->AddStatus(path, Status::ConstraintError);
  }
  if (!failSafe.IsCsrRequestForUpdateNoc()) return RespondNoc(handler, path, NocStatus::kMissingCsr);
  const CHIP_ERROR error =
      Server::GetInstance().GetFabricTable().UpdatePendingFabricWithOperationalKeystore(accessing, fields.noc, fields.icac);
  if (error == CHIP_ERROR_INCORRECT_STATE) return RespondNoc(handler, path, NocStatus::kMissingCsr);
  if (error != CHIP_NO_ERROR) return RespondNoc(handler, path, StatusOf(error));
  // Once this is marked, CSRRequest and any further NOC command are refused, and
  // RevokeCommissioning stops forcing the fail-safe to expire.
  failSafe.SetUpdateNocCommandInvoked();
  RespondNoc(handler, path, NocStatus::kOk, accessing);
}

void UpdateFabricLabel(CommandHandler* handler, const ConcreteCommandPath& path, TLV::TLVReader& reader) {
  CharSpan label;
  uint32_t seen = 0;
  if (!DecodeCommandFields(handler, path, reader, [&](uint8_t tag, TLV::TLVReader& r) -> CHIP_ERROR {
        if (tag != 0) return CHIP_NO_ERROR;
        seen |= 1;
        return r.Get(label);
      })) {
    return;
  }
  if (seen != 1) return handler->AddStatus(path, Status::InvalidCommand);
  // The label length is checked before the caller's fabric is. Both checks answer with a status
  // rather than a NOCResponse.
  if (label.size() > kMaxFabricLabelLength) return handler->AddStatus(path, Status::ConstraintError);
  const FabricIndex accessing = handler->GetAccessingFabricIndex();
  if (accessing == kUndefinedFabricIndex) return handler->AddStatus(path, Status::UnsupportedAccess);
  const CHIP_ERROR error = Server::GetInstance().GetFabricTable().SetFabricLabel(accessing, label);
  // CHIP_ERROR_INVALID_ARGUMENT from the table is reported as kLabelConflict. The answer is a
  // NOCResponse, carrying the index on success.
  if (error == CHIP_ERROR_INVALID_ARGUMENT) return RespondNoc(handler, path, NocStatus::kLabelConflict);
  if (error != CHIP_NO_ERROR) return RespondNoc(handler, path, StatusOf(error));
  RespondNoc(handler, path, NocStatus::kOk, accessing);
}

void RemoveFabric(CommandHandler* handler, const ConcreteCommandPath& path, TLV::TLVReader& reader) {
  uint8_t index = 0;
  uint32_t seen = 0;
  if (!DecodeCommandFields(handler, path, reader, [&](uint8_t tag, TLV::TLVReader& r) -> CHIP_ERROR {
        if (tag != 0) return CHIP_NO_ERROR;
        seen |= 1;
        return r.Get(index);
      })) {
    return;
  }
  if (seen != 1) return handler->AddStatus(path, Status::InvalidCommand);
  FabricTable& fabrics = Server::GetInstance().GetFabricTable();
  // The index must be valid and present in the table, or the answer is kInvalidFabricIndex with no
  // index.
  if (!IsValidFabricIndex(index) || fabrics.FindFabricWithIndex(index) == nullptr) {
    return RespondNoc(handler, path, NocStatus::kInvalidFabricIndex);
  }
  // A fail-safe of the removed fabric has nothing left to revert to.
  auto& failSafe = Server::GetInstance().GetFailSafeContext();
  if (failSafe.IsFailSafeArmed(index)) failSafe.DisarmFailSafe();
  // A failed delete is only logged, and the answer is still kOk with the index.
  const CHIP_ERROR error = fabrics.Delete(index);
  if (error != CHIP_NO_ERROR) {
    ChipLogError(Zcl, "Fabric %u removal: %" CHIP_ERROR_FORMAT, index, static_cast<unsigned long>(error.AsInteger()));
  }
  RespondNoc(handler, path, NocStatus::kOk, index);
}


// FabricDescriptorStruct.
struct FabricDescriptor {
  // The pointer must not be null, because Encode uses it unchecked. The Fabrics list only builds
  // this from occupied slots.
  const FabricInfo* fabric;
  CHIP_ERROR Encode(TLV::TLVWriter& writer, TLV::Tag tag) const {
    TLV::TLVType outer;
    ReturnErrorOnFailure(writer.StartContainer(tag, TLV::kTLVType_Structure, outer));
    // The fields go under tags 1 to 5 (root public key, vendor id, fabric id, node id, label),
    // then the fabric index under tag 0xFE.
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(1), ByteSpan(fabric->GetRootPubkey().ConstBytes(), Crypto::kP256_PublicKey_Length)));
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(2), fabric->GetVendorId()));
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(3), static_cast<uint64_t>(fabric->GetFabricId())));
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(4), static_cast<uint64_t>(fabric->GetNodeId())));
    ReturnErrorOnFailure(writer.PutString(TLV::ContextTag(5), fabric->GetFabricLabel()));
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(0xFE), static_cast<uint8_t>(fabric->GetFabricIndex())));
    return writer.EndContainer(outer);
  }
};

// NOCStruct: the node's certificates of one fabric (read from the table into `buffer`).
struct NocDescriptor {
  const FabricInfo* fabric;
  // The buffer must hold 2 × kMaxCertLength bytes: the NOC goes in the first half and the ICAC in
  // the second.
  uint8_t* buffer;
  CHIP_ERROR Encode(TLV::TLVWriter& writer, TLV::Tag tag) const {
    const FabricTable& fabrics = Server::GetInstance().GetFabricTable();
    MutableByteSpan noc(buffer, kMaxCertLength), icac(buffer + kMaxCertLength, kMaxCertLength);
    // Both certificates are fetched before the container starts. A failed fetch returns its error
    // without any of this entry having been written.
    ReturnErrorOnFailure(fabrics.FetchNOCCert(fabric->GetFabricIndex(), noc));
    ReturnErrorOnFailure(fabrics.FetchICACert(fabric->GetFabricIndex(), icac));
    TLV::TLVType outer;
    ReturnErrorOnFailure(writer.StartContainer(tag, TLV::kTLVType_Structure, outer));
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(1), ByteSpan(noc.data(), noc.size())));
    // An empty ICAC is written as null.
    ReturnErrorOnFailure(icac.size() != 0 ? writer.Put(TLV::ContextTag(2), ByteSpan(icac.data(), icac.size()))
                                          : writer.PutNull(TLV::ContextTag(2)));
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(0xFE), static_cast<uint8_t>(fabric->GetFabricIndex())));
    return writer.EndContainer(outer);
  }
};

class AttributeReader final : public AttributeAccessInterface {
 public:
  AttributeReader() : AttributeAccessInterface(0, Id) {}
  CHIP_ERROR Read(const ConcreteReadAttributePath& path, AttributeValueEncoder& encoder) override {
    const FabricTable& fabrics = Server::GetInstance().GetFabricTable();
    switch (path.mAttributeId) {
      case Clusters::OperationalCredentials::Attributes::SupportedFabrics::Id:
        // SupportedFabrics is the table's capacity, kMaxFabrics.
        return encoder.Encode(static_cast<uint8_t>(kMaxFabrics));
      case Clusters::OperationalCredentials::Attributes::CommissionedFabrics::Id:
        return encoder.Encode(fabrics.FabricCount());
      case Clusters::OperationalCredentials::Attributes::CurrentFabricIndex::Id:
        // CurrentFabricIndex is the reader's own fabric index.
        return encoder.Encode(static_cast<uint8_t>(encoder.AccessingFabricIndex()));
      case Clusters::OperationalCredentials::Attributes::Fabrics::Id:
        return encoder.EncodeList([&](const AttributeValueEncoder::ListEncodeHelper& list) -> CHIP_ERROR {
          // Every occupied slot is listed, not only the reader's fabric. Empty slots are skipped.
          for (size_t slot = 0; slot < kMaxFabrics; ++slot) {
            if (const FabricInfo* fabric = fabrics.FabricAt(slot)) ReturnErrorOnFailure(list.Encode(FabricDescriptor{fabric}));
          }
          return CHIP_NO_ERROR;
        });
      case Clusters::OperationalCredentials::Attributes::NOCs::Id:
      case Clusters::OperationalCredentials::Attributes::TrustedRootCertificates::Id:
        return ReadCertificates(path.mAttributeId, encoder);
      default:
        return CHIP_NO_ERROR;
    }
  }

 private:
  // Certificates are fabric-scoped: a reader sees those of its own fabric only.
  static CHIP_ERROR ReadCertificates(AttributeId attribute, AttributeValueEncoder& encoder) {
    const FabricTable& fabrics = Server::GetInstance().GetFabricTable();
    // One buffer per read is shared by the NOC and ICAC, or holds the root in its first half. It
    // is freed after the list is encoded, whatever the result.
    auto* buffer = static_cast<uint8_t*>(Platform::MemoryAlloc(2 * kMaxCertLength));
    VerifyOrReturnError(buffer != nullptr, CHIP_ERROR_NO_MEMORY);
    const FabricInfo* fabric = fabrics.FindFabricWithIndex(encoder.AccessingFabricIndex());
    const CHIP_ERROR error = encoder.EncodeList([&](const AttributeValueEncoder::ListEncodeHelper& list) -> CHIP_ERROR {
      // A reader whose fabric is not in the table gets an empty list.
      if (fabric == nullptr) return CHIP_NO_ERROR;
      if (attribute == Clusters::OperationalCredentials::Attributes::NOCs::Id) return list.Encode(NocDescriptor{fabric, buffer});
      MutableByteSpan root(buffer, kMaxCertLength);
      ReturnErrorOnFailure(fabrics.FetchRootCert(fabric->GetFabricIndex(), root));
      return list.Encode(ByteSpan(root.data(), root.size()));
    });
    Platform::MemoryFree(buffer);
    return error;
  }
};

}  // namespace

AttributeAccessInterface& AttributeAccess() { return MadeOnFirstUse<AttributeReader>(); }

// Routes on the command id. Unknown ids go to DispatchUnknownCommand.
void HandleCommand(CommandHandler* handler, const ConcreteCommandPath& path, TLV::TLVReader& reader) {
  switch (path.mCommandId) {
    case Commands::AttestationRequest::Id:
      return AttestationRequest(handler, path, reader);
    case Commands::CertificateChainRequest::Id:
      return CertificateChainRequest(handler, path, reader);
    case Commands::CSRRequest::Id:
      return CSRRequest(handler, path, reader);
    case Commands::AddNOC::Id:
      return AddNOC(handler, path, reader);
    case Commands::UpdateNOC::Id:
      return UpdateNOC(handler, path, reader);
    case Commands::UpdateFabricLabel::Id:
      return UpdateFabricLabel(handler, path, reader);
    case Commands::RemoveFabric::Id:
      return RemoveFabric(handler, path, reader);
    case Commands::AddTrustedRootCertificate::Id:
      return AddTrustedRootCertificate(handler, path, reader);
    default:
      return DispatchUnknownCommand(handler, path);
  }
}

}  // namespace OperationalCredentials
}  // namespace Clusters
}  // namespace app
}  // namespace chip

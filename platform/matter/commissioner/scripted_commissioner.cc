/*
 * Drives the node's commissioning clusters in-process, as a commissioner over a PASE session
 * would. Each command's fields are encoded as an anonymous TLV structure and invoked under the
 * stack lock with a PASE subject descriptor carrying mFabricIndex. The one answer is captured by a
 * local CommandHandler. Commission chains the steps: PASE, fail-safe, regulatory config,
 * attestation check, then CSR, trusted root, NOC and completion. State passes between steps:
 * CheckAttestation needs mPase's attestation challenge and stores the DAC in mDac, which
 * AddOperationalCredentials decodes for the CSR's signature check. AddNOC's answer then moves
 * mFabricIndex to the new fabric for every later call.
 */
#include "commissioner/ScriptedCommissioner.h"

#include <app-common/zap-generated/ids/Attributes.h>
#include <app-common/zap-generated/ids/Clusters.h>
#include <app-common/zap-generated/ids/Commands.h>
#include <app/InteractionModel.h>
#include <app/CommandHandler.h>
#include <credentials/CHIPCert.h>
#include <protocols/secure_channel/PASESession.h>
#include <lib/core/TLV.h>
#include <lib/support/CodeUtils.h>

#include <cstring>

namespace chip {
namespace Testing {

namespace {

using namespace app::Clusters;

constexpr size_t kNonceLength = 32;
// Capacity for encoding command fields, attributes and recorded responses. Anything larger makes
// the TLV writer fail instead of growing.
constexpr size_t kMaxFields = 2048;

// Reads the anonymous structure in `bytes`, calling field(tag, reader) for each field.
CHIP_ERROR ReadFields(const Bytes& bytes, const std::function<CHIP_ERROR(uint8_t, TLV::TLVReader&)>& field) {
  TLV::TLVReader reader;
  reader.Init(bytes.data(), bytes.size());
  TLV::TLVType outer;
  ReturnErrorOnFailure(reader.Next(TLV::kTLVType_Structure, TLV::AnonymousTag()));
  ReturnErrorOnFailure(reader.EnterContainer(outer));
  CHIP_ERROR error;
  // Every member of the structure reaches the callback, which may ignore it; Next skips any member
  // the callback leaves unread.
  while ((error = reader.Next()) == CHIP_NO_ERROR) {
    // Only the tag number is passed, cut to 8 bits, so callers match on context tags such as 0, 1
    // and 2.
    ReturnErrorOnFailure(field(static_cast<uint8_t>(TLV::TagNumFromTag(reader.GetTag())), reader));
  }
  // Reaching the end of the container is the normal stop, so an empty structure succeeds without
  // any callback.
  return error == CHIP_ERROR_END_OF_TLV ? CHIP_NO_ERROR : error;
}

Bytes ToBytes(const ByteSpan& span) { return Bytes(span.data(), span.data() + span.size()); }

CHIP_ERROR ExpectSuccess(const InvokeResult& result, CommandId response) {
  // A status-only answer or a failure status becomes an error here. A Success whose response
  // command differs from the one expected is also refused.
  if (result.status != Status::Success) return Protocols::InteractionModel::StatusToError(result.status);
  return result.responseId == response ? CHIP_NO_ERROR : CHIP_ERROR_INVALID_MESSAGE_LENGTH;
}

// The field 0 error code of a commissioning response (0 = OK).
CHIP_ERROR CommissioningErrorOf(const InvokeResult& result, CommandId response) {
  ReturnErrorOnFailure(ExpectSuccess(result, response));
  // 0xFF stands until field 0 is read, so a response missing its error code counts as a failure,
  // as does any nonzero code.
  uint8_t code = 0xFF;
  ReturnErrorOnFailure(ReadFields(result.response, [&](uint8_t tag, TLV::TLVReader& r) { return tag == 0 ? r.Get(code) : CHIP_NO_ERROR; }));
  return code == 0 ? CHIP_NO_ERROR : CHIP_ERROR_INTERNAL;
}

// The signed elements of an attestation or CSR response, checked against the DAC's key and the
// challenge; the elements' own fields to `field`.
CHIP_ERROR CheckSignedElements(const InvokeResult& result, CommandId response, const Crypto::P256PublicKey& dacKey,
                               const Bytes& challenge, Bytes& elements) {
  ReturnErrorOnFailure(ExpectSuccess(result, response));
  Bytes signature;
  // Field 0 holds the signed elements and any other field is taken as the signature. Each field
  // must be a byte string, or Get fails.
  ReturnErrorOnFailure(ReadFields(result.response, [&](uint8_t tag, TLV::TLVReader& r) -> CHIP_ERROR {
    ByteSpan bytes;
    ReturnErrorOnFailure(r.Get(bytes));
    (tag == 0 ? elements : signature) = ToBytes(bytes);
    return CHIP_NO_ERROR;
  }));
  // Only a raw r||s signature of exactly the P-256 raw length is accepted.
  VerifyOrReturnError(signature.size() == Crypto::kP256_ECDSA_Signature_Length_Raw, CHIP_ERROR_INVALID_SIGNATURE);
  Crypto::P256ECDSASignature raw;
  memcpy(raw.Bytes(), signature.data(), signature.size());
  ReturnErrorOnFailure(raw.SetLength(signature.size()));
  Bytes message = elements;
  // The signature covers the elements followed by the attestation challenge from PASE. A response
  // from a node with another session's challenge fails validation.
  message.insert(message.end(), challenge.begin(), challenge.end());
  return dacKey.ECDSA_validate_msg_signature(message.data(), message.size(), raw);
}

// The controller's end of an invoke: keeps the one answer. (The image's RecordingCommandHandler
// keeps its type information inside the image, so host code has its own.)
class Recorder final : public app::CommandHandler {
 public:
  explicit Recorder(const Access::SubjectDescriptor& subject) : mSubject(subject) {}
  void AddStatus(const app::ConcreteCommandPath&, Status status, const char*) override {
    // Both kinds of answer count, so Invoke can tell one answer from none or several.
    ++answers;
    result.status = status;
  }
  CHIP_ERROR AddResponseData(const app::ConcreteCommandPath&, CommandId responseId, const app::EncodableToTLV& fields) override {
    // The response fields are re-encoded as an anonymous structure so ReadFields can parse them
    // like command fields.
    Bytes buffer(kMaxFields);
    TLV::TLVWriter writer;
    writer.Init(buffer.data(), buffer.size());
    ReturnErrorOnFailure(fields.EncodeTo(writer, TLV::AnonymousTag()));
    ReturnErrorOnFailure(writer.Finalize());
    buffer.resize(writer.GetLengthWritten());
    ++answers;
    result.status = Status::Success;
    result.responseId = responseId;
    result.response = std::move(buffer);
    return CHIP_NO_ERROR;
  }
  Access::SubjectDescriptor GetSubjectDescriptor() const override { return mSubject; }

  InvokeResult result;
  int answers = 0;

 private:
  Access::SubjectDescriptor mSubject;
};

}  // namespace

InvokeResult ScriptedCommissioner::Invoke(EndpointId endpoint, ClusterId cluster, CommandId command, const Fields& fields) {
  Bytes encoded(kMaxFields);
  TLV::TLVWriter writer;
  writer.Init(encoded.data(), encoded.size());
  TLV::TLVType outer;
  InvokeResult result;
  // Any encoding failure returns a default InvokeResult without reaching the node. A null `fields`
  // sends an empty structure, as CommissioningComplete does.
  if (writer.StartContainer(TLV::AnonymousTag(), TLV::kTLVType_Structure, outer) != CHIP_NO_ERROR ||
      (fields && fields(writer) != CHIP_NO_ERROR) || writer.EndContainer(outer) != CHIP_NO_ERROR ||
      writer.Finalize() != CHIP_NO_ERROR) {
    return result;
  }
  encoded.resize(writer.GetLengthWritten());
  Access::SubjectDescriptor subject;
  subject.authMode = Access::AuthMode::kPase;
  subject.fabricIndex = mFabricIndex;
  WithStackLock([&] {
    Recorder handler(subject);
    app::InvokeCommand(app::ConcreteCommandPath(endpoint, cluster, command), ByteSpan(encoded.data(), encoded.size()), handler);
    // A server must answer each command exactly once.
    result = handler.answers == 1 ? handler.result : InvokeResult();
  });
  return result;
}

Status ScriptedCommissioner::ReadAttribute(EndpointId endpoint, ClusterId cluster, AttributeId attribute, Bytes& value) {
  value.assign(kMaxFields, 0);
  Access::SubjectDescriptor subject;
  subject.authMode = Access::AuthMode::kPase;
  subject.fabricIndex = mFabricIndex;
  Status status = Status::Failure;
  WithStackLock([&] {
    TLV::TLVWriter writer;
    writer.Init(value.data(), value.size());
    status = app::ReadAttribute(subject, app::ConcreteReadAttributePath(endpoint, cluster, attribute), writer);
    // On any failure, including a failed Finalize after a successful read, `value` is left empty,
    // while the returned status still reflects the read itself.
    value.resize(status == Status::Success && writer.Finalize() == CHIP_NO_ERROR ? writer.GetLengthWritten() : 0);
  });
  return status;
}

Status ScriptedCommissioner::WriteAttribute(EndpointId endpoint, ClusterId cluster, AttributeId attribute, const Fields& value) {
  Bytes encoded(kMaxFields);
  TLV::TLVWriter writer;
  writer.Init(encoded.data(), encoded.size());
  // `value` is called unconditionally and writes the attribute's TLV element directly, with no
  // surrounding structure, so it must not be null.
  if (value(writer) != CHIP_NO_ERROR || writer.Finalize() != CHIP_NO_ERROR) return Status::Failure;
  encoded.resize(writer.GetLengthWritten());
  Access::SubjectDescriptor subject;
  subject.authMode = Access::AuthMode::kPase;
  subject.fabricIndex = mFabricIndex;
  Status status = Status::Failure;
  WithStackLock([&] {
    status = app::WriteAttribute(subject, app::ConcreteDataAttributePath(endpoint, cluster, attribute),
                                 ByteSpan(encoded.data(), encoded.size()));
  });
  return status;
}

CHIP_ERROR ScriptedCommissioner::ArmFailSafe(uint16_t seconds) {
  const InvokeResult result = Invoke(0, GeneralCommissioning::Id, GeneralCommissioning::Commands::ArmFailSafe::Id,
                                     [&](TLV::TLVWriter& w) {
                                       // Tag 0 is the expiry length in seconds and tag 1 the
                                       // breadcrumb. For example, ArmFailSafe(60) in Commission
                                       // arms for one minute.
                                       ReturnErrorOnFailure(w.Put(TLV::ContextTag(0), seconds));
                                       return w.Put(TLV::ContextTag(1), static_cast<uint64_t>(1));
                                     });
  return CommissioningErrorOf(result, GeneralCommissioning::Commands::ArmFailSafeResponse::Id);
}

CHIP_ERROR ScriptedCommissioner::SetRegulatoryConfig() {
  const InvokeResult result = Invoke(0, GeneralCommissioning::Id, GeneralCommissioning::Commands::SetRegulatoryConfig::Id,
                                     [&](TLV::TLVWriter& w) {
                                       ReturnErrorOnFailure(w.Put(TLV::ContextTag(0), static_cast<uint8_t>(0)));  // Indoor
                                       ReturnErrorOnFailure(w.PutString(TLV::ContextTag(1), "XX"));
                                       // The breadcrumb is 2 here, after ArmFailSafe's 1.
                                       return w.Put(TLV::ContextTag(2), static_cast<uint64_t>(2));
                                     });
  return CommissioningErrorOf(result, GeneralCommissioning::Commands::SetRegulatoryConfigResponse::Id);
}

CHIP_ERROR ScriptedCommissioner::CheckAttestation(const Bytes& paa) {
  // The challenge has the expected size only after a successful PASE establishment, so this fails
  // with INCORRECT_STATE before one.
  VerifyOrReturnError(mPase.AttestationChallenge().size() == kAttestationChallengeSize, CHIP_ERROR_INCORRECT_STATE);
  Bytes chain[2];  // DAC, PAI
  // Request type 1 asks for the DAC and type 2 for the PAI, stored at index type - 1.
  for (uint8_t type : {1, 2}) {
    const InvokeResult result = Invoke(0, OperationalCredentials::Id, OperationalCredentials::Commands::CertificateChainRequest::Id,
                                       [&](TLV::TLVWriter& w) { return w.Put(TLV::ContextTag(0), type); });
    ReturnErrorOnFailure(ExpectSuccess(result, OperationalCredentials::Commands::CertificateChainResponse::Id));
    ReturnErrorOnFailure(ReadFields(result.response, [&](uint8_t tag, TLV::TLVReader& r) -> CHIP_ERROR {
      ByteSpan bytes;
      if (tag == 0) ReturnErrorOnFailure(r.Get(bytes));
      chain[type - 1] = ToBytes(bytes);
      return CHIP_NO_ERROR;
    }));
  }
  // DAC -> PAI -> PAA: each signed by the next, the vendor the same down the chain.
  Credentials::ChipCertificateData dac, pai, root;
  ReturnErrorOnFailure(Credentials::DecodeX509Cert(ByteSpan(chain[0].data(), chain[0].size()), dac));
  ReturnErrorOnFailure(Credentials::DecodeX509Cert(ByteSpan(chain[1].data(), chain[1].size()), pai));
  ReturnErrorOnFailure(Credentials::DecodeX509Cert(ByteSpan(paa.data(), paa.size()), root));
  VerifyOrReturnError(root.mIsCA && pai.mIsCA && !dac.mIsCA, CHIP_ERROR_INVALID_ARGUMENT);
  // The PAA must verify with its own key, the PAI with the PAA's key and name, and the DAC with
  // the PAI's key and name. Only the DAC's and PAI's vendor ids are compared.
  ReturnErrorOnFailure(Credentials::VerifyCertSignature(root, root.mPublicKey, root.mSubject));
  ReturnErrorOnFailure(Credentials::VerifyCertSignature(pai, root.mPublicKey, root.mSubject));
  ReturnErrorOnFailure(Credentials::VerifyCertSignature(dac, pai.mPublicKey, pai.mSubject));
  VerifyOrReturnError(dac.mHasVendorId && dac.mHasProductId && pai.mHasVendorId && dac.mVendorId == pai.mVendorId,
                      CHIP_ERROR_INVALID_ARGUMENT);

  uint8_t nonce[kNonceLength];
  // A fresh 32-byte nonce for each check; the signed elements must echo it, so a replayed
  // attestation response fails.
  ReturnErrorOnFailure(Crypto::DRBG_get_bytes(nonce, sizeof nonce));
  const InvokeResult result = Invoke(0, OperationalCredentials::Id, OperationalCredentials::Commands::AttestationRequest::Id,
                                     [&](TLV::TLVWriter& w) { return w.Put(TLV::ContextTag(0), ByteSpan(nonce)); });
  Bytes elements;
  ReturnErrorOnFailure(CheckSignedElements(result, OperationalCredentials::Commands::AttestationResponse::Id, dac.mPublicKey,
                                           mPase.AttestationChallenge(), elements));
  Bytes echoed, declaration;
  ReturnErrorOnFailure(ReadFields(elements, [&](uint8_t tag, TLV::TLVReader& r) -> CHIP_ERROR {
    ByteSpan bytes;
    if (tag == 1 || tag == 2) ReturnErrorOnFailure(r.Get(bytes));
    if (tag == 1) declaration = ToBytes(bytes);
    if (tag == 2) echoed = ToBytes(bytes);
    return CHIP_NO_ERROR;
  }));
  // Elements tag 1 is the certification declaration, which must be present, and tag 2 the nonce
  // echo.
  VerifyOrReturnError(echoed == Bytes(nonce, nonce + sizeof nonce) && !declaration.empty(), CHIP_ERROR_INVALID_ARGUMENT);
  // mDac is set only after every check passes; AddOperationalCredentials cannot proceed without
  // it.
  mDac = chain[0];
  return CHIP_NO_ERROR;
}

CHIP_ERROR ScriptedCommissioner::AddOperationalCredentials(FabricIndex* index) {
  Credentials::ChipCertificateData dac;
  // Fails at decoding if CheckAttestation has not succeeded first, since mDac is then empty.
  ReturnErrorOnFailure(Credentials::DecodeX509Cert(ByteSpan(mDac.data(), mDac.size()), dac));
  uint8_t nonce[kNonceLength];
  ReturnErrorOnFailure(Crypto::DRBG_get_bytes(nonce, sizeof nonce));
  const InvokeResult csrResult = Invoke(0, OperationalCredentials::Id, OperationalCredentials::Commands::CSRRequest::Id,
                                        [&](TLV::TLVWriter& w) { return w.Put(TLV::ContextTag(0), ByteSpan(nonce)); });
  Bytes elements;
  ReturnErrorOnFailure(CheckSignedElements(csrResult, OperationalCredentials::Commands::CSRResponse::Id, dac.mPublicKey,
                                           mPase.AttestationChallenge(), elements));
  Bytes csr, echoed;
  ReturnErrorOnFailure(ReadFields(elements, [&](uint8_t tag, TLV::TLVReader& r) -> CHIP_ERROR {
    ByteSpan bytes;
    if (tag == 1 || tag == 2) ReturnErrorOnFailure(r.Get(bytes));
    if (tag == 1) csr = ToBytes(bytes);
    if (tag == 2) echoed = ToBytes(bytes);
    return CHIP_NO_ERROR;
  }));
  VerifyOrReturnError(echoed == Bytes(nonce, nonce + sizeof nonce), CHIP_ERROR_INVALID_ARGUMENT);
  Crypto::P256PublicKey key;
  // The key is taken from the CSR only if the CSR's own signature verifies with it.
  VerifyOrReturnError(PublicKeyOfCSR(csr, key), CHIP_ERROR_INVALID_SIGNATURE);
  // The NOC is issued directly by mRoot, with the node and fabric ids as 16 hex digits and no CA
  // flag. Its serial comes from the root's own counter.
  mNoc = mRoot.Issue({{MatterId(Credentials::kOidMatterNodeId, mNodeId), MatterId(Credentials::kOidMatterFabricId, mFabricId)}}, key);

  const Bytes& rcac = mRoot.Certificate();
  const InvokeResult rootResult =
      Invoke(0, OperationalCredentials::Id, OperationalCredentials::Commands::AddTrustedRootCertificate::Id,
             [&](TLV::TLVWriter& w) { return w.Put(TLV::ContextTag(0), ByteSpan(rcac.data(), rcac.size())); });
  // AddTrustedRootCertificate answers with a status only, so just the status is checked.
  if (rootResult.status != Status::Success) return Protocols::InteractionModel::StatusToError(rootResult.status);

  const uint8_t ipk[16] = {0x74, 0x65, 0x6D, 0x70, 0x6F, 0x72, 0x61, 0x72, 0x79, 0x20, 0x69, 0x70, 0x6B, 0x20, 0x30, 0x31};
  // The AddNOC fields are tag 0 the NOC, tag 2 the IPK, tag 3 the case admin subject and tag 4 the
  // admin vendor id. Tag 1, the intermediate, is omitted because the NOC chains straight to the
  // root.
  const InvokeResult nocResult = Invoke(0, OperationalCredentials::Id, OperationalCredentials::Commands::AddNOC::Id,
                                        [&](TLV::TLVWriter& w) {
                                          ReturnErrorOnFailure(w.Put(TLV::ContextTag(0), ByteSpan(mNoc.data(), mNoc.size())));
                                          ReturnErrorOnFailure(w.Put(TLV::ContextTag(2), ByteSpan(ipk)));
                                          ReturnErrorOnFailure(w.Put(TLV::ContextTag(3), static_cast<uint64_t>(0x112233)));
                                          return w.Put(TLV::ContextTag(4), static_cast<uint16_t>(0xFFF1));
                                        });
  uint8_t status = 0xFF;
  FabricIndex added = kUndefinedFabricIndex;
  // `status` starts at 0xFF, so a response without a status field is treated as a failure.
  ReturnErrorOnFailure(NocResponse(nocResult, &status, &added));
  VerifyOrReturnError(status == 0, CHIP_ERROR_INTERNAL);
  // The commissioning session now speaks for the new fabric.
  mFabricIndex = added;
  if (index != nullptr) *index = added;
  return CHIP_NO_ERROR;
}

CHIP_ERROR ScriptedCommissioner::NocResponse(const InvokeResult& result, uint8_t* status, FabricIndex* index) {
  ReturnErrorOnFailure(ExpectSuccess(result, OperationalCredentials::Commands::NOCResponse::Id));
  // Both outputs may be null; a null output skips its field. Tag 0 is the status and tag 1 the
  // fabric index.
  return ReadFields(result.response, [&](uint8_t tag, TLV::TLVReader& r) -> CHIP_ERROR {
    if (tag == 0 && status != nullptr) return r.Get(*status);
    if (tag == 1 && index != nullptr) return r.Get(*index);
    return CHIP_NO_ERROR;
  });
}

CHIP_ERROR ScriptedCommissioner::CommissioningComplete() {
  const InvokeResult result = Invoke(0, GeneralCommissioning::Id, GeneralCommissioning::Commands::CommissioningComplete::Id);
  return CommissioningErrorOf(result, GeneralCommissioning::Commands::CommissioningCompleteResponse::Id);
}

CHIP_ERROR ScriptedCommissioner::RemoveFabric(FabricIndex index, uint8_t* nocStatus) {
  const InvokeResult result = Invoke(0, OperationalCredentials::Id, OperationalCredentials::Commands::RemoveFabric::Id,
                                     [&](TLV::TLVWriter& w) { return w.Put(TLV::ContextTag(0), index); });
  uint8_t status = 0xFF;
  ReturnErrorOnFailure(NocResponse(result, &status, nullptr));
  // The raw status is reported even when it is nonzero, so tests can inspect the reason for a
  // refusal.
  if (nocStatus != nullptr) *nocStatus = status;
  return status == 0 ? CHIP_NO_ERROR : CHIP_ERROR_INTERNAL;
}

CHIP_ERROR ScriptedCommissioner::Commission(uint32_t passcode, const Bytes& paa) {
  // Each step depends on the ones before: PASE supplies the challenge, and attestation supplies
  // the DAC for the CSR check.
  ReturnErrorOnFailure(EstablishPASE(passcode));
  ReturnErrorOnFailure(ArmFailSafe(60));
  ReturnErrorOnFailure(SetRegulatoryConfig());
  ReturnErrorOnFailure(CheckAttestation(paa));
  ReturnErrorOnFailure(AddOperationalCredentials());
  return CommissioningComplete();
}

}  // namespace Testing
}  // namespace chip

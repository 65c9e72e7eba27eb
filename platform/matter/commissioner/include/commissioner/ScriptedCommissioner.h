#pragma once
// The whole commissioning as a controller runs it against the node, step by step: PASE from the
// passcode, ArmFailSafe, SetRegulatoryConfig, attestation (AttestationRequest and the DAC and
// PAI through CertificateChainRequest, checked against the PAA it is given: the chain, the
// nonce and the signature over the elements and the session's attestation challenge), CSRRequest
// (the NOCSR elements' signature by the DAC), AddTrustedRootCertificate and AddNOC with a NOC
// from a test root, then CommissioningComplete. Commands, attribute reads and writes go through
// the interaction model's in-process entry, over the PASE session (bound to the new fabric once
// AddNOC succeeded).
#include <app/ConcreteAttributePath.h>
#include <app/ConcreteCommandPath.h>
#include <lib/core/DataModelTypes.h>
#include <lib/core/TLVReader.h>
#include <lib/core/TLVWriter.h>
#include <protocols/interaction_model/StatusCode.h>

#include <functional>

#include "commissioner/Commissioner.h"
#include "commissioner/TestCertificates.h"

namespace chip {
namespace Testing {

using Protocols::InteractionModel::Status;

struct InvokeResult {
  Status status = Status::Failure;  // Success when a response came
  CommandId responseId = 0;
  Bytes response;  // the response's fields, one anonymous structure
};

class ScriptedCommissioner {
 public:
  using Fields = std::function<CHIP_ERROR(TLV::TLVWriter&)>;

  explicit ScriptedCommissioner(TestCA& root, uint64_t nodeId = 0x1122, uint64_t fabricId = 0xFAB1)
      : mRoot(root), mNodeId(nodeId), mFabricId(fabricId) {}

  CHIP_ERROR EstablishPASE(uint32_t passcode) { return mPase.Establish(passcode); }
  CHIP_ERROR ArmFailSafe(uint16_t seconds);
  CHIP_ERROR SetRegulatoryConfig();
  // The attestation checked against `paa` (DER).
  CHIP_ERROR CheckAttestation(const Bytes& paa);
  // CSRRequest, AddTrustedRootCertificate and AddNOC; the new fabric's index.
  CHIP_ERROR AddOperationalCredentials(FabricIndex* index = nullptr);
  CHIP_ERROR CommissioningComplete();
  // Every step above in order.
  CHIP_ERROR Commission(uint32_t passcode, const Bytes& paa);

  // A command with fields that `fields` writes (null: none).
  InvokeResult Invoke(EndpointId endpoint, ClusterId cluster, CommandId command, const Fields& fields = nullptr);
  // The attribute's value as one anonymous element in `value`.
  Status ReadAttribute(EndpointId endpoint, ClusterId cluster, AttributeId attribute, Bytes& value);
  Status WriteAttribute(EndpointId endpoint, ClusterId cluster, AttributeId attribute, const Fields& value);
  // NOCResponse's status (and fabric index) of RemoveFabric.
  CHIP_ERROR RemoveFabric(FabricIndex index, uint8_t* nocStatus = nullptr);

  FabricIndex GetFabricIndex() const { return mFabricIndex; }
  const Bytes& Noc() const { return mNoc; }
  // The DAC the node presented, once attestation passed.
  const Bytes& Dac() const { return mDac; }

 private:
  CHIP_ERROR NocResponse(const InvokeResult& result, uint8_t* status, FabricIndex* index);

  TestCA& mRoot;
  uint64_t mNodeId, mFabricId;
  PaseCommissioner mPase;
  FabricIndex mFabricIndex = kUndefinedFabricIndex;
  Bytes mDac, mNoc;
};

}  // namespace Testing
}  // namespace chip

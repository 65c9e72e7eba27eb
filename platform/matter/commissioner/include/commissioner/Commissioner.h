#pragma once
// A scripted commissioner for tests: the controller's side of the node's seams, in the same
// process. Each message it sends reaches the node as one would from the network: on the caller's
// thread with the Matter stack lock held, in the protocol's TLV form. The caller is a thread
// beside the Matter thread (never the Matter thread itself).
#include <crypto/CHIPCryptoPAL.h>
#include <lib/core/CHIPError.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "commissioner/TestCertificates.h"

namespace chip {
namespace Testing {

// Runs `step` under the Matter stack lock, as the node handles a received message.
void WithStackLock(const std::function<void()>& step);

class PaseCommissioner {
 public:
  // PBKDFParamRequest, Pake1, Pake3 against the open commissioning window, from the passcode;
  // CHIP_ERROR_INTEGRITY_CHECK_FAILED when the node's confirmation does not match (a wrong
  // passcode), in which case the node is not sent Pake3 unless `sendPake3Anyway`.
  CHIP_ERROR Establish(uint32_t passcode, bool sendPake3Anyway = false);
  // The node's answer to the last Pake3 sent.
  CHIP_ERROR LastPake3Result() const { return mPake3Result; }
  // The session's attestation challenge (16 bytes) once established.
  const Bytes& AttestationChallenge() const { return mAttestationChallenge; }

 private:
  CHIP_ERROR mPake3Result = CHIP_NO_ERROR;
  Bytes mAttestationChallenge;
};

}  // namespace Testing
}  // namespace chip

// The commissioner's side of PASE: SPAKE2+ prover from the passcode, with the iterations and
// salt the node announces.
#include <app/server/Server.h>
#include <lib/core/TLV.h>
#include <lib/support/CodeUtils.h>
#include <platform/PlatformManager.h>
#include <protocols/secure_channel/PASESession.h>

#include <cstring>

#include "commissioner/Commissioner.h"

namespace chip {
namespace Testing {

// Runs `step` while holding the Matter stack lock. The test body runs on its own thread beside the
// Matter thread, so server state is touched only under this lock. The lock is released only after
// `step` returns.
void WithStackLock(const std::function<void()>& step) {
  DeviceLayer::PlatformMgr().LockChipStack();
  step();
  DeviceLayer::PlatformMgr().UnlockChipStack();
}

namespace {

// Encodes an anonymous TLV structure whose members the callback writes. The buffer starts at
// kMaxPASEMessageSize and is cut to the bytes actually written. A message that does not fit makes
// the writer fail, and that error is returned unchanged.
CHIP_ERROR WriteStructure(Bytes& out, const std::function<CHIP_ERROR(TLV::TLVWriter&)>& fields) {
  out.assign(kMaxPASEMessageSize, 0);
  TLV::TLVWriter writer;
  writer.Init(out.data(), out.size());
  TLV::TLVType outer;
  ReturnErrorOnFailure(writer.StartContainer(TLV::AnonymousTag(), TLV::kTLVType_Structure, outer));
  ReturnErrorOnFailure(fields(writer));
  ReturnErrorOnFailure(writer.EndContainer(outer));
  ReturnErrorOnFailure(writer.Finalize());
  out.resize(writer.GetLengthWritten());
  return CHIP_NO_ERROR;
}

// Sends `message` to one of the window's handlers; the answer into `answer`.
CHIP_ERROR Exchange(CHIP_ERROR (CommissioningWindowManager::*handler)(const ByteSpan&, MutableByteSpan&),
                    const Bytes& message, Bytes& answer) {
  // The handler gets the full-size buffer and leaves in `span` the length it wrote, which becomes
  // the answer's size. On error the answer is emptied, so callers never parse stale zeros.
  answer.assign(kMaxPASEMessageSize, 0);
  MutableByteSpan span(answer.data(), answer.size());
  CHIP_ERROR error = CHIP_NO_ERROR;
  WithStackLock([&] {
    error = (Server::GetInstance().GetCommissioningWindowManager().*handler)(ByteSpan(message.data(), message.size()), span);
  });
  answer.resize(error == CHIP_NO_ERROR ? span.size() : 0);
  return error;
}

}  // namespace

CHIP_ERROR PaseCommissioner::Establish(uint32_t passcode, bool sendPake3Anyway) {
  // Clearing the challenge and setting the Pake3 result to an error first means any early return
  // leaves both showing that no session was established. CheckAttestation refuses to run while the
  // challenge is empty.
  mAttestationChallenge.clear();
  mPake3Result = CHIP_ERROR_INCORRECT_STATE;
  uint8_t random[kPBKDFParamRandomNumberSize];
  // A fresh random value for each attempt; the node must echo it in its response, which is checked
  // below.
  ReturnErrorOnFailure(Crypto::DRBG_get_bytes(random, sizeof random));
  Bytes request, response;
  ReturnErrorOnFailure(WriteStructure(request, [&](TLV::TLVWriter& w) {
    ReturnErrorOnFailure(w.Put(TLV::ContextTag(1), ByteSpan(random)));
    ReturnErrorOnFailure(w.Put(TLV::ContextTag(2), static_cast<uint16_t>(0x1234)));
    ReturnErrorOnFailure(w.Put(TLV::ContextTag(3), static_cast<uint16_t>(0)));
    // Tag 4 false says the commissioner lacks the PBKDF parameters, so the node's response carries
    // the iterations and salt that the parsing below requires.
    return w.PutBoolean(TLV::ContextTag(4), false);
  }));
  ReturnErrorOnFailure(Exchange(&CommissioningWindowManager::HandlePBKDFParamRequest, request, response));

  // PBKDFParamResponse: our random back, the node's, its session id, iterations and salt.
  TLV::TLVReader reader;
  reader.Init(response.data(), response.size());
  TLV::TLVType outer, parameters;
  ByteSpan echoed, salt;
  uint32_t iterations = 0;
  ReturnErrorOnFailure(reader.Next(TLV::kTLVType_Structure, TLV::AnonymousTag()));
  ReturnErrorOnFailure(reader.EnterContainer(outer));
  ReturnErrorOnFailure(reader.Next(TLV::ContextTag(1)));
  ReturnErrorOnFailure(reader.Get(echoed));
  // A response that does not echo this attempt's random value is rejected as belonging to another
  // request.
  VerifyOrReturnError(echoed.data_equal(ByteSpan(random)), CHIP_ERROR_INVALID_PASE_PARAMETER);
  // Tags 2 and 3 are stepped over without being read; only their presence and order are enforced.
  ReturnErrorOnFailure(reader.Next(TLV::ContextTag(2)));
  ReturnErrorOnFailure(reader.Next(TLV::ContextTag(3)));
  ReturnErrorOnFailure(reader.Next(TLV::kTLVType_Structure, TLV::ContextTag(4)));
  ReturnErrorOnFailure(reader.EnterContainer(parameters));
  ReturnErrorOnFailure(reader.Next(TLV::ContextTag(1)));
  ReturnErrorOnFailure(reader.Get(iterations));
  ReturnErrorOnFailure(reader.Next(TLV::ContextTag(2)));
  ReturnErrorOnFailure(reader.Get(salt));

  // The SPAKE2+ context is SHA-256 over the prefix (without its terminating NUL), then the exact
  // request and response bytes. The node hashes the same transcript, so any difference in these
  // bytes shows up only as a failed key confirmation.
  uint8_t context[Crypto::kSHA256_Hash_Length];
  {
    Crypto::Hash_SHA256_stream transcript;
    MutableByteSpan digest(context);
    ReturnErrorOnFailure(transcript.Begin());
    ReturnErrorOnFailure(transcript.AddData(
        ByteSpan(reinterpret_cast<const uint8_t*>(kSpake2pContextPrefix), sizeof kSpake2pContextPrefix - 1)));
    ReturnErrorOnFailure(transcript.AddData(ByteSpan(request.data(), request.size())));
    ReturnErrorOnFailure(transcript.AddData(ByteSpan(response.data(), response.size())));
    ReturnErrorOnFailure(transcript.Finish(digest));
  }
  uint8_t w0[Crypto::kP256_FE_Length], w1[Crypto::kP256_FE_Length];
  // w0 and w1 come from the passcode stretched with the node's iterations and salt. A wrong
  // passcode still yields values; the mismatch surfaces only at KeyConfirm.
  ReturnErrorOnFailure(Crypto::Spake2p_P256_SHA256_HKDF_HMAC::ComputeW0W1(iterations, salt, passcode, w0, w1));
  Crypto::Spake2p_P256_SHA256_HKDF_HMAC spake2p;
  ReturnErrorOnFailure(spake2p.Init(context, sizeof context));
  ReturnErrorOnFailure(spake2p.BeginProver(w0, sizeof w0, w1, sizeof w1));
  uint8_t X[Crypto::kP256_Point_Length];
  size_t xLength = sizeof X;
  // The prover's first round takes no peer input, hence null and 0, and yields X, the share sent
  // in Pake1.
  ReturnErrorOnFailure(spake2p.ComputeRoundOne(nullptr, 0, X, &xLength));

  Bytes pake1, pake2;
  ReturnErrorOnFailure(WriteStructure(pake1, [&](TLV::TLVWriter& w) { return w.Put(TLV::ContextTag(1), ByteSpan(X, xLength)); }));
  ReturnErrorOnFailure(Exchange(&CommissioningWindowManager::HandlePake1, pake1, pake2));
  ByteSpan Y, cB;
  reader.Init(pake2.data(), pake2.size());
  ReturnErrorOnFailure(reader.Next(TLV::kTLVType_Structure, TLV::AnonymousTag()));
  ReturnErrorOnFailure(reader.EnterContainer(outer));
  ReturnErrorOnFailure(reader.Next(TLV::ContextTag(1)));
  ReturnErrorOnFailure(reader.Get(Y));
  ReturnErrorOnFailure(reader.Next(TLV::ContextTag(2)));
  ReturnErrorOnFailure(reader.Get(cB));

  uint8_t cA[Crypto::Spake2p_P256_SHA256_HKDF_HMAC::kConfirmLength];
  size_t cALength = sizeof cA;
  // Round two uses the node's Y to produce our confirmation cA. KeyConfirm then checks the node's
  // cB against the shared secret.
  ReturnErrorOnFailure(spake2p.ComputeRoundTwo(Y.data(), Y.size(), cA, &cALength));
  const CHIP_ERROR confirmed = spake2p.KeyConfirm(cB.data(), cB.size());
  // With sendPake3Anyway, a failed confirmation still sends Pake3, so a test can watch the node
  // reject a bad cA. The confirmation error is still returned afterwards.
  if (confirmed != CHIP_NO_ERROR && !sendPake3Anyway) return confirmed;

  Bytes pake3;
  ReturnErrorOnFailure(WriteStructure(pake3, [&](TLV::TLVWriter& w) { return w.Put(TLV::ContextTag(1), ByteSpan(cA, cALength)); }));
  // mPake3Result keeps the node's verdict on Pake3, even when this method then returns the earlier
  // confirmation error.
  WithStackLock([&] {
    mPake3Result = Server::GetInstance().GetCommissioningWindowManager().HandlePake3(ByteSpan(pake3.data(), pake3.size()));
  });
  ReturnErrorOnFailure(confirmed);
  ReturnErrorOnFailure(mPake3Result);

  uint8_t ke[Crypto::Spake2p_P256_SHA256_HKDF_HMAC::kKeyLength];
  MutableByteSpan keSpan(ke);
  ReturnErrorOnFailure(spake2p.GetKeys(keSpan));
  uint8_t keys[3 * kAttestationChallengeSize];
  // DeriveSessionKeys fills three equal parts, and only the third, the attestation challenge, is
  // kept. For a part size n it is bytes 2n to 3n-1; with n = 16 that is bytes 32 to 47.
  ReturnErrorOnFailure(DeriveSessionKeys(keSpan, keys));
  mAttestationChallenge.assign(keys + 2 * kAttestationChallengeSize, keys + sizeof keys);
  return CHIP_NO_ERROR;
}

}  // namespace Testing
}  // namespace chip

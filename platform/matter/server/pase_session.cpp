/*
 * Runs the device's half of PASE as a state machine. WaitForPairing stores the verifier and PBKDF
 * parameters. HandlePBKDFParamRequest answers and starts a SHA-256 transcript, HandlePake1 turns
 * that transcript into the SPAKE2+ context and answers with Y and cB, and HandlePake3 checks cA
 * and derives the session keys. Each handler refuses to run outside its state, so messages must
 * arrive in that order. A failure in Pake1 or Pake3 calls Restart, which keeps the stored verifier
 * but drops the transcript, the SPAKE2+ state and the keys.
 */
#include <protocols/secure_channel/PASESession.h>

#include <lib/core/TLV.h>
#include <lib/support/CodeUtils.h>
#include <lib/support/logging/CHIPLogging.h>

#include <cstring>

namespace chip {

namespace {

// Reads `span` as one anonymous structure and enters it.
CHIP_ERROR EnterStructure(TLV::TLVReader& reader, const ByteSpan& span, TLV::TLVType& outer) {
  reader.Init(span);
  ReturnErrorOnFailure(reader.Next(TLV::kTLVType_Structure, TLV::AnonymousTag()));
  return reader.EnterContainer(outer);
}

// Reads the next element, which must carry context tag `tag` and be a byte string of exactly
// `length` bytes. `out` points into the reader's buffer, so it is valid only as long as the
// message is.
CHIP_ERROR GetFixedBytes(TLV::TLVReader& reader, uint8_t tag, size_t length, ByteSpan& out) {
  ReturnErrorOnFailure(reader.Next(TLV::ContextTag(tag)));
  ReturnErrorOnFailure(reader.Get(out));
  VerifyOrReturnError(out.size() == length, CHIP_ERROR_INVALID_TLV_ELEMENT);
  return CHIP_NO_ERROR;
}

}  // namespace

CHIP_ERROR DeriveSessionKeys(const ByteSpan& ke, uint8_t (&keys)[3 * kAttestationChallengeSize]) {
  Crypto::HKDF_sha hkdf;
  // HKDF-SHA256 with no salt and the info string without its terminating NUL. It fills all 48
  // bytes of `keys` (sizeof on the array reference), which the header splits into I2R key, R2I key
  // and attestation challenge, in that order.
  return hkdf.HKDF_SHA256(ke.data(), ke.size(), nullptr, 0, reinterpret_cast<const uint8_t*>(kSessionKeysInfo),
                          sizeof kSessionKeysInfo - 1, keys, sizeof keys);
}

CHIP_ERROR PASESession::WaitForPairing(const Crypto::Spake2pVerifier& verifier, uint32_t pbkdf2IterCount,
                                       const ByteSpan& salt, uint16_t mySessionId) {
  // Validated before Clear, so a rejected call leaves any session in progress untouched; the salt
  // bound also keeps the copy below within mSalt.
  VerifyOrReturnError(pbkdf2IterCount >= Crypto::kSpake2p_Min_PBKDF_Iterations &&
                          pbkdf2IterCount <= Crypto::kSpake2p_Max_PBKDF_Iterations &&
                          salt.size() >= Crypto::kSpake2p_Min_PBKDF_Salt_Length &&
                          salt.size() <= Crypto::kSpake2p_Max_PBKDF_Salt_Length,
                      CHIP_ERROR_INVALID_ARGUMENT);
  Clear();
  memcpy(mW0, verifier.mW0, sizeof mW0);
  memcpy(mL, verifier.mL, sizeof mL);
  mIterations = pbkdf2IterCount;
  memcpy(mSalt, salt.data(), salt.size());
  mSaltLength = static_cast<uint8_t>(salt.size());
  mLocalSessionId = mySessionId;
  mState = State::kWaitParamRequest;
  return CHIP_NO_ERROR;
}

void PASESession::Restart() {
  if (mState == State::kIdle) return;
  memset(mSessionKeys, 0, sizeof mSessionKeys);
  mSpake2p.Clear();
  mTranscript.Clear();
  mPeerSessionId = 0;
  mState = State::kWaitParamRequest;
}

void PASESession::Clear() {
  mSpake2p.Clear();
  mTranscript.Clear();
  memset(mW0, 0, sizeof mW0);
  memset(mL, 0, sizeof mL);
  memset(mSessionKeys, 0, sizeof mSessionKeys);
  mPeerSessionId = 0;
  mState = State::kIdle;
}

CHIP_ERROR PASESession::HandlePBKDFParamRequest(const ByteSpan& request, MutableByteSpan& response) {
  VerifyOrReturnError(mState == State::kWaitParamRequest, CHIP_ERROR_INCORRECT_STATE);
  TLV::TLVReader reader;
  TLV::TLVType outer;
  ByteSpan initiatorRandom;
  uint16_t initiatorSessionId = 0, passcodeId = 0;
  bool hasPBKDFParameters = false;
  ReturnErrorOnFailure(EnterStructure(reader, request, outer));
  ReturnErrorOnFailure(GetFixedBytes(reader, 1, kPBKDFParamRandomNumberSize, initiatorRandom));
  // Tags 1 to 4 are read with Next(tag) one after another, so the fields must come in exactly that
  // order.
  ReturnErrorOnFailure(reader.Next(TLV::ContextTag(2)));
  ReturnErrorOnFailure(reader.Get(initiatorSessionId));
  ReturnErrorOnFailure(reader.Next(TLV::ContextTag(3)));
  ReturnErrorOnFailure(reader.Get(passcodeId));
  ReturnErrorOnFailure(reader.Next(TLV::ContextTag(4)));
  ReturnErrorOnFailure(reader.Get(hasPBKDFParameters));
  // Only the default passcode (0) exists on this node.
  VerifyOrReturnError(passcodeId == 0, CHIP_ERROR_INVALID_PASE_PARAMETER);

  uint8_t responderRandom[kPBKDFParamRandomNumberSize];
  ReturnErrorOnFailure(Crypto::DRBG_get_bytes(responderRandom, sizeof responderRandom));
  TLV::TLVWriter writer;
  writer.Init(response);
  TLV::TLVType structure, parameters;
  ReturnErrorOnFailure(writer.StartContainer(TLV::AnonymousTag(), TLV::kTLVType_Structure, structure));
  ReturnErrorOnFailure(writer.Put(TLV::ContextTag(1), initiatorRandom));
  ReturnErrorOnFailure(writer.Put(TLV::ContextTag(2), ByteSpan(responderRandom)));
  ReturnErrorOnFailure(writer.Put(TLV::ContextTag(3), mLocalSessionId));
  // The iterations and salt are sent only when the commissioner says it does not already have
  // them.
  if (!hasPBKDFParameters) {
    ReturnErrorOnFailure(writer.StartContainer(TLV::ContextTag(4), TLV::kTLVType_Structure, parameters));
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(1), mIterations));
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(2), ByteSpan(mSalt, mSaltLength)));
    ReturnErrorOnFailure(writer.EndContainer(parameters));
  }
  ReturnErrorOnFailure(writer.EndContainer(structure));
  ReturnErrorOnFailure(writer.Finalize());
  // Shrinks `response` to the bytes written, so the caller sends, and the transcript hashes, only
  // the message itself.
  response.reduce_size(writer.GetLengthWritten());

  // The transcript starts only after the response is complete, so any earlier failure leaves the
  // state at kWaitParamRequest with nothing hashed. The hashed order is context prefix, request,
  // response.
  ReturnErrorOnFailure(mTranscript.Begin());
  ReturnErrorOnFailure(
      mTranscript.AddData(ByteSpan(reinterpret_cast<const uint8_t*>(kSpake2pContextPrefix), sizeof kSpake2pContextPrefix - 1)));
  ReturnErrorOnFailure(mTranscript.AddData(request));
  ReturnErrorOnFailure(mTranscript.AddData(response));
  mPeerSessionId = initiatorSessionId;
  mState = State::kWaitPake1;
  return CHIP_NO_ERROR;
}

CHIP_ERROR PASESession::HandlePake1(const ByteSpan& pake1, MutableByteSpan& pake2) {
  VerifyOrReturnError(mState == State::kWaitPake1, CHIP_ERROR_INCORRECT_STATE);
  TLV::TLVReader reader;
  TLV::TLVType outer;
  ByteSpan X;
  // Errors are chained instead of returned so that every failure after the state check reaches the
  // Restart below.
  CHIP_ERROR error = EnterStructure(reader, pake1, outer);
  if (error == CHIP_NO_ERROR) error = GetFixedBytes(reader, 1, Crypto::kP256_Point_Length, X);

  uint8_t context[Crypto::kSHA256_Hash_Length];
  MutableByteSpan contextSpan(context);
  // The hash of prefix, request and response becomes the SPAKE2+ context, binding Pake2 to the
  // parameters already exchanged.
  if (error == CHIP_NO_ERROR) error = mTranscript.Finish(contextSpan);
  if (error == CHIP_NO_ERROR) error = mSpake2p.Init(context, sizeof context);
  if (error == CHIP_NO_ERROR) error = mSpake2p.BeginVerifier(mW0, sizeof mW0, mL, sizeof mL);
  uint8_t Y[Crypto::kP256_Point_Length];
  size_t yLength = sizeof Y;
  uint8_t cB[Crypto::Spake2p_P256_SHA256_HKDF_HMAC::kConfirmLength];
  size_t cBLength = sizeof cB;
  // From the commissioner's X, round one yields the device's share Y and round two yields the
  // device's confirmation cB.
  if (error == CHIP_NO_ERROR) error = mSpake2p.ComputeRoundOne(X.data(), X.size(), Y, &yLength);
  if (error == CHIP_NO_ERROR) error = mSpake2p.ComputeRoundTwo(X.data(), X.size(), cB, &cBLength);
  if (error == CHIP_NO_ERROR) {
    TLV::TLVWriter writer;
    writer.Init(pake2);
    TLV::TLVType structure;
    error = writer.StartContainer(TLV::AnonymousTag(), TLV::kTLVType_Structure, structure);
    if (error == CHIP_NO_ERROR) error = writer.Put(TLV::ContextTag(1), ByteSpan(Y, yLength));
    if (error == CHIP_NO_ERROR) error = writer.Put(TLV::ContextTag(2), ByteSpan(cB, cBLength));
    if (error == CHIP_NO_ERROR) error = writer.EndContainer(structure);
    if (error == CHIP_NO_ERROR) error = writer.Finalize();
    if (error == CHIP_NO_ERROR) pake2.reduce_size(writer.GetLengthWritten());
  }
  if (error != CHIP_NO_ERROR) {
    Restart();
    return error;
  }
  mState = State::kWaitPake3;
  return CHIP_NO_ERROR;
}

CHIP_ERROR PASESession::HandlePake3(const ByteSpan& pake3) {
  VerifyOrReturnError(mState == State::kWaitPake3, CHIP_ERROR_INCORRECT_STATE);
  TLV::TLVReader reader;
  TLV::TLVType outer;
  ByteSpan cA;
  CHIP_ERROR error = EnterStructure(reader, pake3, outer);
  if (error == CHIP_NO_ERROR) error = GetFixedBytes(reader, 1, Crypto::Spake2p_P256_SHA256_HKDF_HMAC::kConfirmLength, cA);
  if (error == CHIP_NO_ERROR) error = mSpake2p.KeyConfirm(cA.data(), cA.size());
  uint8_t ke[Crypto::Spake2p_P256_SHA256_HKDF_HMAC::kKeyLength];
  MutableByteSpan keSpan(ke);
  if (error == CHIP_NO_ERROR) error = mSpake2p.GetKeys(keSpan);
  if (error == CHIP_NO_ERROR) error = DeriveSessionKeys(keSpan, mSessionKeys);
  // The shared secret is wiped on every path, success or not, once the session keys have been
  // derived from it.
  memset(ke, 0, sizeof ke);
  // A failed confirmation returns the session to waiting for a new PBKDFParamRequest rather than
  // ending it, so the commissioner may try again.
  if (error != CHIP_NO_ERROR) {
    Restart();
    return error;
  }
  mState = State::kEstablished;
  return CHIP_NO_ERROR;
}

}  // namespace chip

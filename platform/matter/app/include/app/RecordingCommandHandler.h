#pragma once
// A command handler that keeps the answer: the in-process side of an invoke, for the scripted
// commissioner and for tests. It records one status, or one response command with its fields as
// TLV (an anonymous structure), and says whether more than one answer was given (a server
// fault).
#include <app/CommandHandler.h>
#include <lib/support/Span.h>

#include <cstddef>
#include <cstdint>

namespace chip {
namespace app {

class RecordingCommandHandler final : public CommandHandler {
 public:
  // Room for the largest response of this node (attestation and CSR elements with their
  // signature).
  static constexpr size_t kMaxResponseLength = 1280;

  explicit RecordingCommandHandler(const Access::SubjectDescriptor& subject = {}) : mSubject(subject) {}

  void AddStatus(const ConcreteCommandPath& path, Protocols::InteractionModel::Status status,
                 const char* context = nullptr) override;
  CHIP_ERROR AddResponseData(const ConcreteCommandPath& path, CommandId responseCommandId,
                             const EncodableToTLV& fields) override;
  Access::SubjectDescriptor GetSubjectDescriptor() const override { return mSubject; }

  void SetSubjectDescriptor(const Access::SubjectDescriptor& subject) { mSubject = subject; }
  // Forgets the answer, for the next command.
  void Reset();

  size_t AnswerCount() const { return mAnswers; }
  bool HasStatus() const { return mHasStatus; }
  bool HasResponse() const { return mHasResponse; }
  // Success when a response was given.
  Protocols::InteractionModel::Status GetStatus() const { return mStatus; }
  CommandId GetResponseCommandId() const { return mResponseCommandId; }
  // The response's fields: one anonymous TLV structure.
  ByteSpan GetResponseData() const { return ByteSpan(mResponse, mResponseLength); }

 private:
  Access::SubjectDescriptor mSubject;
  size_t mAnswers = 0;
  bool mHasStatus = false;
  bool mHasResponse = false;
  Protocols::InteractionModel::Status mStatus = Protocols::InteractionModel::Status::Success;
  CommandId mResponseCommandId = 0;
  uint8_t mResponse[kMaxResponseLength] = {};
  size_t mResponseLength = 0;
};

}  // namespace app
}  // namespace chip

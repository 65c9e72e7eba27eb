#pragma once
// What a cluster server answers a command through. A command gets exactly one answer: a status
// (AddStatus) or a response command with its fields (AddResponse / AddResponseData). The
// handler also tells the server who asked (GetSubjectDescriptor): the session's kind (PASE or
// CASE) and, for CASE, its fabric, so servers can require the commissioning session, a fabric or
// the fail-safe.
//
// Servers run on the Matter thread with the stack lock held; a handler is only valid during the
// command's dispatch.
#include <access/SubjectDescriptor.h>
#include <app/ConcreteCommandPath.h>
#include <app/data-model/Encode.h>
#include <lib/core/CHIPError.h>
#include <lib/core/TLVWriter.h>
#include <protocols/interaction_model/StatusCode.h>

#include <utility>

namespace chip {
namespace app {

// Something that writes itself as one TLV element under a tag: a response's fields as a
// structure.
class EncodableToTLV {
 public:
  virtual CHIP_ERROR EncodeTo(TLV::TLVWriter& writer, TLV::Tag tag) const = 0;

 protected:
  ~EncodableToTLV() = default;
};

class CommandHandler {
 public:
  virtual ~CommandHandler() = default;

  // Answers with a status; `context` only reaches the log.
  virtual void AddStatus(const ConcreteCommandPath& path, Protocols::InteractionModel::Status status,
                         const char* context = nullptr) = 0;

  // Answers with response command `responseCommandId` whose fields `fields` writes. An error
  // leaves no answer behind (the caller may still AddStatus).
  virtual CHIP_ERROR AddResponseData(const ConcreteCommandPath& path, CommandId responseCommandId,
                                     const EncodableToTLV& fields) = 0;

  virtual Access::SubjectDescriptor GetSubjectDescriptor() const = 0;

  FabricIndex GetAccessingFabricIndex() const { return GetSubjectDescriptor().fabricIndex; }

  // A response type: `static constexpr CommandId GetCommandId()` and
  // `CHIP_ERROR Encode(TLV::TLVWriter&, TLV::Tag) const`.
  template <typename Response>
  CHIP_ERROR AddResponseData(const ConcreteCommandPath& path, const Response& response) {
    return AddResponseData(path, Response::GetCommandId(), EncodableAdapter<Response>(response));
  }

  // AddResponseData, and a Failure status when the response cannot be written.
  template <typename Response>
  void AddResponse(const ConcreteCommandPath& path, const Response& response) {
    if (AddResponseData(path, response) != CHIP_NO_ERROR) {
      AddStatus(path, Protocols::InteractionModel::Status::Failure, "response does not fit");
    }
  }

  // A response whose fields `writeFields(TLV::TLVWriter&)` writes with context tags; the
  // handler opens and closes the structure around them.
  template <typename WriteFields>
  CHIP_ERROR AddResponseFields(const ConcreteCommandPath& path, CommandId responseCommandId, WriteFields&& writeFields) {
    return AddResponseData(path, responseCommandId, FieldsAdapter<WriteFields>(writeFields));
  }

 private:
  template <typename Response>
  class EncodableAdapter final : public EncodableToTLV {
   public:
    explicit EncodableAdapter(const Response& response) : mResponse(response) {}
    CHIP_ERROR EncodeTo(TLV::TLVWriter& writer, TLV::Tag tag) const override {
      return DataModel::Encode(writer, tag, mResponse);
    }

   private:
    const Response& mResponse;
  };

  template <typename WriteFields>
  class FieldsAdapter final : public EncodableToTLV {
   public:
    explicit FieldsAdapter(WriteFields& writeFields) : mWriteFields(writeFields) {}
    CHIP_ERROR EncodeTo(TLV::TLVWriter& writer, TLV::Tag tag) const override {
      TLV::TLVType outer;
      ReturnErrorOnFailure(writer.StartContainer(tag, TLV::kTLVType_Structure, outer));
      ReturnErrorOnFailure(mWriteFields(writer));
      return writer.EndContainer(outer);
    }

   private:
    WriteFields& mWriteFields;
  };
};

}  // namespace app
}  // namespace chip

#pragma once
// The data model's entry for a controller in the same process (the scripted commissioner, the
// tests): invoke a command, read an attribute into TLV, write one from TLV. Each gives the
// interaction model's status a remote peer would get. Matter thread with the stack lock held.
//
// The path is checked against the endpoint tables first: an endpoint that does not exist is
// UnsupportedEndpoint, a cluster it does not have UnsupportedCluster, an attribute or command the
// cluster does not have UnsupportedAttribute / UnsupportedCommand.
#include <access/SubjectDescriptor.h>
#include <app/CommandHandler.h>
#include <app/ConcreteAttributePath.h>
#include <app/ConcreteCommandPath.h>
#include <lib/core/TLVReader.h>
#include <lib/core/TLVWriter.h>
#include <lib/support/Span.h>
#include <protocols/interaction_model/StatusCode.h>

namespace chip {
namespace app {

// `fields` is on the command's fields, a structure. The answer goes to `handler`.
void InvokeCommand(const ConcreteCommandPath& path, TLV::TLVReader& fields, CommandHandler& handler);
// The same with the fields as one anonymous TLV structure; an empty span is a command without
// fields. Malformed TLV is answered with InvalidCommand.
void InvokeCommand(const ConcreteCommandPath& path, ByteSpan fields, CommandHandler& handler);

// Writes the attribute's value as one element under `tag`. On an error status nothing usable is
// in the writer.
Protocols::InteractionModel::Status ReadAttribute(const Access::SubjectDescriptor& subject,
                                                  const ConcreteReadAttributePath& path, TLV::TLVWriter& writer,
                                                  TLV::Tag tag = TLV::AnonymousTag());

// `value` is on the new value's element. An attribute without the writable flag is
// UnsupportedWrite; a value of the wrong type InvalidDataType; one outside the attribute's
// bounds ConstraintError.
Protocols::InteractionModel::Status WriteAttribute(const Access::SubjectDescriptor& subject,
                                                   const ConcreteDataAttributePath& path, TLV::TLVReader& value);
// The same with the value as one anonymous TLV element.
Protocols::InteractionModel::Status WriteAttribute(const Access::SubjectDescriptor& subject,
                                                   const ConcreteDataAttributePath& path, ByteSpan value);

// Routes a command to its cluster's dispatcher (the generated command handler). The path has
// been checked; `fields` is on the fields' structure.
void DispatchSingleClusterCommand(const ConcreteCommandPath& path, TLV::TLVReader& fields, CommandHandler* handler);

}  // namespace app
}  // namespace chip

// What the root node's cluster servers share: decoding a command's fields and answering with a
// response whose fields a lambda writes.
#pragma once

#include <app/CommandHandler.h>
#include <app/ConcreteCommandPath.h>
#include <app/data-model/Decode.h>
#include <lib/core/TLV.h>
#include <protocols/interaction_model/StatusCode.h>
#include <zap-generated/ClusterDispatch.h>

namespace chip {
namespace app {
namespace Clusters {

using Protocols::InteractionModel::Status;

// Reads the command's fields with field(tag, reader); a decoding error is answered (InvalidCommand)
// and gives false.
template <typename F>
bool DecodeCommandFields(CommandHandler* handler, const ConcreteCommandPath& path, TLV::TLVReader& reader, F&& field) {
  const CHIP_ERROR error = DataModel::DecodeStructFields(reader, field);
  if (error != CHIP_NO_ERROR) {
    DispatchFailed(handler, path, error);
    return false;
  }
  return true;
}

// Whether the fields named by `seen` bits all arrived.
inline bool HasFields(uint32_t seen, uint32_t required) { return (seen & required) == required; }

}  // namespace Clusters
}  // namespace app
}  // namespace chip

#pragma once
// The per-cluster command dispatchers the generated DispatchSingleClusterCommand calls. Each
// decodes the command's fields into its decodable type and calls the cluster server's callback;
// an unknown command id is answered with UnsupportedCommand and logged "Unknown command
// 0x%04X_%04X for cluster 0x%04X_%04X"; a decoding error, or a callback that reports the command
// as not handled, is answered with InvalidCommand and logged "Failed to dispatch command,
// TLVError=%lx" (DispatchFailed below does both).
//
// Adding a cluster: declare its DispatchServerCommand here, write it in
// zap-generated/<Cluster>Dispatch.cpp (see IdentifyDispatch.cpp), and add its one case line to
// DispatchSingleClusterCommand in zap-generated/IMClusterCommandHandler.cpp.
#include <app/CommandHandler.h>
#include <app/ConcreteCommandPath.h>
#include <app/data-model/Decode.h>
#include <lib/core/TLVReader.h>

namespace chip {
namespace app {
namespace Clusters {

// The answers every dispatcher gives for an unknown command, and for a decoding error or an
// unhandled command.
void DispatchUnknownCommand(CommandHandler* handler, const ConcreteCommandPath& path);
void DispatchFailed(CommandHandler* handler, const ConcreteCommandPath& path, CHIP_ERROR tlvError);

// Decodes the fields into `Decodable` and calls `callback(handler, path, data)`; a decoding error
// or a callback that returns false ends in DispatchFailed.
template <typename Decodable, typename Callback>
void DispatchDecoded(CommandHandler* handler, const ConcreteCommandPath& path, TLV::TLVReader& fields,
                     Callback callback) {
  Decodable data;
  const CHIP_ERROR error = DataModel::Decode(fields, data);
  if (error != CHIP_NO_ERROR || !callback(handler, path, data)) DispatchFailed(handler, path, error);
}

namespace Identify {
void DispatchServerCommand(CommandHandler* handler, const ConcreteCommandPath& path, TLV::TLVReader& fields);
}  // namespace Identify
namespace Groups {
void DispatchServerCommand(CommandHandler* handler, const ConcreteCommandPath& path, TLV::TLVReader& fields);
}  // namespace Groups
namespace OnOff {
void DispatchServerCommand(CommandHandler* handler, const ConcreteCommandPath& path, TLV::TLVReader& fields);
}  // namespace OnOff

// The root node's commissioning clusters are served by the Matter server, which registers its
// handlers when it starts (Server::Init); their dispatchers forward to them. A command before
// that, or without a server, is answered with Failure.
using ServerCommandHandler = void (*)(CommandHandler* handler, const ConcreteCommandPath& path, TLV::TLVReader& fields);
// False for a cluster that is not one of the five below.
bool SetRootNodeCommandHandler(ClusterId cluster, ServerCommandHandler commandHandler);
namespace GeneralCommissioning {
void DispatchServerCommand(CommandHandler* handler, const ConcreteCommandPath& path, TLV::TLVReader& fields);
}  // namespace GeneralCommissioning
namespace GeneralDiagnostics {
void DispatchServerCommand(CommandHandler* handler, const ConcreteCommandPath& path, TLV::TLVReader& fields);
}  // namespace GeneralDiagnostics
namespace AdministratorCommissioning {
void DispatchServerCommand(CommandHandler* handler, const ConcreteCommandPath& path, TLV::TLVReader& fields);
}  // namespace AdministratorCommissioning
namespace OperationalCredentials {
void DispatchServerCommand(CommandHandler* handler, const ConcreteCommandPath& path, TLV::TLVReader& fields);
}  // namespace OperationalCredentials
namespace GroupKeyManagement {
void DispatchServerCommand(CommandHandler* handler, const ConcreteCommandPath& path, TLV::TLVReader& fields);
}  // namespace GroupKeyManagement

}  // namespace Clusters
}  // namespace app
}  // namespace chip

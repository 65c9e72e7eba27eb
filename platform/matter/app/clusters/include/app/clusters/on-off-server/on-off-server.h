#pragma once
// The On/Off cluster's server (with the Lighting feature): the commands, StartUpOnOff applied at
// start, and the timed on / delayed off of OnTime and OffWaitTime counted in tenths of a second
// on the system layer. Every change goes through the attribute table, so the change callbacks
// run. Matter thread with the stack lock held.
#include <app/CommandHandler.h>
#include <app/ConcreteCommandPath.h>
#include <app-common/zap-generated/cluster-objects.h>
#include <protocols/interaction_model/StatusCode.h>

namespace chip {
namespace app {
namespace Clusters {
namespace OnOff {

class OnOffServer {
 public:
  static OnOffServer& Instance();

  // Sets OnOff by `command` (Off, On or Toggle; another id is InvalidCommand), with the
  // Lighting feature's side effects: on with OnTime 0 clears OffWaitTime and sets
  // GlobalSceneControl, off clears OnTime. Setting the value it has already is Success and
  // changes nothing. `initiatedByLevelChange` is for a Level Control cluster, which this node
  // does not have.
  Protocols::InteractionModel::Status setOnOffValue(EndpointId endpoint, CommandId command, bool initiatedByLevelChange);
  Protocols::InteractionModel::Status getOnOffValue(EndpointId endpoint, bool* currentOnOffValue);

  void initOnOffServer(EndpointId endpoint);
  void shutdownOnOffServer(EndpointId endpoint);

  bool offCommand(CommandHandler* handler, const ConcreteCommandPath& path);
  bool onCommand(CommandHandler* handler, const ConcreteCommandPath& path);
  bool toggleCommand(CommandHandler* handler, const ConcreteCommandPath& path);
  bool offWithEffectCommand(CommandHandler* handler, const ConcreteCommandPath& path,
                            const Commands::OffWithEffect::DecodableType& data);
  bool OnWithRecallGlobalSceneCommand(CommandHandler* handler, const ConcreteCommandPath& path);
  bool OnWithTimedOffCommand(CommandHandler* handler, const ConcreteCommandPath& path,
                             const Commands::OnWithTimedOff::DecodableType& data);

  // One tenth of a second of the timed on / delayed off; the system layer calls it.
  void updateOnOffTimeCommand(EndpointId endpoint);

 private:
  // Runs the 100 ms tick while OnTime (on) or OffWaitTime (off) counts down; stops it otherwise.
  void scheduleTimer(EndpointId endpoint);
};

}  // namespace OnOff
}  // namespace Clusters
}  // namespace app
}  // namespace chip

// The SDK's spelling.
using OnOffServer = chip::app::Clusters::OnOff::OnOffServer;

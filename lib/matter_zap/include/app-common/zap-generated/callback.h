/*
 * Declares the entry points that the generated cluster code calls, so that the definitions and the
 * callers agree on one signature. Endpoint-scoped init and shutdown hooks take a chip::EndpointId,
 * and the attribute-changed hook takes a full attribute path. Each command handler takes the
 * CommandHandler, the concrete command path and the command's payload as that command's
 * DecodableType from cluster-objects.h. The two plugin starts take no arguments at all.
 */
#pragma once
// The callbacks the generated code calls: the clusters' server functions named by the cluster
// flags, the per-cluster init callbacks (cluster-init-callback; their default form does nothing,
// app/callback-stub.cpp), and the command callbacks the dispatchers call (true: handled, the
// server answered).
#include <app-common/zap-generated/cluster-objects.h>
#include <app/CommandHandler.h>
#include <app/ConcreteAttributePath.h>
#include <app/ConcreteCommandPath.h>

// Server functions (cluster flags).
void emberAfIdentifyClusterServerInitCallback(chip::EndpointId endpoint);
// Unlike the endpoint-only hooks, this one gets the whole concrete path (endpoint, cluster and
// attribute), so a definition can tell which Identify attribute changed.
void MatterIdentifyClusterServerAttributeChangedCallback(const chip::app::ConcreteAttributePath& path);
void emberAfGroupsClusterServerInitCallback(chip::EndpointId endpoint);
void emberAfOnOffClusterServerInitCallback(chip::EndpointId endpoint);
// Among the server functions declared here, only On/Off has a shutdown hook; it takes the same
// endpoint that its init counterpart above received.
void MatterOnOffClusterServerShutdownCallback(chip::EndpointId endpoint);

// Per-cluster init callbacks.
void emberAfIdentifyClusterInitCallback(chip::EndpointId endpoint);
void emberAfGroupsClusterInitCallback(chip::EndpointId endpoint);
void emberAfOnOffClusterInitCallback(chip::EndpointId endpoint);
// Descriptor through GroupKeyManagement have a per-cluster init callback here but no server init
// function in the list above.
void emberAfDescriptorClusterInitCallback(chip::EndpointId endpoint);
void emberAfAccessControlClusterInitCallback(chip::EndpointId endpoint);
void emberAfBasicInformationClusterInitCallback(chip::EndpointId endpoint);
void emberAfGeneralCommissioningClusterInitCallback(chip::EndpointId endpoint);
void emberAfGeneralDiagnosticsClusterInitCallback(chip::EndpointId endpoint);
void emberAfAdministratorCommissioningClusterInitCallback(chip::EndpointId endpoint);
void emberAfOperationalCredentialsClusterInitCallback(chip::EndpointId endpoint);
void emberAfGroupKeyManagementClusterInitCallback(chip::EndpointId endpoint);

// Command callbacks.
namespace chip {
namespace app {
namespace Clusters {
namespace Identify {
// Inside namespace Identify, Commands::Identify names the command, not the cluster, and its
// DecodableType is the same struct as Type, so identifyTime is read straight from data.
bool emberAfIdentifyClusterIdentifyCallback(CommandHandler* handler, const ConcreteCommandPath& path,
                                            const Commands::Identify::DecodableType& data);
bool emberAfIdentifyClusterTriggerEffectCallback(CommandHandler* handler, const ConcreteCommandPath& path,
                                                 const Commands::TriggerEffect::DecodableType& data);
}  // namespace Identify
namespace Groups {
// AddGroup and AddGroupIfIdentifying both decode to GroupIdAndNameCommand, so data carries groupID
// and groupName; ViewGroup and RemoveGroup decode to GroupIdCommand and carry only groupID.
bool emberAfGroupsClusterAddGroupCallback(CommandHandler* handler, const ConcreteCommandPath& path,
                                          const Commands::AddGroup::DecodableType& data);
bool emberAfGroupsClusterViewGroupCallback(CommandHandler* handler, const ConcreteCommandPath& path,
                                           const Commands::ViewGroup::DecodableType& data);
// Here data.groupList is a DecodableList that is read by iterating it, not an array that was
// filled before the call.
bool emberAfGroupsClusterGetGroupMembershipCallback(CommandHandler* handler, const ConcreteCommandPath& path,
                                                    const Commands::GetGroupMembership::DecodableType& data);
bool emberAfGroupsClusterRemoveGroupCallback(CommandHandler* handler, const ConcreteCommandPath& path,
                                             const Commands::RemoveGroup::DecodableType& data);
// RemoveAllGroups has no fields, so data carries nothing beyond its type.
bool emberAfGroupsClusterRemoveAllGroupsCallback(CommandHandler* handler, const ConcreteCommandPath& path,
                                                 const Commands::RemoveAllGroups::DecodableType& data);
bool emberAfGroupsClusterAddGroupIfIdentifyingCallback(CommandHandler* handler, const ConcreteCommandPath& path,
                                                       const Commands::AddGroupIfIdentifying::DecodableType& data);
}  // namespace Groups
namespace OnOff {
// Off, On, Toggle and OnWithRecallGlobalScene all decode to EmptyCommand, so their data is empty
// and only the command id in path tells them apart.
bool emberAfOnOffClusterOffCallback(CommandHandler* handler, const ConcreteCommandPath& path,
                                    const Commands::Off::DecodableType& data);
bool emberAfOnOffClusterOnCallback(CommandHandler* handler, const ConcreteCommandPath& path,
                                   const Commands::On::DecodableType& data);
bool emberAfOnOffClusterToggleCallback(CommandHandler* handler, const ConcreteCommandPath& path,
                                       const Commands::Toggle::DecodableType& data);
bool emberAfOnOffClusterOffWithEffectCallback(CommandHandler* handler, const ConcreteCommandPath& path,
                                              const Commands::OffWithEffect::DecodableType& data);
bool emberAfOnOffClusterOnWithRecallGlobalSceneCallback(CommandHandler* handler, const ConcreteCommandPath& path,
                                                        const Commands::OnWithRecallGlobalScene::DecodableType& data);
// data.onOffControl is a bitmap; test it against kAcceptOnlyWhenOn, while onTime and offWaitTime
// arrive as plain 16-bit numbers.
bool emberAfOnOffClusterOnWithTimedOffCallback(CommandHandler* handler, const ConcreteCommandPath& path,
                                               const Commands::OnWithTimedOff::DecodableType& data);
}  // namespace OnOff
}  // namespace Clusters
}  // namespace app
}  // namespace chip

// The cluster servers' start (PluginApplicationCallbacks): they register their attribute access
// interfaces.
void MatterDescriptorPluginServerInitCallback();
// There is no endpoint parameter, so whatever this start sets up cannot depend on a particular
// endpoint.
void MatterBasicInformationPluginServerInitCallback();

// Generated start of the cluster servers' code (their attribute access interfaces): called once
// by the data model's start, before the clusters' init functions.
#include <app-common/zap-generated/callback.h>
#include <zap-generated/PluginApplicationCallbacks.h>

void MatterPluginsInit() {
  MatterDescriptorPluginServerInitCallback();
  MatterBasicInformationPluginServerInitCallback();
}

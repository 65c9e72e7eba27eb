#pragma once
// The cluster servers' start (their attribute access interfaces), generated: one line per
// server in zap-generated/PluginApplicationCallbacks.cpp.
void MatterPluginsInit();

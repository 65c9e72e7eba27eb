// The tool's commands; each returns the process's exit status (see connection.h).
#pragma once

#include <string>

#include "connection.h"

namespace talovar::host_tool {

// An interactive shell on the device in this terminal, until Ctrl-] or the device ends it.
int run_shell(const ConnectOptions& options);

// Runs `command` in a fresh shell and prints its output; gives up after `timeout_s` seconds.
int run_one_command(const ConnectOptions& options, const std::string& command, double timeout_s);

}  // namespace talovar::host_tool

// Reaching the device: where it is (options shared by every command), through the link daemon
// or directly, and a connection with a CliClient on channel Cli.
//
// The way is chosen per command: an explicit --connect or --port goes directly; else --daemon, or
// the daemon at the default socket when one answers there; else directly to the default endpoint.
#pragma once

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "host/cli_client.h"
#include "host/host_connection.h"

namespace talovar::host_tool {

struct ConnectOptions {
  std::string connect;  // tcp:HOST:PORT or unix:PATH
  std::string port;     // a serial port
  std::uint32_t baud = 0;  // 0: the intercom's own rate
  std::string daemon;       // the link daemon's socket; empty: the default, if one answers
  std::string control_string;
  double link_timeout_s = 10;  // for the link and for the device to open the channel
};

// Adds --connect, --port, --baud, --daemon, --control-string and --link-timeout to a command.
void add_connect_options(CLI::App& command, ConnectOptions& options);

// Exit statuses of every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the link failed, or the device did not do its part
inline constexpr int kExitUsage = 2;

// A session whose link is up and on which the device has opened channel Cli, with a CliClient
// wired to it (not spawned yet). The handlers run on the session's delivery thread; close the
// session before anything they use goes away.
struct ShellConnection {
  // Declared first, destroyed last: the session's threads call into the client until it closes.
  std::unique_ptr<host::CliClient> client;
  std::unique_ptr<host::HostConnection> session;

  explicit operator bool() const { return session != nullptr; }
};
// On failure, says why on standard error and returns an empty connection.
ShellConnection connect_shell(const ConnectOptions& options, host::CliClient::OutputHandler output,
                              host::CliClient::EndHandler end);

// A session whose link is up and on which the device has announced channel `id` (`what` names
// it in messages); `on_receive` (may be null) gets what the device sends there, on the
// session's delivery thread. On failure, says why on standard error and returns null.
std::unique_ptr<host::HostConnection> connect_channel(
    const ConnectOptions& options, IntercomChannelId id, const char* what,
    host::HostConnection::ReceiveCallback on_receive = {});

// A session of this program's own on the device (--connect, --port, or the default endpoint),
// not connected yet; the daemon uses it. On failure, says why and returns null.
std::unique_ptr<host::HostConnection> open_direct(const ConnectOptions& options);

// How long a message to the device may wait for the link.
inline constexpr std::chrono::milliseconds kSendTimeout{2000};
// How long the device has to answer a Disconnect with its own.
inline constexpr std::chrono::milliseconds kDisconnectWait{2000};

}  // namespace talovar::host_tool

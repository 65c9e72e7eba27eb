/*
 * Turns the command-line connection options into a host connection, chosen per command as
 * connection.h describes. The open step picks the link daemon or a direct session, and open_direct
 * builds the link configuration from the options. connect_and_wait then registers the receive
 * callback, brings the link up and waits for the device to announce the channel, in that order.
 * connect_shell and connect_channel put these together. Every failure is printed once to standard
 * error, and the caller gets null or an empty connection.
 */
#include "connection.h"

#include <cstdio>

#include "host/daemon_client.h"
#include "host/link_config.h"
#include "host/session.h"
#include "tool/firmware_hash.h"

namespace talovar::host_tool {

void add_connect_options(CLI::App& command, ConnectOptions& options) {
  auto* connect = command.add_option("--connect", options.connect,
                                     "The simulator's intercom port: tcp:HOST:PORT or unix:PATH");
  auto* port = command.add_option("--port", options.port, "A serial port, e.g. /dev/ttyUSB0");
  // needs() makes --baud an error without --port, and PositiveNumber rejects 0, so the header's 0
  // ("the intercom's own rate") only ever comes from leaving it out.
  command.add_option("--baud", options.baud, "Baud rate of --port (default 11250000)")
      ->needs(port)
      ->check(CLI::PositiveNumber);
  auto* daemon = command.add_option(
      "--daemon", options.daemon,
      "The link daemon's socket (default: " + host::default_daemon_socket_path() +
          ", used when a daemon answers there)");
  // Together with the next line, at most one of --connect, --port and --daemon can be given.
  connect->excludes(port);
  daemon->excludes(connect)->excludes(port);
  command.add_option("--control-string", options.control_string,
                     "Handshake text: the device firmware's git hash (default: this build's)");
  command.add_option("--link-timeout", options.link_timeout_s,
                     "Seconds to wait for the link and for the device's shell channel")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
}

namespace {

std::chrono::milliseconds link_timeout(const ConnectOptions& options) {
  // Converts fractional seconds to whole milliseconds and truncates: 10 gives 10000 ms, and 0.0015
  // gives 1 ms.
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::duration<double>(options.link_timeout_s));
}

// --connect is used verbatim. Without --connect or --port the default endpoint is used. Otherwise
// the result is "serial:PORT" with "@BAUD" added only for a nonzero baud, for example /dev/ttyUSB0
// at 115200 gives "serial:/dev/ttyUSB0@115200".
std::string endpoint_text(const ConnectOptions& options) {
  if (!options.connect.empty()) return options.connect;
  if (options.port.empty()) return host::default_intercom_endpoint();
  std::string text = "serial:" + options.port;
  if (options.baud != 0) text += "@" + std::to_string(options.baud);
  return text;
}

// How long a daemon has to answer before a command goes directly instead.
constexpr std::chrono::milliseconds kDaemonAnswer{1000};

}  // namespace

std::unique_ptr<host::HostConnection> open_direct(const ConnectOptions& options) {
  host::LinkConfig config;
  // An empty --control-string falls back to this build's firmware hash, so the handshake expects
  // firmware built from the same source.
  config.control_string =
      options.control_string.empty() ? std::string(kFirmwareGitHash) : options.control_string;
  // The millisecond count is scaled by host::kMillisecond into the link's TimeNs units.
  config.sync_budget = static_cast<host::TimeNs>(link_timeout(options).count()) * host::kMillisecond;
  auto opened = host::open_session(endpoint_text(options), config);
  if (!opened) {
    std::fprintf(stderr, "talovar-host: %s\n", opened.error().c_str());
    return nullptr;
  }
  // The Result holds the unique_ptr, so it is moved out rather than copied.
  return std::move(*opened);
}

namespace {

// The device through the daemon or directly (see connection.h), not connected yet; on failure
// says why and returns null.
std::unique_ptr<host::HostConnection> open(const ConnectOptions& options) {
  // A direct endpoint given on the command line bypasses the daemon entirely.
  if (!options.connect.empty() || !options.port.empty()) return open_direct(options);
  const bool explicit_daemon = !options.daemon.empty();
  auto daemon = host::connect_daemon(
      explicit_daemon ? options.daemon : host::default_daemon_socket_path(), kDaemonAnswer);
  // A daemon that answers within kDaemonAnswer serves the command.
  if (daemon) return std::move(*daemon);
  // Only a daemon named with --daemon makes its failure final. A silent default socket falls
  // through to a direct session.
  if (explicit_daemon) {
    std::fprintf(stderr, "talovar-host: %s\n", daemon.error().c_str());
    return nullptr;
  }
  return open_direct(options);
}

// Takes the channel, brings the link up and waits for the device to announce `id`; on failure
// says why.
bool connect_and_wait(const ConnectOptions& options, host::HostConnection& session,
                      IntercomChannelId id, const char* what,
                      host::HostConnection::ReceiveCallback on_receive) {
  // The callback is registered before connect(), so it is in place when the link comes up. A
  // non-empty string is the refusal reason.
  const std::string refused = session.open_channel(id, std::move(on_receive));
  if (!refused.empty()) {
    std::fprintf(stderr, "talovar-host: %s\n", refused.c_str());
    return false;
  }
  const host::LinkStatus status = session.connect();
  if (!status.ok()) {
    std::fprintf(stderr, "talovar-host: link failed: %s\n", status.describe().c_str());
    return false;
  }
  // Waits up to the same --link-timeout again, after connect() has returned.
  if (!session.wait_channel_ready(id, link_timeout(options))) {
    const host::LinkStatus now = session.status();
    // The link status is added only when it is not ok. Otherwise the message just says the channel
    // never appeared.
    std::fprintf(stderr, "talovar-host: the device opened no %s channel%s%s\n", what,
                 now.ok() ? "" : ": ", now.ok() ? "" : now.describe().c_str());
    return false;
  }
  return true;
}

}  // namespace

ShellConnection connect_shell(const ConnectOptions& options, host::CliClient::OutputHandler output,
                              host::CliClient::EndHandler end) {
  ShellConnection connection;
  connection.session = open(options);
  // {} has a null session, so the returned connection tests false.
  if (!connection.session) return {};
  host::HostConnection* session = connection.session.get();
  // The send callback reports success only when the whole message was accepted within
  // kSendTimeout. Capturing the raw session pointer relies on the session being closed before the
  // client goes away.
  connection.client = std::make_unique<host::CliClient>([session](std::span<const std::uint8_t> m) {
    return session->send(IntercomChannelIdCli, m, kSendTimeout) == m.size();
  });
  host::CliClient* client = connection.client.get();
  client->set_output_handler(std::move(output));
  client->set_end_handler(std::move(end));
  if (!connect_and_wait(options, *session, IntercomChannelIdCli, "shell",
                        [client](std::span<const std::uint8_t> m) { client->receive(m); })) {
    // Returning {} destroys the local connection. The session member is declared after the client,
    // so the session is destroyed first.
    return {};
  }
  return connection;
}

std::unique_ptr<host::HostConnection> connect_channel(const ConnectOptions& options,
                                                      IntercomChannelId id, const char* what,
                                                      host::HostConnection::ReceiveCallback on_receive) {
  std::unique_ptr<host::HostConnection> session = open(options);
  if (!session) return nullptr;
  // A null callback is replaced by one that drops the bytes, so open_channel always gets something
  // callable.
  if (!on_receive) on_receive = [](std::span<const std::uint8_t>) {};
  if (!connect_and_wait(options, *session, id, what, std::move(on_receive))) return nullptr;
  return session;
}

}  // namespace talovar::host_tool

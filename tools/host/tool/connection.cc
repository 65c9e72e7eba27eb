#include "connection.h"

#include <cstdio>

#include "host/link_config.h"
#include "tool/firmware_hash.h"

namespace talovar::host_tool {

void add_connect_options(CLI::App& command, ConnectOptions& options) {
  auto* connect = command.add_option("--connect", options.connect,
                                     "The simulator's intercom port: tcp:HOST:PORT or unix:PATH");
  auto* port = command.add_option("--port", options.port, "A serial port, e.g. /dev/ttyUSB0");
  command.add_option("--baud", options.baud, "Baud rate of --port (default 11250000)")
      ->needs(port)
      ->check(CLI::PositiveNumber);
  connect->excludes(port);
  command.add_option("--control-string", options.control_string,
                     "Handshake text: the device firmware's git hash (default: this build's)");
  command.add_option("--link-timeout", options.link_timeout_s,
                     "Seconds to wait for the link and for the device's shell channel")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
}

namespace {

std::chrono::milliseconds link_timeout(const ConnectOptions& options) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::duration<double>(options.link_timeout_s));
}

std::string endpoint_text(const ConnectOptions& options) {
  if (!options.connect.empty()) return options.connect;
  std::string text = "serial:" + options.port;
  if (options.baud != 0) text += "@" + std::to_string(options.baud);
  return text;
}

}  // namespace

namespace {

// A session on the device, not connected yet; on failure says why and returns null.
std::unique_ptr<host::Session> open(const ConnectOptions& options) {
  if (options.connect.empty() && options.port.empty()) {
    std::fprintf(stderr, "talovar-host: say where the device is: --connect or --port\n");
    return nullptr;
  }
  host::LinkConfig config;
  config.control_string =
      options.control_string.empty() ? std::string(kFirmwareGitHash) : options.control_string;
  config.sync_budget = static_cast<host::TimeNs>(link_timeout(options).count()) * host::kMillisecond;
  auto opened = host::open_session(endpoint_text(options), config);
  if (!opened) {
    std::fprintf(stderr, "talovar-host: %s\n", opened.error().c_str());
    return nullptr;
  }
  return std::move(*opened);
}

// Brings the link up and waits for the device to announce `id`; on failure says why.
bool connect_and_wait(const ConnectOptions& options, host::Session& session, IntercomChannelId id,
                      const char* what) {
  const host::LinkStatus status = session.connect();
  if (!status.ok()) {
    std::fprintf(stderr, "talovar-host: link failed: %s\n", status.describe().c_str());
    return false;
  }
  if (!session.wait_channel_ready(id, link_timeout(options))) {
    const host::LinkStatus now = session.status();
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
  if (!connection.session) return {};
  host::Session* session = connection.session.get();
  connection.client = std::make_unique<host::CliClient>([session](std::span<const std::uint8_t> m) {
    return session->send(IntercomChannelIdCli, m, kSendTimeout) == m.size();
  });
  host::CliClient* client = connection.client.get();
  client->set_output_handler(std::move(output));
  client->set_end_handler(std::move(end));
  session->open_channel(IntercomChannelIdCli,
                        [client](std::span<const std::uint8_t> m) { client->receive(m); });
  if (!connect_and_wait(options, *session, IntercomChannelIdCli, "shell")) return {};
  return connection;
}

std::unique_ptr<host::Session> connect_channel(const ConnectOptions& options, IntercomChannelId id,
                                               const char* what,
                                               host::Session::ReceiveCallback on_receive) {
  std::unique_ptr<host::Session> session = open(options);
  if (!session) return nullptr;
  if (!on_receive) on_receive = [](std::span<const std::uint8_t>) {};
  session->open_channel(id, std::move(on_receive));
  if (!connect_and_wait(options, *session, id, what)) return nullptr;
  return session;
}

}  // namespace talovar::host_tool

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

std::string endpoint_text(const ConnectOptions& options) {
  if (!options.connect.empty()) return options.connect;
  std::string text = "serial:" + options.port;
  if (options.baud != 0) text += "@" + std::to_string(options.baud);
  return text;
}

}  // namespace

ShellConnection connect_shell(const ConnectOptions& options, host::CliClient::OutputHandler output,
                              host::CliClient::EndHandler end) {
  if (options.connect.empty() && options.port.empty()) {
    std::fprintf(stderr, "talovar-host: say where the device is: --connect or --port\n");
    return {};
  }
  const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::duration<double>(options.link_timeout_s));
  host::LinkConfig config;
  config.control_string =
      options.control_string.empty() ? std::string(kFirmwareGitHash) : options.control_string;
  config.sync_budget = static_cast<host::TimeNs>(timeout.count()) * host::kMillisecond;

  auto opened = host::open_session(endpoint_text(options), config);
  if (!opened) {
    std::fprintf(stderr, "talovar-host: %s\n", opened.error().c_str());
    return {};
  }
  ShellConnection connection;
  connection.session = std::move(*opened);
  host::Session* session = connection.session.get();
  connection.client = std::make_unique<host::CliClient>([session](std::span<const std::uint8_t> m) {
    return session->send(IntercomChannelIdCli, m, kSendTimeout) == m.size();
  });
  host::CliClient* client = connection.client.get();
  client->set_output_handler(std::move(output));
  client->set_end_handler(std::move(end));
  session->open_channel(IntercomChannelIdCli,
                        [client](std::span<const std::uint8_t> m) { client->receive(m); });

  const host::LinkStatus status = session->connect();
  if (!status.ok()) {
    std::fprintf(stderr, "talovar-host: link failed: %s\n", status.describe().c_str());
    return {};
  }
  if (!session->wait_channel_ready(IntercomChannelIdCli, timeout)) {
    const host::LinkStatus now = session->status();
    std::fprintf(stderr, "talovar-host: the device opened no shell channel%s%s\n",
                 now.ok() ? "" : ": ", now.ok() ? "" : now.describe().c_str());
    return {};
  }
  return connection;
}

}  // namespace talovar::host_tool

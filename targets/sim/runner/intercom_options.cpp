#include "intercom_options.h"

#include <filesystem>
#include <system_error>

#include "intercom_port.h"
#include "version/version.h"

namespace sim {

namespace {

constexpr int kUsageError = 2;

[[noreturn]] void usage_error(const std::string& text) {
  std::fprintf(stderr, "talovar-sim: %s\n", text.c_str());
  std::exit(kUsageError);
}

}  // namespace

void add_intercom_options(CLI::App& app, IntercomOptions& options) {
  app.add_option("--intercom", options.intercom,
                 "Serve the intercom (USART0) on tcp:HOST:PORT, unix:PATH or pty; each connection "
                 "powers on a fresh device, in real time");
  app.add_flag("--once", options.once, "With --intercom: end when the first connection ends");
  app.add_option("--trace", options.trace,
                 "With --intercom: write every intercom frame, both directions, to this file");
  app.add_option("--state", options.state_dir,
                 "Directory of the device's non-volatile state (flash files); created if missing");
}

IntercomSession start_intercom(const IntercomOptions& options, bool& realtime) {
  if (!options.state_dir.empty()) {
    std::error_code error;
    std::filesystem::create_directories(options.state_dir, error);
    if (error) usage_error("--state: cannot create " + options.state_dir + ": " + error.message());
  }
  if (options.intercom.empty()) {
    if (options.once || !options.trace.empty()) usage_error("--once and --trace need --intercom");
    return {};
  }
  std::string error;
  const auto endpoint = wire::parse_endpoint(options.intercom, wire::EndpointUse::Listen, error);
  if (!endpoint) usage_error("--intercom: " + error);
  IntercomSession session;
  if (!options.trace.empty()) {
    session.trace = std::fopen(options.trace.c_str(), "w");
    if (session.trace == nullptr) usage_error("--trace: cannot open " + options.trace);
  }
  const auto listener = intercom_listen(*endpoint, error);
  if (!listener) usage_error("--intercom: " + error);
  // An external program lives on the wall clock.
  realtime = true;
  std::fprintf(stderr, "talovar-sim: intercom on %s\n", intercom_describe(*listener).c_str());
  std::fflush(stderr);
  session.fd = intercom_serve(*listener, options.once);
  return session;
}

void attach_intercom(const IntercomSession& session) {
  if (session.fd >= 0) intercom_connect(session.fd, session.trace, version_get_githash(nullptr));
}

}  // namespace sim

// The intercom port's part of talovar-sim's command line:
//   --intercom tcp:HOST:PORT | unix:PATH | pty   serve USART0 to an external program
//   --once                                       end after the first connection
//   --trace FILE                                 write every intercom frame to FILE
#include <wire/endpoint.h>

#include <cstdio>
#include <string>

#include "intercom_port.h"
#include "model_options.h"
#include "version/version.h"

namespace sim {
namespace {

class IntercomOptions final : public ModelOptions {
 public:
  void add(CLI::App& app) override {
    app.add_option("--intercom", intercom_,
                   "Serve the intercom (USART0) on tcp:HOST:PORT, unix:PATH or pty; each "
                   "connection powers on a fresh device, in real time");
    app.add_flag("--once", once_, "With --intercom: end when the first connection ends");
    app.add_option("--trace", trace_path_,
                   "With --intercom: write every intercom frame, both directions, to this file");
  }

  // Opens the port and serves connections: returns in the process that runs a device (the
  // serving process never returns), before the machine exists and before any thread.
  void prepare(SimSettings& settings) override {
    if (intercom_.empty()) {
      if (once_ || !trace_path_.empty()) usage_error("--once and --trace need --intercom");
      return;
    }
    std::string error;
    const auto endpoint = wire::parse_endpoint(intercom_, wire::EndpointUse::Listen, error);
    if (!endpoint) usage_error("--intercom: " + error);
    if (!trace_path_.empty()) {
      trace_ = std::fopen(trace_path_.c_str(), "w");
      if (trace_ == nullptr) usage_error("--trace: cannot open " + trace_path_);
    }
    const auto listener = intercom_listen(*endpoint, error);
    if (!listener) usage_error("--intercom: " + error);
    // An external program lives on the wall clock.
    settings.realtime = true;
    std::fprintf(stderr, "talovar-sim: intercom on %s\n", intercom_describe(*listener).c_str());
    std::fflush(stderr);
    fd_ = intercom_serve(*listener, once_);
  }

  void attach(Machine& /*machine*/, const SimSettings& /*settings*/) override {
    if (fd_ >= 0) intercom_connect(fd_, trace_, version_get_githash(nullptr));
  }

 private:
  std::string intercom_;
  bool once_ = false;
  std::string trace_path_;
  int fd_ = -1;            // this device's connection; -1 without --intercom
  FILE* trace_ = nullptr;  // --trace, or null
};

}  // namespace

SIM_MODEL_OPTIONS(IntercomOptions, 30)

}  // namespace sim

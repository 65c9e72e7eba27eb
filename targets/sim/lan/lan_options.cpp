// The LAN's part of talovar-sim's command line:
//   --tap NAME    bridge the joined access point's segment to a Linux TAP device (real time)
//   --pcap FILE   write every frame of the air to FILE
#include <poll.h>

#include <memory>
#include <string>
#include <thread>

#include "host/tap_device.h"
#include "model_options.h"
#include "sim/lan.h"

namespace sim {
namespace {

class LanOptions final : public ModelOptions {
 public:
  void add(CLI::App& app) override {
    app.add_option("--tap", tap_name_,
                   "Bridge the Ethernet segment of the access point the device joins to this Linux "
                   "TAP device (created if missing; needs CAP_NET_ADMIN); implies --realtime");
    app.add_option("--pcap", pcap_path_,
                   "Write every frame of the air interface to this file (pcap, Ethernet, "
                   "virtual-time stamps)");
  }

  // Before the intercom port forks a device per connection: the TAP device then outlives each
  // device, so its addresses and routes stay configured from one connection to the next.
  void prepare(SimSettings& settings) override {
    if (tap_name_.empty()) return;
    auto opened = talovar::host::TapDevice::open(tap_name_, {});
    if (!opened) usage_error("--tap: " + opened.error());
    tap_ = std::move(*opened);
    settings.realtime = true;
  }

  void attach(Machine& machine, const SimSettings& /*settings*/) override {
    if (!pcap_path_.empty()) {
      std::string error;
      if (!lan::capture_air(pcap_path_, error)) usage_error("--pcap: " + error);
    }
    if (!tap_) return;
    talovar::host::TapDevice* tap = tap_.get();
    // The kernel drops what it cannot take at once, as a busy network card would.
    lan::bridge_outside([tap](const lan::Frame& frame) { tap->write(frame); });
    machine.set_external_source(true);
    std::thread([tap, &machine] {
      for (;;) {
        pollfd fd{tap->fd(), POLLIN, 0};
        if (::poll(&fd, 1, -1) < 0) continue;
        if ((fd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
        while (auto frame = tap->read()) {
          machine.post_external([frame = std::move(*frame)]() mutable { lan::from_outside(std::move(frame)); });
        }
      }
    }).detach();
  }

 private:
  std::string tap_name_;
  std::string pcap_path_;
  std::unique_ptr<talovar::host::TapDevice> tap_;
};

}  // namespace

SIM_MODEL_OPTIONS(LanOptions, 25)

}  // namespace sim

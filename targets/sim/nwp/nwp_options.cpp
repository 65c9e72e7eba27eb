// The network processor's part of talovar-sim's command line: --world FILE, and its commands on
// the control socket.
#include <fstream>
#include <sstream>

#include "control.h"
#include "model_options.h"
#include "sim/nwp.h"
#include "sim/nwp_control.h"

namespace sim {
namespace {

// Registers the network processor's command-line options and, once they are parsed, loads the
// world file and sets up capture and the control socket's commands.
class NwpOptions final : public ModelOptions {
 public:
  void add(CLI::App& app) override {
    app.add_option("--world", world_file_,
                   "The network processor's radio world: a JSON file of access points and the NWP's "
                   "identity (default: a built-in world of three access points)");
    app.add_option("--ble-pcap", ble_pcap_,
                   "Write every Bluetooth LE link-layer packet of the simulated air to this pcap file "
                   "(link type 256, LINKTYPE_BLUETOOTH_LE_LL_WITH_PHDR)");
  }

  void prepare(SimSettings& /*settings*/) override {
    // With no --world given, nwp::configure is never called and the network processor keeps
    // whatever world it already holds.
    if (world_file_.empty()) return;
    std::ifstream in(world_file_);
    if (!in) usage_error("--world: cannot read " + world_file_);
    std::ostringstream text;
    text << in.rdbuf();
    std::string error;
    // parse_world puts the reason for a refusal in `error`, and the usage error puts the file's
    // path in front of it.
    auto world = nwp::parse_world(text.str(), error);
    if (!world) usage_error("--world " + world_file_ + ": " + error);
    nwp::configure(std::move(*world));
  }

  void attach(Machine& /*machine*/, const SimSettings& settings) override {
    // The state directory is only known from the settings passed to attach, so nwp is told it
    // here.
    nwp::set_state_dir(settings.state_dir);
    std::string error;
    // A capture file is opened only when --ble-pcap was given, and ble_capture's reason for a
    // failure becomes a usage error.
    if (!ble_pcap_.empty() && !nwp::ble_capture(ble_pcap_, error)) usage_error("--ble-pcap: " + error);
    add_control_handler(nwp::kControlCommands, nwp::control_command);
  }

 private:
  std::string world_file_;
  std::string ble_pcap_;
};

}  // namespace

SIM_MODEL_OPTIONS(NwpOptions, 40)

}  // namespace sim

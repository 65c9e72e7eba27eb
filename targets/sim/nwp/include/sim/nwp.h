// The simulated network processor (NWP): the model behind the firmware's network-processor
// driver (platform/nwp). Host code, part of the simulator; the firmware reaches it only through
// sim/nwp_io.h.
//
// The model lives in a radio world: access points with their SSID, BSSID, channel, security,
// passphrase and signal strength, read from a world file (JSON, sim/nwp_world.h) or the
// built-in default. It answers the driver's commands in virtual time, one after the other,
// scans the world, joins and leaves access points, reports its module state as the world
// changes (an access point vanishes, changes its passphrase or comes back) and rejoins a lost
// one under the driver's rejoin settings, carries Ethernet frames while associated, and keeps
// its common flash (a NOR region) in a file of the simulator's state directory. All randomness
// comes from Machine::random().
//
// Everything here is called on the CPU's thread: from the controller between runs, in a
// Machine::schedule'd action, or through Machine::post_external (the control socket does).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/flash.h"
#include "sim/nwp_io.h"
#include "sim/nwp_world.h"

namespace sim::nwp {

// Configuration, before the model's first use (the runner's options, a test's setup).
void configure(World world);
// Where the common flash is kept ("<dir>/flash-nwp-common.bin"); empty: in memory only.
void set_state_dir(const std::string& dir);

// --- The world while it runs -------------------------------------------------------------------

// An access point appears, or one with the same BSSID comes back with these settings.
void ap_appear(const AccessPoint& ap);
// The access point with this BSSID vanishes; false when there is none.
bool ap_vanish(const Mac& bssid);
// Changes of one access point; false when there is none.
bool ap_set_rssi(const Mac& bssid, int rssi);
bool ap_set_passphrase(const Mac& bssid, const std::string& passphrase);
// The world's access points as they are now (vanished ones included).
std::vector<AccessPoint> access_points();

// --- Faults ------------------------------------------------------------------------------------

// The next `count` requests of `command` (SIM_NWP_CMD_*) fail with `status` instead of being
// carried out; UINT32_MAX: every one from now on, 0: none any more.
void fail_requests(uint16_t command, uint32_t status, uint32_t count);

// --- What the NWP did ----------------------------------------------------------------------------

// Named counters, every one starting at 0 (see README.md, "The network processor").
std::map<std::string, uint64_t> counters();
// "idle", "joining", "associated" or "rejoining", and the joined BSSID while associated.
std::string link_state();
std::optional<Mac> associated_bssid();

// --- Ethernet frames ------------------------------------------------------------------------------

// Frames the driver sends reach `sink` (one at a time, while associated).
void on_frame_sent(std::function<void(const std::vector<uint8_t>&)> sink);
// A frame from the air to the driver; dropped (and counted) unless associated or longer than
// SIM_NWP_MAX_FRAME. Returns whether it was delivered.
bool receive_frame(const std::vector<uint8_t>& frame);

// --- Bluetooth LE ------------------------------------------------------------------------------------

// Writes every link-layer packet of the air to a pcap file from now on (ble_pcap.h).
bool ble_capture(const std::string& path, std::string& error);

// --- Common flash ------------------------------------------------------------------------------------
std::vector<uint8_t> common_flash(uint32_t address, uint32_t length);
// The common flash's part (sim/flash.h), for tests: raw contents (poke), power cuts.
flash::Flash& common_flash_part();

}  // namespace sim::nwp

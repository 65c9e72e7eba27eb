// The device side of the fuzz targets that run firmware: the whole firmware booted once per
// process on the simulated board, with the in-process host peer on the intercom, and a
// device thread "Fuzz" that runs jobs for the target in firmware context. Everything runs in
// virtual time.
//
// A target calls boot() from its first input on, hands inputs to the device through jobs, and
// calls finding() for anything the device must never do: it prints what happened with the
// end of the device's log and aborts, which libFuzzer records with the input.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "sim/host_peer.h"
#include "sim/machine.h"

namespace fuzz {

// Virtual time the link and the services take to come up after power-on: far more than needed.
inline constexpr uint64_t kBootTime = 2 * sim::kSec;

// Boots the firmware with a host peer (set up by `prepare` before it attaches) and lets it run
// until the link is up. Only the first call boots; later calls return the same peer.
sim::HostPeer& boot(const std::function<void(sim::HostPeer&)>& prepare = {});

// Runs `job` on the device thread "Fuzz" (priority Normal, 4096-byte stack) and lets the machine
// run until it returned. False when it had not returned after `limit` of virtual time: the job
// is then still blocked on the device, and the caller reports it as a finding.
bool run_job(std::function<void()> job, uint64_t limit);

// Lets the machine run for `span` of virtual time; a halt is a finding.
void run(uint64_t span);

// The firmware heap's free bytes when the device is at rest (no shell, nothing queued), taken
// once after boot. Read on the device (inside a job).
size_t heap_at_rest();

// Reports what the device did wrong, with the end of its log, and aborts.
[[noreturn]] void finding(const std::string& what);

}  // namespace fuzz

// The device side of the fuzz targets that run firmware: the whole firmware booted once per
// process on the simulated board, the in-process host peer on the intercom, and a device thread
// "Fuzz" that runs jobs for the target in firmware context. Everything runs in virtual time.
//
// Inputs reach the device as the receive thread hands them on: a frame at a time through
// intercom_rx_handle_frame (validation, then the channel's callback or the meta processing), at
// most one per frame time. What the device sends goes over the simulated line to the peer, which
// checks every message on channel Cli.
//
// finding() is for anything the device must never do: it prints what happened with the end of
// the device's log and aborts, which libFuzzer records together with the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "intercom/intercom.h"
#include "sim/host_peer.h"
#include "sim/machine.h"

namespace fuzz {

// Boots the firmware and lets it run until the link is up and the harness's thread runs. Only the
// first call boots. The peer opens channels Cli and Debug; the device side opens Debug with
// `debug_callback` (may be null).
void boot(IntercomRxCallback debug_callback = nullptr);
sim::HostPeer& peer();
Intercom* intercom();

// Runs `job` on the device thread "Fuzz" (priority Normal, 4096-byte stack) and lets the machine
// run until it returned. False when it had not returned after `limit` of virtual time: the job is
// then still blocked on the device, and the caller reports it as a finding.
bool run_job(std::function<void()> job, uint64_t limit);

// Lets the machine run for `span` of virtual time; a halt, a deadlock or a failed link is a
// finding, and so is a malformed message from the device.
void run(uint64_t span);

// On the device (inside a job): hands `frame` to the receive path and then lets one frame time
// pass, as on the line. Returns whether the receive path accepted the frame.
bool deliver(const IntercomFrame& frame);
// The same for a frame built from `payload` with the right size and check.
bool deliver(uint8_t channel, const void* payload, size_t size);

// Ends whatever shell connection the input left open (Disconnect on channel Cli, repeated in case
// the service's event queue was full) and expects the device back at rest, its heap at the level
// it had after boot, within 3 s of virtual time.
void back_to_rest();

// Measures the heap level back_to_rest() expects anew: for a target whose service keeps
// lasting state once the host used it (the target's boot makes all of it, then calls this).
void measure_rest();
// One host message of a channel's input: a message of the channel's own `usual_size` or of any
// size up to a frame's payload. Reads at `*at` in `data`: `kind` (already read) picks it, 0..3
// the usual size, otherwise the next byte * 4 (clamped to 1019); the message bytes follow (the
// rest zero when the input ends).
std::vector<uint8_t> take_message(const uint8_t* data, size_t size, size_t* at, uint8_t kind,
                                  size_t usual_size);

// A record kind with bit 7 set is a pause of (kind & 0x7F) * 10 ms: notes and runs it and
// returns true; any other kind returns false.
bool pause(uint8_t kind);

// Warnings about what the host sent must come at most once a second (each with a line counting
// those left out): a finding when the log of this input holds more lines of level W with `tag`
// than the virtual time since `since_ns` allows.
void expect_warnings_limited(const char* tag, uint64_t since_ns);

// Clears the device log and the notes kept for findings; call at the start of each input.
void start_input();
// Adds a line to what a finding shows about the input (what the host sent, in words).
void note(const std::string& line);
// With TALOVAR_FUZZ_LOG set in the environment, prints the device's log of this input to
// stderr: for people replaying one input.
void show_log_if_asked();

// Reports what the device did wrong, with the end of its log, and aborts.
[[noreturn]] void finding(const std::string& what);

}  // namespace fuzz

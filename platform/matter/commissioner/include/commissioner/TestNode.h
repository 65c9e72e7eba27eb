#pragma once
// The node under test for the server's and the commissioner's tests: the firmware booted, the
// Matter thread running the platform's event loop over the key-value store, the server started
// over it, commissionable data and device identity from in-memory providers (the test passcode
// 20202021, discriminator 3840, vendor 0xFFF1, product 0x8001), and a record of the public
// events and fabric-table calls the node makes.
#include <app/server/Server.h>
#include <platform/CommissionableDataProvider.h>
#include <platform/DeviceInstanceInfoProvider.h>

#include "commissioner/TestCertificates.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace chip {
namespace Testing {

inline constexpr uint32_t kTestPasscode = 20202021;
inline constexpr uint16_t kTestDiscriminator = 3840;
inline constexpr uint16_t kTestVendorId = 0xFFF1;
inline constexpr uint16_t kTestProductId = 0x8001;

// The node's attestation credentials, made at start-up: a test PAA, a PAI for vendor 0xFFF1
// and the DAC (vendor 0xFFF1, product 0x8001) whose key signs for the attestation provider, and
// a certification declaration (opaque test bytes).
struct TestAttestation {
  Bytes paa, pai, dac, certificationDeclaration;
};
const TestAttestation& NodeAttestation();

// What the node did until the body ended, in order: "event 0x8018 pase", "removed 1", "committed 1", ...
std::vector<std::string>& NodeHistory();
// The public event types posted so far.
std::vector<uint16_t> NodeEvents();

// Boots the node, runs `body` on a thread beside the Matter thread, and runs the machine until
// the body ends (`span` of virtual time at most).
void RunOnNode(std::function<void()> body, uint64_t span_ms = 120000);
// The server's restart over the same storage (the key-value store's map saved first), as after
// a reboot: the in-memory state is gone, what was stored is loaded again.
CHIP_ERROR RestartServer();
// Waits `ms` of virtual time.
void Sleep(uint32_t ms);
// Times the configuration manager was asked for a factory reset.
int FactoryResets();

}  // namespace Testing
}  // namespace chip

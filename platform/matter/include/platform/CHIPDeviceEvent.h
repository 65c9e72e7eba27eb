#pragma once
// Events of the device layer: what the platform's event queue carries to the stack's thread.
// One event is 40 bytes on every build (the queue holds copies).
#include <cstddef>
#include <cstdint>

namespace chip {
namespace DeviceLayer {

namespace DeviceEventType {

// Bit 15 set: public events, which application handlers hear; clear: the platform's own.
constexpr uint16_t kRange_Public = 0x8000;
constexpr bool IsPublic(uint16_t type) { return (type & kRange_Public) != 0; }

enum InternalEventTypes : uint16_t {
  kNoOp = 1,             // wakes the loop, nothing else
  kCallWorkFunct = 2,    // calls CallWorkFunct.WorkFunct(Arg)
  kChipLambdaEvent = 3,  // calls the lambda it carries
};

enum PublicEventTypes : uint16_t {
  kWiFiConnectivityChange = 0x8000,
  kInternetConnectivityChange = 0x8002,
  kInterfaceIpAddressChanged = 0x800E,
  kCommissioningComplete = 0x800F,
  kFailSafeTimerExpired = 0x8010,
  kDnssdRestartNeeded = 0x8013,
  kSecureSessionEstablished = 0x8018,
};

}  // namespace DeviceEventType

using AsyncWorkFunct = void (*)(intptr_t arg);

// A small callable carried by value in an event: its bytes and the function that runs them.
struct LambdaBridge {
  static constexpr size_t kBodySize = 24;
  void (*proxy)(const void* body);
  alignas(8) uint8_t body[kBodySize];

  void operator()() const { proxy(body); }
};

// A change of connectivity as the connectivity events report it.
enum ConnectivityChange : int8_t {
  kConnectivity_NoChange = 0,
  kConnectivity_Established = 1,
  kConnectivity_Lost = -1,
};

// What happened to an interface's address (InterfaceIpAddressChanged).
enum class InterfaceIpChangeType : uint8_t {
  kIpV4_Assigned = 0,
  kIpV4_Lost = 1,
  kIpV6_Assigned = 2,
  kIpV6_Lost = 3,
};

// Session types of SecureSessionEstablished.
enum class SecureSessionType : uint8_t { kPASE = 1, kCASE = 2 };

struct ChipDeviceEvent {
  uint16_t Type;
  union {
    // The same layout on 32-bit builds, which align 64-bit members to 4 bytes otherwise.
    alignas(8) uint64_t Alignment;
    struct {
      AsyncWorkFunct WorkFunct;
      intptr_t Arg;
    } CallWorkFunct;
    LambdaBridge LambdaEvent;
    struct {
      uint64_t nodeId;
      uint8_t fabricIndex;
    } CommissioningComplete;
    struct {
      uint8_t fabricIndex;
      bool addNocCommandHasBeenInvoked;
      bool updateNocCommandHasBeenInvoked;
    } FailSafeTimerExpired;
    struct {
      ConnectivityChange Result;
    } WiFiConnectivityChange;
    struct {
      ConnectivityChange IPv4;
      ConnectivityChange IPv6;
    } InternetConnectivityChange;
    struct {
      InterfaceIpChangeType Type;
    } InterfaceIpAddress;
    struct {
      uint64_t PeerNodeId;
      uint8_t FabricIndex;
      uint8_t SessionType;  // SecureSessionType
      uint16_t LocalSessionId;
    } SessionEstablished;
  };
};

static_assert(sizeof(ChipDeviceEvent) == 40, "the event queue holds 40-byte events");
static_assert(offsetof(ChipDeviceEvent, CallWorkFunct) == 8);

}  // namespace DeviceLayer
}  // namespace chip

// General Diagnostics from the configuration manager and lwIP's interface list.
#include "platform/qel/DiagnosticDataProviderImpl.h"

#include <stdio.h>
#include <string.h>

#include "lib/support/CHIPMem.h"
#include "lib/support/CodeUtils.h"
#include "lib/support/logging/CHIPLogging.h"
#include "lwip/netif.h"
#include "lwip/tcpip.h"

namespace chip {
namespace DeviceLayer {

namespace {

// The cluster's interface types.
constexpr uint8_t kInterfaceTypeWiFi = 1;

// lwIP keeps no interface type: the Wi-Fi interface is known by its name, others are not.
CHIP_ERROR interface_type(const struct netif* netif, uint8_t& type) {
  // Only names beginning with "WL" get a type. Any other name returns
  // `CHIP_ERROR_NOT_IMPLEMENTED`.
  if (netif->name[0] == 'W' && netif->name[1] == 'L') {
    type = kInterfaceTypeWiFi;
    return CHIP_NO_ERROR;
  }
  return CHIP_ERROR_NOT_IMPLEMENTED;
}

void describe(const struct netif* netif, NetworkInterface& out) {
  // As lwIP prints interface names: two letters and the number.
  snprintf(out.Name, sizeof out.Name, "%c%c%u", netif->name[0], netif->name[1], static_cast<unsigned>(netif->num));
  // Every listed interface is reported operational, with no off-premise reachability.
  out.IsOperational = true;
  out.OffPremiseServicesReachableIPv4 = false;
  out.OffPremiseServicesReachableIPv6 = false;

  uint8_t type = 0;
  const CHIP_ERROR err = interface_type(netif, type);
  if (err == CHIP_NO_ERROR) {
    out.Type = type;
  } else if (err != CHIP_ERROR_NOT_IMPLEMENTED) {
    ChipLogError(DeviceLayer, "Failed to get interface type");
  }

  // A hardware address longer than the record holds is not copied, and its length stays 0.
  if (netif->hwaddr_len <= NetworkInterface::kMaxHardwareAddressLength) {
    memcpy(out.HardwareAddress, netif->hwaddr, netif->hwaddr_len);
    out.HardwareAddressLength = netif->hwaddr_len;
  } else {
    ChipLogError(DeviceLayer, "Failed to get network hardware address");
  }

  // Copies at most the smaller of lwIP's address slots and the record's room. Only slots in a
  // valid state are copied, 16 bytes each.
  for (int i = 0; i < LWIP_IPV6_NUM_ADDRESSES && out.Ipv6AddressCount < NetworkInterface::kMaxIPv6Addresses; ++i) {
    if (!ip6_addr_isvalid(netif_ip6_addr_state(netif, i))) continue;
    memcpy(out.Ipv6Addresses[out.Ipv6AddressCount++], netif_ip6_addr(netif, i)->addr, 16);
  }
}

}  // namespace

DiagnosticDataProviderImpl& DiagnosticDataProviderImpl::GetDefaultInstance() {
  // Made on first use and kept for ever.
  static DiagnosticDataProviderImpl* instance = nullptr;
  if (instance == nullptr) instance = new DiagnosticDataProviderImpl();
  return *instance;
}

CHIP_ERROR DiagnosticDataProviderImpl::GetRebootCount(uint16_t& count) {
  uint32_t stored = 0;
  ReturnErrorOnFailure(ConfigurationMgr().GetRebootCount(stored));
  // For example, a stored count of 70000 does not fit 16 bits and gives
  // `CHIP_ERROR_VALUE_OUT_OF_RANGE`.
  VerifyOrReturnError(stored <= UINT16_MAX, CHIP_ERROR_VALUE_OUT_OF_RANGE);
  count = static_cast<uint16_t>(stored);
  return CHIP_NO_ERROR;
}

CHIP_ERROR DiagnosticDataProviderImpl::GetBootReason(BootReasonType& reason) {
  uint32_t stored = 0;
  ReturnErrorOnFailure(ConfigurationMgr().GetBootReason(stored));
  // The boot reason must fit 8 bits.
  VerifyOrReturnError(stored <= UINT8_MAX, CHIP_ERROR_VALUE_OUT_OF_RANGE);
  reason = static_cast<BootReasonType>(stored);
  return CHIP_NO_ERROR;
}

CHIP_ERROR DiagnosticDataProviderImpl::GetTotalOperationalHours(uint32_t& hours) {
  return ConfigurationMgr().GetTotalOperationalHours(hours);
}

CHIP_ERROR DiagnosticDataProviderImpl::GetNetworkInterfaces(NetworkInterface** list) {
  *list = nullptr;
  // `tail` always points at the last `Next` field, so records join in lwIP's order. A failed
  // allocation ends the list early, and the call still returns success.
  NetworkInterface** tail = list;
  // lwIP's core lock is held while its interface list is walked.
  LOCK_TCPIP_CORE();
  struct netif* netif;
  NETIF_FOREACH(netif) {
    // Calloc zeroes the record, so `Next`, the counts and `Type` start at 0.
    auto* record = static_cast<NetworkInterface*>(Platform::MemoryCalloc(1, sizeof(NetworkInterface)));
    if (record == nullptr) break;
    describe(netif, *record);
    *tail = record;
    tail = &record->Next;
  }
  UNLOCK_TCPIP_CORE();
  return CHIP_NO_ERROR;
}

// Frees a list built by `GetNetworkInterfaces`, one record at a time. A null list does nothing.
void DiagnosticDataProviderImpl::ReleaseNetworkInterfaces(NetworkInterface* list) {
  while (list != nullptr) {
    NetworkInterface* next = list->Next;
    Platform::MemoryFree(list);
    list = next;
  }
}

}  // namespace DeviceLayer
}  // namespace chip

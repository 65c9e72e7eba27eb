/*
 * Holds back the stack's IPv6 start-up for tests: a netif callback, armed once under the TCP/IP
 * core lock, takes the link down at the first tentative address.
 */
#include "wifi_probe.h"

#include "lwip/netif.h"
#include "lwip/tcpip.h"

namespace {

NETIF_DECLARE_EXT_CALLBACK(probe_callback)
bool armed = false;

void on_status(struct netif* netif, netif_nsc_reason_t reason, const netif_ext_callback_args_t*) {
  if (!armed || (reason & LWIP_NSC_IPV6_ADDR_STATE_CHANGED) == 0) return;
  if (netif_ip6_addr_state(netif, 0) != IP6_ADDR_TENTATIVE) return;
  // Disarmed first, so later address changes pass untouched.
  armed = false;
  netif_set_link_down(netif);
}

}  // namespace

extern "C" void wifi_probe_keep_address_tentative(void) {
  LOCK_TCPIP_CORE();
  armed = true;
  netif_add_ext_callback(&probe_callback, on_status);
  UNLOCK_TCPIP_CORE();
}

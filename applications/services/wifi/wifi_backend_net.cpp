// The driver's network hooks, the Ethernet frames between the network processor, the host and
// lwIP, and the network interface "WL" with its link-local address.
#include <string.h>

#include "lwip/ip6_addr.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "lwip/tcpip.h"
#include "netif/ethernet.h"
#include "lwip/ethip6.h"
#include "nwp/sl_net.h"
#include "nwp/sl_si91x.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_log.h"
#include "wifi_internal.h"

namespace {

constexpr uint32_t kJoinTimeoutMs = 120000;
constexpr uint32_t kIpv6ReadyTimeoutMs = 5000;
constexpr uint16_t kMtu = 1500;
constexpr uint32_t kDropReportIntervalMs = 1000;

// The one Wifi whose interface exists; the driver's hooks reach the service through it.
Wifi* instance = nullptr;
uint32_t drop_reported_at = 0;

NETIF_DECLARE_EXT_CALLBACK(address_status_callback)

// --- Calls on lwIP's thread --------------------------------------------------------------------------

struct TcpipCall {
  Wifi* wifi;
  void (*function)(Wifi* wifi);
};

void tcpip_call_trampoline(void* context) {
  auto* call = static_cast<TcpipCall*>(context);
  call->function(call->wifi);
  quor_check(quor_semaphore_release(call->wifi->tcpip_lock) == QuorStatusOk);
}

// Runs `function` on lwIP's thread and returns once it has run.
void run_on_tcpip_thread(Wifi* wifi, void (*function)(Wifi* wifi)) {
  TcpipCall call{wifi, function};
  quor_check(tcpip_callback(tcpip_call_trampoline, &call) == ERR_OK);
  quor_check(quor_semaphore_acquire(wifi->tcpip_lock, QuorWaitForever) == QuorStatusOk);
}

// --- The interface -----------------------------------------------------------------------------------

// Link output (lwIP's thread): one Ethernet frame to the air. A frame lwIP handed down in
// pieces is joined first, so the network processor always gets the whole frame.
err_t link_output(struct netif*, struct pbuf* p) {
  if (p->len == p->tot_len) {
    const sl_status_t status = sl_wifi_send_raw_data_frame(SL_WIFI_CLIENT_INTERFACE, p->payload, p->len);
    return status == SL_STATUS_OK ? ERR_OK : ERR_IF;
  }
  struct pbuf* whole = pbuf_alloc(PBUF_RAW, p->tot_len, PBUF_RAM);
  if (whole == nullptr) return ERR_MEM;
  pbuf_copy(whole, p);
  const sl_status_t status = sl_wifi_send_raw_data_frame(SL_WIFI_CLIENT_INTERFACE, whole->payload, whole->len);
  pbuf_free(whole);
  return status == SL_STATUS_OK ? ERR_OK : ERR_IF;
}

err_t netif_init_wl(struct netif* netif) {
  netif->name[0] = 'W';
  netif->name[1] = 'L';
  netif->mtu = kMtu;
  netif->hwaddr_len = ETH_HWADDR_LEN;
  netif->flags = NETIF_FLAG_BROADCAST | NETIF_FLAG_ETHARP | NETIF_FLAG_ETHERNET | NETIF_FLAG_MLD6;
  netif->output_ip6 = ethip6_output;
  netif->linkoutput = link_output;
  return ERR_OK;
}

uint8_t mac_to_set[ETH_HWADDR_LEN];

void add_netif(Wifi* wifi) {
  quor_check(netif_add(wifi->netif, wifi, netif_init_wl, tcpip_input) != nullptr);
  netif_set_default(wifi->netif);
  wifi->netif->hwaddr_len = ETH_HWADDR_LEN;
  memcpy(wifi->netif->hwaddr, mac_to_set, ETH_HWADDR_LEN);
}

void netif_up(Wifi* wifi) {
  netif_set_up(wifi->netif);
  netif_set_link_up(wifi->netif);
  netif_set_ip6_autoconfig_enabled(wifi->netif, 1);
  netif_create_ip6_linklocal_address(wifi->netif, 1);
}

void netif_down(Wifi* wifi) {
  netif_set_link_down(wifi->netif);
  netif_set_down(wifi->netif);
}

// lwIP's thread, while an up waits for the link-local address.
void on_address_status(struct netif* netif, netif_nsc_reason_t reason, const netif_ext_callback_args_t*) {
  if ((reason & LWIP_NSC_IPV6_ADDR_STATE_CHANGED) == 0 || instance == nullptr || netif != instance->netif) return;
  const uint8_t state = netif_ip6_addr_state(netif, 0);
  QUOR_LOG_D(WIFI_TAG, "Netif ipv6 addr status changed: 0x%02x", state);
  if ((state & IP6_ADDR_VALID) != 0) {
    QUOR_LOG_D(WIFI_TAG, "IPv6 address is valid");
    quor_semaphore_release(instance->ipv6_ready_semaphore);
  } else if (state == IP6_ADDR_DUPLICATED) {
    QUOR_LOG_W(WIFI_TAG, "Duplicate IPv6 address detected (possible false positive)");
    quor_semaphore_release(instance->ipv6_ready_semaphore);
  }
}

// --- Frames from the network processor -----------------------------------------------------------

// Driver thread: an IPv6 frame for the local stack.
void local_input(Wifi* wifi, const uint8_t* frame, uint16_t length) {
  struct netif* netif = wifi->netif;
  // While the link-local address is still being checked for duplicates, our own frames
  // reflected back by the access point would read as another node claiming the address.
  if (netif_ip6_addr_state(netif, 0) != IP6_ADDR_PREFERRED &&
      memcmp(frame + ETH_HWADDR_LEN, netif->hwaddr, ETH_HWADDR_LEN) == 0 &&
      memcmp(frame, netif->hwaddr, ETH_HWADDR_LEN) != 0) {
    QUOR_LOG_W(WIFI_TAG, "Dropping packet");
    return;
  }
  struct pbuf* chain = pbuf_alloc(PBUF_RAW, length, PBUF_POOL);
  if (chain == nullptr) return;
  uint16_t copied = 0;
  for (struct pbuf* segment = chain; segment != nullptr; segment = segment->next) {
    memcpy(segment->payload, frame + copied, segment->len);
    copied = static_cast<uint16_t>(copied + segment->len);
  }
  if (netif->input(chain, netif) != ERR_OK) pbuf_free(chain);
}

}  // namespace

// --- The interface's operations --------------------------------------------------------------------

void wifi_net_tcpip_init(Wifi* wifi, const uint8_t mac[6]) {
  quor_check(wifi != nullptr && instance == nullptr);
  instance = wifi;
  wifi->netif = new netif();
  memcpy(mac_to_set, mac, ETH_HWADDR_LEN);
  run_on_tcpip_thread(wifi, add_netif);
}

void wifi_net_tcpip_netif_up(Wifi* wifi) {
  quor_check(wifi != nullptr && wifi->netif != nullptr);
  // A release left over from an earlier up must not end this wait early.
  while (quor_semaphore_acquire(wifi->ipv6_ready_semaphore, 0) == QuorStatusOk) {
  }
  LOCK_TCPIP_CORE();
  netif_add_ext_callback(&address_status_callback, on_address_status);
  UNLOCK_TCPIP_CORE();
  run_on_tcpip_thread(wifi, netif_up);
  const QuorStatus waited =
      quor_semaphore_acquire(wifi->ipv6_ready_semaphore, quor_ms_to_ticks(kIpv6ReadyTimeoutMs));
  LOCK_TCPIP_CORE();
  netif_remove_ext_callback(&address_status_callback);
  UNLOCK_TCPIP_CORE();
  if (waited == QuorStatusErrorTimeout) {
    QUOR_LOG_W(WIFI_TAG, "IPv6 configuration failed in %d ms, continuing anyway", static_cast<int>(kIpv6ReadyTimeoutMs));
  } else {
    quor_check(waited == QuorStatusOk);
  }
  char text[IP6ADDR_STRLEN_MAX];
  LOCK_TCPIP_CORE();
  ip6addr_ntoa_r(netif_ip6_addr(wifi->netif, 0), text, sizeof text);
  UNLOCK_TCPIP_CORE();
  QUOR_LOG_I(WIFI_TAG, "IPv6 link-local addr: %s", text);
}

void wifi_net_tcpip_netif_down(Wifi* wifi) {
  quor_check(wifi != nullptr && wifi->netif != nullptr);
  run_on_tcpip_thread(wifi, netif_down);
}

// Intercom receive thread: the host's frame goes to the air as it lies in the receive buffer.
void wifi_net_data_from_host(const uint8_t* data, size_t size, void* context) {
  auto* wifi = static_cast<Wifi*>(context);
  const sl_status_t status = sl_wifi_send_raw_data_frame(SL_WIFI_CLIENT_INTERFACE, data, static_cast<uint16_t>(size));
  if (status == SL_STATUS_OK) return;
  ++wifi->drop_count;
  // A host sending into a lost link drops every frame: one line a second carries the total.
  const uint32_t now = quor_get_tick();
  if (wifi->drop_count == 1 || now - drop_reported_at >= quor_ms_to_ticks(kDropReportIntervalMs)) {
    drop_reported_at = now;
    QUOR_LOG_W(WIFI_TAG, "Dropped packet (%lu total), reason: 0x%lX", static_cast<unsigned long>(wifi->drop_count),
               static_cast<unsigned long>(status));
  }
}

// --- The driver's hooks ------------------------------------------------------------------------------

extern "C" {

sl_status_t sl_net_wifi_client_init(sl_net_interface_t, const sl_wifi_device_configuration_t* configuration) {
  return sl_wifi_init(configuration);
}

sl_status_t sl_net_wifi_client_deinit(sl_net_interface_t) { return sl_wifi_deinit(); }

sl_status_t sl_net_wifi_client_up(sl_net_interface_t interface, sl_net_profile_id_t profile_id) {
  sl_net_wifi_client_profile_t profile;
  sl_status_t status = sl_net_get_profile(interface, profile_id, &profile);
  if (status != SL_STATUS_OK) return status;
  status = sl_wifi_connect(SL_WIFI_CLIENT_INTERFACE, &profile.config, kJoinTimeoutMs);
  // Without the service (a firmware that only boots the driver) there is no interface to raise.
  if (status == SL_STATUS_OK && instance != nullptr) wifi_net_tcpip_netif_up(instance);
  return status;
}

sl_status_t sl_net_wifi_client_down(sl_net_interface_t) {
  if (instance != nullptr) wifi_net_tcpip_netif_down(instance);
  return sl_wifi_disconnect(SL_WIFI_CLIENT_INTERFACE);
}

// This firmware runs no access point of its own.
sl_status_t sl_net_wifi_ap_init(sl_net_interface_t, const sl_wifi_device_configuration_t*) {
  return SL_STATUS_NOT_SUPPORTED;
}
sl_status_t sl_net_wifi_ap_deinit(sl_net_interface_t) { return SL_STATUS_NOT_SUPPORTED; }
sl_status_t sl_net_wifi_ap_up(sl_net_interface_t, sl_net_profile_id_t) { return SL_STATUS_NOT_SUPPORTED; }
sl_status_t sl_net_wifi_ap_down(sl_net_interface_t) { return SL_STATUS_NOT_SUPPORTED; }

// Driver thread: every frame the network processor received. IPv6 goes to the local stack,
// everything else to the host.
sl_status_t sl_si91x_host_process_data_frame(sl_wifi_interface_t, sl_wifi_buffer_t* buffer) {
  Wifi* wifi = instance;
  if (wifi == nullptr) return SL_STATUS_OK;  // nobody to take it before the service's start-up
  auto* bytes = static_cast<uint8_t*>(sl_si91x_host_get_buffer_data(buffer, 0, nullptr));
  if (bytes == nullptr) return SL_STATUS_OK;
  uint16_t received;
  memcpy(&received, bytes, sizeof received);
  const uint8_t* frame = bytes + SL_SI91X_FRAME_DESCRIPTOR_SIZE;
  // Routed by the EtherType the frame carries (none in a runt: the padding is stale bytes).
  const bool ipv6 = wifi_data_ether_type(frame, received) == WifiDataEtherTypeIpv6;
  // The driver's buffer always holds the Ethernet minimum, so a short frame is sent padded.
  const uint16_t length = received < WifiDataFrameSizeMin ? static_cast<uint16_t>(WifiDataFrameSizeMin) : received;
  if (ipv6) {
    local_input(wifi, frame, length);
    return SL_STATUS_OK;
  }
  // A host that never opened the data channel would hold this thread, and with it every answer
  // of the network processor, for good: its frames are dropped instead.
  if (!intercom_channel_wait_until_ready(wifi->intercom_ch_data, 0)) return SL_STATUS_OK;
  const size_t sent = intercom_tx(wifi->intercom_ch_data, frame, length, QuorWaitForever);
  quor_check(sent == length);
  return SL_STATUS_OK;
}

}  // extern "C"

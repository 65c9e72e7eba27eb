/*
 * Forwards each C call declared in lwip_probe.h to lwIP or its system layer, reading the caller's
 * `void*` handle as the port's mailbox or mutex type. The control-block helpers wrap their stack
 * calls in the TCP/IP core lock; lwip_probe_udp_new_unlocked deliberately does not. A file-scope
 * loopback interface clones each packet it sends back into the stack's input unless `loop_lost` is
 * set, and a listener whose connections refuse all data lets bytes pile up in a receive queue.
 * lwip_probe_loop_connect must run before lwip_probe_loop_send, which writes on the client it
 * stores.
 */
#include "lwip_probe.h"

#include "lwip/ip_addr.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "lwip/stats.h"
#include "lwip/sys.h"
#include "lwip/tcp.h"
#include "lwip/tcpip.h"
#include "lwip/udp.h"

namespace {

// The header's contract that a handle is one pointer, null until created, rests on this
// reinterpretation of the caller's `void*` slot as the port's mailbox handle.
sys_mbox_t* box(void** mbox) { return reinterpret_cast<sys_mbox_t*>(mbox); }

// A null address keeps the all-zero IPv6 value, which lwIP binds as "any"; netstat then prints it
// as `*`.
ip_addr_t parse(const char* address) {
  ip_addr_t parsed = IPADDR6_INIT(0, 0, 0, 0);
  if (address != nullptr) ipaddr_aton(address, &parsed);
  return parsed;
}

netif loop_netif;
bool loop_lost = false;
tcp_pcb* loop_client = nullptr;
// Its contents are never set; only the lengths written from it matter.
char payload[1024];

// While `loop_lost` is set, success is reported but nothing is delivered, so TCP keeps the bytes
// unacknowledged. The clone is what goes back in; when input refuses it, the clone is freed here.
err_t loop_output(netif* interface, pbuf* packet, const ip6_addr_t* /*destination*/) {
  if (loop_lost) return ERR_OK;
  pbuf* copy = pbuf_clone(PBUF_RAW, PBUF_RAM, packet);
  if (copy == nullptr) return ERR_MEM;
  if (interface->input(copy, interface) != ERR_OK) pbuf_free(copy);
  return ERR_OK;
}

// Only the IPv6 output hook is set, matching the IPv6 control blocks the helpers create.
err_t loop_init(netif* interface) {
  interface->output_ip6 = loop_output;
  interface->mtu = 1500;
  interface->name[0] = 'l';
  interface->name[1] = 'p';
  return ERR_OK;
}

// Returning ERR_MEM leaves the pbuf with lwIP as refused data, which netstat shows as Recv-Q.
err_t refuse_everything(void*, tcp_pcb*, pbuf*, err_t) { return ERR_MEM; }

// Each accepted connection gets the refusing receive callback, so everything the client sends
// stays queued on the server side.
err_t accept_connection(void*, tcp_pcb* connection, err_t) {
  tcp_recv(connection, refuse_everything);
  return ERR_OK;
}

}  // namespace

extern "C" {

void lwip_probe_mbox_new(void** mbox, int size) { sys_mbox_new(box(mbox), size); }
void lwip_probe_mbox_post(void** mbox, void* message) { sys_mbox_post(box(mbox), message); }
int lwip_probe_mbox_trypost(void** mbox, void* message) { return sys_mbox_trypost(box(mbox), message); }
uint32_t lwip_probe_mbox_fetch(void** mbox, void** message, uint32_t timeout_ms) {
  return sys_arch_mbox_fetch(box(mbox), message, timeout_ms);
}
void lwip_probe_mbox_free(void** mbox) { sys_mbox_free(box(mbox)); }
uint32_t lwip_probe_mbox_errors(void) { return lwip_stats.sys.mbox.err; }
uint32_t lwip_probe_timeout_value(void) { return SYS_ARCH_TIMEOUT; }
int lwip_probe_err_mem(void) { return ERR_MEM; }
uint32_t lwip_probe_now(void) { return sys_now(); }
void lwip_probe_sys_init(void) { sys_init(); }
void lwip_probe_mutex_new(void** mutex) { sys_mutex_new(reinterpret_cast<sys_mutex_t*>(mutex)); }

void lwip_probe_thread_new(const char* name, void (*function)(void*), void* argument,
                           int stack_size) {
  // The priority argument is 0.
  sys_thread_new(name, function, argument, stack_size, 0);
}

void lwip_probe_udp_bind(const char* address, uint16_t port) {
  const ip_addr_t local = parse(address);
  LOCK_TCPIP_CORE();
  udp_bind(udp_new_ip_type(IPADDR_TYPE_V6), &local, port);
  UNLOCK_TCPIP_CORE();
}

void lwip_probe_tcp_bind(const char* address, uint16_t port) {
  const ip_addr_t local = parse(address);
  LOCK_TCPIP_CORE();
  tcp_bind(tcp_new_ip_type(IPADDR_TYPE_V6), &local, port);
  UNLOCK_TCPIP_CORE();
}

void lwip_probe_tcp_listen(const char* address, uint16_t port) {
  const ip_addr_t local = parse(address);
  LOCK_TCPIP_CORE();
  tcp_pcb* pcb = tcp_new_ip_type(IPADDR_TYPE_V6);
  tcp_bind(pcb, &local, port);
  tcp_listen(pcb);
  UNLOCK_TCPIP_CORE();
}

void lwip_probe_loop_connect(const char* address, uint16_t server_port, uint16_t client_port) {
  ip_addr_t local = parse(address);
  LOCK_TCPIP_CORE();
  // Received packets are passed to tcpip_input, so they reach the stack through the tcpip thread.
  netif_add(&loop_netif, nullptr, loop_init, tcpip_input);
  s8_t slot = 0;
  netif_add_ip6_address(&loop_netif, ip_2_ip6(&local), &slot);
  // Marked preferred at once, so the address can be used as a source without waiting for
  // duplicate-address detection.
  netif_ip6_addr_set_state(&loop_netif, slot, IP6_ADDR_PREFERRED);
  netif_set_up(&loop_netif);
  netif_set_link_up(&loop_netif);
  // netif_add_ip6_address gave the address the interface's zone; the control blocks use that.
  ip_addr_copy_from_ip6(local, *netif_ip6_addr(&loop_netif, slot));
  tcp_pcb* listener = tcp_new_ip_type(IPADDR_TYPE_V6);
  tcp_bind(listener, &local, server_port);
  // tcp_listen hands back a separate listening block, so the variable is replaced before the
  // accept callback is set.
  listener = tcp_listen(listener);
  tcp_accept(listener, accept_connection);
  loop_client = tcp_new_ip_type(IPADDR_TYPE_V6);
  tcp_bind(loop_client, &local, client_port);
  tcp_connect(loop_client, &local, server_port, nullptr);
  UNLOCK_TCPIP_CORE();
}

void lwip_probe_loop_send(uint16_t length, bool lost) {
  LOCK_TCPIP_CORE();
  // Set before the write, so it decides the fate of this segment and of any retransmission while
  // it stays set.
  loop_lost = lost;
  // With the copy flag, lwIP takes its own copy of the bytes.
  tcp_write(loop_client, payload, length, TCP_WRITE_FLAG_COPY);
  tcp_output(loop_client);
  UNLOCK_TCPIP_CORE();
}

// The new block is neither bound nor kept.
void lwip_probe_udp_new_unlocked(void) { udp_new_ip_type(IPADDR_TYPE_V6); }

}  // extern "C"

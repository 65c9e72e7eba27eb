#include "lwip_probe.h"

#include "lwip/ip_addr.h"
#include "lwip/stats.h"
#include "lwip/sys.h"
#include "lwip/tcp.h"
#include "lwip/tcpip.h"
#include "lwip/udp.h"

namespace {

sys_mbox_t* box(void** mbox) { return reinterpret_cast<sys_mbox_t*>(mbox); }

ip_addr_t parse(const char* address) {
  ip_addr_t parsed = IPADDR6_INIT(0, 0, 0, 0);
  if (address != nullptr) ipaddr_aton(address, &parsed);
  return parsed;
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

void lwip_probe_udp_new_unlocked(void) { udp_new_ip_type(IPADDR_TYPE_V6); }

}  // extern "C"

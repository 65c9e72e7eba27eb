// The firmware half of the lwIP tests: thin calls into the stack and its system layer, which
// the image hides, compiled into a test image (the firmware plus this file). Call on firmware
// threads.
#pragma once

#include <stddef.h>
#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The system layer's mailboxes; `mbox` points at the caller's handle (null until created).
void lwip_probe_mbox_new(void** mbox, int size);
void lwip_probe_mbox_post(void** mbox, void* message);
int lwip_probe_mbox_trypost(void** mbox, void* message);  // lwIP's err_t
uint32_t lwip_probe_mbox_fetch(void** mbox, void** message, uint32_t timeout_ms);
void lwip_probe_mbox_free(void** mbox);
uint32_t lwip_probe_mbox_errors(void);  // lwIP's mailbox error counter
uint32_t lwip_probe_timeout_value(void);  // SYS_ARCH_TIMEOUT
int lwip_probe_err_mem(void);             // ERR_MEM
uint32_t lwip_probe_now(void);            // sys_now
void lwip_probe_sys_init(void);
// lwIP mutexes; `mutex` points at the caller's handle (null until created).
void lwip_probe_mutex_new(void** mutex);

// Starts `function(argument)` on a thread of the system layer.
void lwip_probe_thread_new(const char* name, void (*function)(void*), void* argument,
                           int stack_size);

// Control blocks, created under the core lock. `address` is IPv6 text, or null for any.
void lwip_probe_udp_bind(const char* address, uint16_t port);
void lwip_probe_tcp_bind(const char* address, uint16_t port);
void lwip_probe_tcp_listen(const char* address, uint16_t port);
// A connection over an interface that hands every packet it sends back to the stack: a
// listener on `address`:`server_port` whose connections refuse every byte they receive, and a
// client bound to `client_port` that connects to it.
void lwip_probe_loop_connect(const char* address, uint16_t server_port, uint16_t client_port);
// The client sends `length` bytes; while `lost` the interface drops what it is given, so nothing
// is acknowledged.
void lwip_probe_loop_send(uint16_t length, bool lost);
// Creates a UDP control block without holding the core lock (a programming error).
void lwip_probe_udp_new_unlocked(void);

#ifdef __cplusplus
}
#endif

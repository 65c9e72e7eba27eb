// lwIP's configuration in the firmware image: an IPv6-only stack (link-local addresses,
// neighbour discovery, MLD) with UDP and TCP over one Ethernet interface, running its own thread
// on the core runtime with core locking, and statistics for `netstat`.
//
// Memory budget. The firmware heap (204,956 bytes) is shared by every service, and the firmware's
// allocator never fails softly: exhaustion stops the device. A network stack must be able to
// refuse a packet instead, so lwIP never allocates from the firmware heap per packet. Its own heap
// is one block of MEM_SIZE bytes taken from the firmware heap once, at start (sys_init), and every
// lwIP pool lives inside that block (MEMP_MEM_MALLOC): pbufs, control blocks, timeouts and
// messages all come from there and run out there, where lwIP counts the failure and drops.
// What the stack takes from the firmware heap, all of it at start:
//   lwIP heap (pools and PBUF_RAM)   16,384 + 64 bytes
//   lwIP thread stack                 3,072 bytes (+ thread record)
//   tcpip mailbox                    TCPIP_MBOX_SIZE pointers
//   the stack's mutexes              a few dozen bytes each
// about 20 KiB, a tenth of the heap. 16 KiB holds ten full-size Ethernet frames in flight (pool
// buffers of 1,536 bytes) beside the control blocks, enough for Matter's UDP traffic and a few
// TCP connections with two segments in flight each.
#pragma once

// --- Operating system -------------------------------------------------------------------------
#define NO_SYS 0
#define SYS_LIGHTWEIGHT_PROT 1
#define LWIP_TCPIP_CORE_LOCKING 1
#define LWIP_TCPIP_CORE_LOCKING_INPUT 0
// Every call into the stack from outside its thread must hold the core lock: checked on entry.
#define LWIP_ASSERT_CORE_LOCKED() sys_check_core_locking()
// Stops the system unless the calling thread holds the core lock (or the stack's thread is not
// running yet). The system layer (lwip_glue) provides it.
#ifdef __cplusplus
extern "C"
#endif
void sys_check_core_locking(void);
#define TCPIP_THREAD_NAME "tcpip_thread"
#define TCPIP_THREAD_STACKSIZE 3072
#define TCPIP_THREAD_PRIO 16
#define TCPIP_MBOX_SIZE 16
#define DEFAULT_THREAD_STACKSIZE 1024
#define DEFAULT_RAW_RECVMBOX_SIZE 8
#define DEFAULT_UDP_RECVMBOX_SIZE 8
#define DEFAULT_TCP_RECVMBOX_SIZE 8
#define DEFAULT_ACCEPTMBOX_SIZE 4
#define LWIP_NETCONN 1
#define LWIP_SOCKET 0
#define LWIP_NETIF_API 0
#define LWIP_TIMERS 1

// --- Memory (see the budget above) ------------------------------------------------------------
#define MEM_LIBC_MALLOC 0
#define MEMP_MEM_MALLOC 1
#define MEM_ALIGNMENT 8
#define MEM_SIZE 16384
// The lwIP heap's block, allocated by the system layer's sys_init before lwIP initialises it.
#define LWIP_RAM_HEAP_POINTER lwip_port_ram_heap
// Pool limits matter to lwIP's own checks only: with MEMP_MEM_MALLOC the pools draw on MEM_SIZE.
#define MEMP_NUM_RAW_PCB 2
#define MEMP_NUM_UDP_PCB 8
#define MEMP_NUM_TCP_PCB 6
#define MEMP_NUM_TCP_PCB_LISTEN 4
#define MEMP_NUM_TCP_SEG 16
#define MEMP_NUM_PBUF 16
#define MEMP_NUM_NETBUF 4
#define MEMP_NUM_NETCONN 8
#define MEMP_NUM_TCPIP_MSG_API 8
#define MEMP_NUM_TCPIP_MSG_INPKT 16
#define MEMP_NUM_ND6_QUEUE 4
#define MEMP_NUM_MLD6_GROUP 6
#define MEMP_NUM_REASSDATA 2
#define MEMP_NUM_FRAG_PBUF 6
#define PBUF_POOL_SIZE 10

// --- Protocols --------------------------------------------------------------------------------
#define LWIP_IPV4 0
#define LWIP_ARP 0
#define LWIP_DHCP 0
#define LWIP_AUTOIP 0
#define LWIP_IGMP 0
#define LWIP_DNS 0
#define LWIP_IPV6 1
#define LWIP_IPV6_MLD 1
#define LWIP_IPV6_AUTOCONFIG 1
#define LWIP_IPV6_DUP_DETECT_ATTEMPTS 1
#define LWIP_IPV6_NUM_ADDRESSES 3
#define LWIP_IPV6_FRAG 1
#define LWIP_IPV6_REASS 1
// Reassembly keeps its bookkeeping beside the fragment header, not inside it, which a 64-bit
// build (the simulator's default preset) needs and a 32-bit one tolerates.
#define IPV6_FRAG_COPYHEADER 1
#define LWIP_ND6_QUEUEING 1
#define LWIP_ICMP6 1
#define LWIP_RAW 1
#define LWIP_UDP 1
#define LWIP_TCP 1
#define TCP_MSS 1440  // 1500 bytes of Ethernet payload less the IPv6 and TCP headers
#define TCP_WND (2 * TCP_MSS)
#define TCP_SND_BUF (2 * TCP_MSS)
#define TCP_LISTEN_BACKLOG 1
#define LWIP_ETHERNET 1
#define ETHARP_SUPPORT_VLAN 0
#define LWIP_NETIF_STATUS_CALLBACK 1
#define LWIP_NETIF_LINK_CALLBACK 1
#define LWIP_NETIF_EXT_STATUS_CALLBACK 1
#define LWIP_NETIF_HOSTNAME 0
#define LWIP_HAVE_LOOPIF 0
#define LWIP_NETIF_LOOPBACK 0

// --- Checksums: computed in software, there is no offload on this interface ---------------------
#define LWIP_CHECKSUM_ON_COPY 0

// --- Statistics: netstat shows the pools -------------------------------------------------------
#define LWIP_STATS 1
#define LWIP_STATS_DISPLAY 0
#define MEM_STATS 1
#define MEMP_STATS 1
#define SYS_STATS 1
#define LINK_STATS 1
#define IP6_STATS 1
#define ICMP6_STATS 1
#define ND6_STATS 1
#define MLD6_STATS 1
#define UDP_STATS 1
#define TCP_STATS 1
// The pools' descriptions are what netstat -s names them by.
#define LWIP_DEBUG 1
#define LWIP_DBG_MIN_LEVEL LWIP_DBG_LEVEL_SERIOUS
#define LWIP_DBG_TYPES_ON LWIP_DBG_OFF

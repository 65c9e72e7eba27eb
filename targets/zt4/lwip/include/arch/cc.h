// lwIP's compiler and platform definitions for the firmware (the Cortex-M4F and its simulated
// board alike): the C library's fixed-width types, little-endian, and the stack's diagnostics,
// assertions and random numbers routed to the core runtime (lwip_glue).
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// lwIP's failed assertion is a programming error like any other: it takes the crash path.
__attribute__((noreturn)) void lwip_port_assert(const char* message, int line, const char* file);
// lwIP's diagnostic lines, logged at Debug level.
void lwip_port_diag(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Random numbers for ports, sequence numbers and neighbour discovery, from the hardware layer.
uint32_t lwip_port_rand(void);
// The lwIP heap's memory: taken from the firmware heap by sys_init, before lwIP initialises it.
extern uint8_t* lwip_port_ram_heap;

#ifdef __cplusplus
}
#endif

#define LWIP_PLATFORM_ASSERT(message) lwip_port_assert((message), __LINE__, __FILE__)
#define LWIP_PLATFORM_DIAG(arguments) lwip_port_diag arguments
#define LWIP_RAND() lwip_port_rand()
// Sockets are not built; the error table of the connection API uses lwIP's own errno values.
#define LWIP_PROVIDE_ERRNO 1
#define LWIP_TIMEVAL_PRIVATE 0

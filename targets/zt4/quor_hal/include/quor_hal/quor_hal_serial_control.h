// The serial control: hands out exclusive ownership of the serial ports and routes the system
// log to a port nobody owns (by default the ULP UART at 230,400 baud).
//
// Ownership and log routing change only on the control's thread "SerialControlDriver"; every
// request below is synchronous: the caller waits until that thread has served it. Requests are
// for threads only (not from interrupts, not from the control's own thread).
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "quor_hal/quor_hal_serial.h"

#ifdef __cplusplus
extern "C" {
#endif

// Creates the control and its thread, then puts the log on the ULP UART at 230,400 baud.
// Called once from hardware start-up; a second call crashes.
void quor_hal_serial_control_init(void);

// The handle of port `id` (below QuorHalSerialIdMax), now owned by the caller, or null while
// another owner has it. Taking the log port moves the log off it. The port is not initialised:
// the owner calls quor_hal_serial_init.
QuorHalSerialHandle* quor_hal_serial_control_acquire(QuorHalSerialId id);
// Gives an owned port back (crashes if it is not owned): de-initialises it and, if it is the
// configured log port, puts the log on it again.
void quor_hal_serial_control_release(QuorHalSerialHandle* handle);
// Whether port `id` has an owner.
bool quor_hal_serial_control_is_busy(QuorHalSerialId id);

// Routes the log to port `id` at `baud` (9,600..4,000,000), or nowhere for QuorHalSerialIdMax.
// A port that is owned gets the log when it is released. Out-of-range arguments or a baud rate
// the port does not support crash. Does nothing before quor_hal_serial_control_init.
void quor_hal_serial_control_set_logging_config(QuorHalSerialId id, uint32_t baud);

// Ends the control's thread once every request queued before it has been served; later
// requests are never answered.
void quor_hal_serial_control_stop(void);

#ifdef __cplusplus
}
#endif

// The intercom line: USART0's other end, the host MCU's UART.
//
// A peer is host code that plays the host MCU on the device's virtual timeline (the host
// library's in-process transport, a test, a socket bridge). It sees each byte the device sends
// when its stop bit ends, sends bytes that reach the device at the line's speed (the baud rate
// programmed into USART0, 8N1: 10 bit times a byte), drives its RTS, which is the device's CTS,
// and sees the device's RTS. Both ends use hardware flow control and check the other's RTS
// before they start a byte, so a de-asserted RTS stops the other side after the byte on the
// wire.
//
// Without a peer nobody is connected: the device's CTS reads de-asserted (a pulled-up pad) and
// what the device sends is lost.
//
// Threading: every function here, and every callback of the peer, runs on the machine's CPU
// thread (in a device event, a Machine::schedule or Machine::post_external callback, or a call
// from firmware code), or on the controller's thread between runs. Callbacks may call the
// functions below, including send and set_rts.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include <cstdint>

namespace sim {

class Usart0Peer {
 public:
  virtual ~Usart0Peer() = default;
  // A byte from the device, complete at virtual time `time_ns` (or later, when the peer had
  // stopped reading and resumes).
  virtual void on_byte(uint8_t byte, uint64_t time_ns) = 0;
  // The device's RTS changed; true while the device can take bytes.
  virtual void on_device_rts(bool asserted, uint64_t time_ns) {
    (void)asserted;
    (void)time_ns;
  }
};

// Connects `peer` (null: nobody) in place of the current one, which is forgotten along with the
// bytes it had queued but not yet started. A new peer's RTS starts asserted (ready to take
// bytes). The peer must outlive its attachment.
void attach_intercom_peer(Usart0Peer* peer);

// The peer's RTS, i.e. the device's CTS. Asserted means the device may send.
void intercom_peer_set_rts(bool asserted);
// Queues bytes for the device. They go out back to back, each starting once the previous one
// ended and the device's RTS is asserted. Ignored while no peer is attached.
void intercom_peer_send(const uint8_t* data, size_t size);
// Bytes queued by the peer that have not reached the device yet (the one on the wire included).
size_t intercom_peer_queued(void);
// The device's RTS as the peer sees it now.
bool intercom_device_rts(void);

}  // namespace sim

extern "C" {
#endif

// Line faults, for tests and the simulator's control socket.
//
// The next byte from the peer reaches the device with one data bit flipped (the line keeps no
// other trace: no framing error).
void sim_intercom_corrupt_next_byte(void);
// While held, the device's CTS reads de-asserted whatever the peer's RTS is.
void sim_intercom_hold_cts(bool hold);
// While stopped, the peer does not drain its side: bytes from the device gather in its 16-byte
// receive FIFO and, once that is full, its RTS goes inactive. Resuming hands the gathered
// bytes to the peer at the current time.
void sim_intercom_stop_reading(bool stop);

#ifdef __cplusplus
}
#endif

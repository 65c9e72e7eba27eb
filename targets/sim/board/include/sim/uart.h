// Receive-line events of the board's UARTs, for tests.
#pragma once

#include <cstdint>

namespace sim {

enum class UartPort { Usart0, Uart1, UlpUart };

enum class UartLineEvent {
  FramingError,  // `byte` arrives without its stop bit
  Overrun,       // a byte arrives while the receiver cannot take it: it is lost
  Break,         // the line is held low for a whole frame: a 0 byte with break and framing
};

// The receiver of `port` sees `event` now. On the CPU thread or between runs.
void uart_inject_line_event(UartPort port, UartLineEvent event, uint8_t byte = 0);

}  // namespace sim

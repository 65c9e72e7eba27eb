// The serial side of the board: the chip's UARTs and DMA engine on the bus, and what is wired
// to the UARTs.
//   USART0    -> the intercom line (a peer on the host side, sim/intercom_line.h)
//   UART1     -> nothing connected
//   ULP UART  -> the log port (Machine::log_port_write, byte by byte as each leaves the port)
//
// Built on first use; its models join the machine once the machine exists, in a fixed order.
#pragma once

#include "bus.h"
#include "intercom_line.h"
#include "uart_model.h"
#include "udma_model.h"

namespace sim {

class SerialBoard {
 public:
  static SerialBoard& get();

  Bus bus;
  Udma dma{bus};
  Uart usart0{"usart0", 38, true};
  Uart uart1{"uart1", 39, false};
  Uart ulp_uart{"ulp_uart", 12, false};
  IntercomLine intercom{usart0};

 private:
  SerialBoard();
  void join_machine();

  bool joined_ = false;
};

}  // namespace sim

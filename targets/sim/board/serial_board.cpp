/*
 * Builds the board's serial side once and ties it to the bus, the lines and the machine. The
 * constructor maps the three UARTs, the DMA engine with its routing block and the two clock blocks
 * onto the bus, connects each UART to its line, and wires the DMA engine and the two main UARTs
 * both ways: the engine polls the UARTs' request lines and the UARTs poke the engine through their
 * request hooks. get() builds the board on first use and, on the first call after the machine
 * exists, adds the timed models to it. The host-side helpers and the extern "C" bus functions all
 * go through get(), and a bus fault or a failed mapping halts the machine with the address or size
 * in the message.
 */
#include "serial_board.h"

#include <cstdio>
#include <string>

#include "board_state.h"
#include "board_time.h"
#include "sim/bus.h"
#include "sim/intercom_line.h"
#include "sim/machine.h"
#include "sim/uart.h"
#include "sim/uart_registers.h"
#include "sim/udma_registers.h"

namespace sim {

namespace {

// The log port: what the ULP UART sends goes to the machine's log output.
class LogPortLine final : public SerialLine {
 public:
  // Each byte goes to the log output alone, as soon as its stop bit ends; the wire time is not
  // used.
  void on_device_byte(uint8_t byte, uint64_t /*time_ns*/) override {
    Machine::instance().log_port_write(&byte, 1);
  }
  // CTS always reads asserted, so nothing on this line can hold the transmitter back.
  bool cts_asserted() const override { return true; }
  void on_device_rts(bool /*asserted*/, uint64_t /*time_ns*/) override {}
};

// A port with nothing on its pads: bytes vanish, nothing arrives.
class UnconnectedLine final : public SerialLine {
 public:
  void on_device_byte(uint8_t /*byte*/, uint64_t /*time_ns*/) override {}
  bool cts_asserted() const override { return true; }
  void on_device_rts(bool /*asserted*/, uint64_t /*time_ns*/) override {}
};

// The M4 clock configuration's UART fields. A source switch completes at once.
class M4UartClocks final : public BusDevice {
 public:
  // Offsets other than the two registers read as 0.
  uint32_t read(uint32_t offset) override {
    if (offset == uart_clock::kUsartClockConfig) return config_;
    if (offset == uart_clock::kClockSwitchStatus) return switched_;
    return 0;
  }
  void write(uint32_t offset, uint32_t value) override {
    if (offset != uart_clock::kUsartClockConfig) return;
    using namespace uart_clock;
    // XOR of the new and old words leaves only the changed bits, so a switch bit is set only when
    // that UART's source field actually changes. For example, with config 0, a write that sets the
    // USART0 source field to 1 sets kSwitchedUsart0. This device only ever sets bits in switched_,
    // so they stay set.
    if (((value ^ config_) >> kUsart0SourceShift & kFieldMask) != 0) switched_ |= kSwitchedUsart0;
    if (((value ^ config_) >> kUart1SourceShift & kFieldMask) != 0) switched_ |= kSwitchedUart1;
    config_ = value;
  }

 private:
  uint32_t config_ = 0;
  uint32_t switched_ = 0;
};

// The ULP clock configuration: a plain register.
class UlpUartClock final : public BusDevice {
 public:
  uint32_t read(uint32_t offset) override {
    return offset == uart_clock::kUlpUartClockConfig ? config_ : 0;
  }
  void write(uint32_t offset, uint32_t value) override {
    if (offset == uart_clock::kUlpUartClockConfig) config_ = value;
  }

 private:
  uint32_t config_ = 0;
};

// USART0's CTS pad (HP 56): the peer's RTS drives it low while asserted.
constexpr uint8_t kUsart0CtsPad = 56;

// Before the machine exists nothing is driven; join_machine calls this again with the line's
// current CTS state. The pad's contact state follows the peer, and update() lets the GPIO model
// recompute the pad.
void drive_cts_pad(bool asserted) {
  if (!Machine::exists()) return;
  board_detail::GpioModel& gpio = board_detail::board().gpio;
  gpio.pad(board_detail::kHp, kUsart0CtsPad).contact_closed = asserted;
  gpio.update(board_detail::kHp, kUsart0CtsPad);
}

// These lines and clock blocks live at namespace scope; the board keeps only pointers to them.
LogPortLine log_port_line;
UnconnectedLine uart1_line;
M4UartClocks m4_uart_clocks;
UlpUartClock ulp_uart_clock;

// Ten characters plus the terminator fit the buffer, e.g. 31 becomes "0x0000001F".
std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", value);
  return text;
}

// UlpUart and any value outside the enumeration fall through to the ULP UART.
Uart& uart_of(UartPort port) {
  SerialBoard& board = SerialBoard::get();
  switch (port) {
    case UartPort::Usart0: return board.usart0;
    case UartPort::Uart1: return board.uart1;
    case UartPort::UlpUart: break;
  }
  return board.ulp_uart;
}

}  // namespace

SerialBoard::SerialBoard() {
  bus.attach(uart::kUsart0Base, uart::kBlockSize, &usart0);
  bus.attach(uart::kUart1Base, uart::kBlockSize, &uart1);
  bus.attach(uart::kUlpUartBase, uart::kBlockSize, &ulp_uart);
  bus.attach(udma::kBase, udma::kBlockSize, &dma);
  bus.attach(udma::kM4PeripheralBase, udma::kM4PeripheralBlockSize, &dma.routing_block());
  bus.attach(uart_clock::kM4ClockBase, uart_clock::kBlockSize, &m4_uart_clocks);
  bus.attach(uart_clock::kUlpClockBase, uart_clock::kBlockSize, &ulp_uart_clock);
  // The bus can ask whether an address range holds an end pointer of an enabled DMA channel.
  bus.set_window_in_use(
      [this](uint32_t first, uint32_t end) { return dma.uses_bus_range(first, end); });

  usart0.connect(&intercom);
  // The intercom drives USART0's CTS pad through this hook whenever the peer's RTS changes.
  intercom.set_cts_pad_hook(drive_cts_pad);
  uart1.connect(&uart1_line);
  ulp_uart.connect(&log_port_line);

  // The engine polls these to decide whether a channel may move an item; the hooks below make a
  // UART ask the engine to look again.
  dma.set_request_line(udma::kChannelUsart0Rx, [this] { return usart0.dma_rx_request(); });
  dma.set_request_line(udma::kChannelUsart0Tx, [this] { return usart0.dma_tx_request(); });
  dma.set_request_line(udma::kChannelUart1Rx, [this] { return uart1.dma_rx_request(); });
  dma.set_request_line(udma::kChannelUart1Tx, [this] { return uart1.dma_tx_request(); });
  usart0.set_dma_request_hook([this] { dma.request(); });
  uart1.set_dma_request_hook([this] { dma.request(); });
}

SerialBoard& SerialBoard::get() {
  static SerialBoard* board =
      new SerialBoard();  // never destroyed: parked CPU threads may outlive main
  // Joining is checked on every call, so the first call made after the machine exists joins,
  // whatever it is.
  if (!board->joined_ && Machine::exists()) board->join_machine();
  return *board;
}

void SerialBoard::join_machine() {
  joined_ = true;
  Machine& machine = Machine::instance();
  // The models are added in this fixed order: USART0, the intercom, UART1, the ULP UART.
  machine.add_device(&usart0);
  machine.add_device(&intercom);
  machine.add_device(&uart1);
  machine.add_device(&ulp_uart);
  // A peer attached before the machine existed has not driven the CTS pad yet.
  drive_cts_pad(intercom.cts_asserted());
  // The port keeps sending after the CPU stopped: a crash report reaches the log whole.
  machine.add_halt_hook([this] { ulp_uart.drain_transmitter(); });
}

void attach_intercom_peer(Usart0Peer* peer) { SerialBoard::get().intercom.attach(peer); }
void intercom_peer_set_rts(bool asserted) { SerialBoard::get().intercom.set_peer_rts(asserted); }
void intercom_peer_send(const uint8_t* data, size_t size) {
  SerialBoard::get().intercom.send(data, size);
}
size_t intercom_peer_queued(void) { return SerialBoard::get().intercom.queued(); }
bool intercom_device_rts(void) { return SerialBoard::get().usart0.rts_asserted(); }

// A framing error stores the given byte with the framing flag, a break stores 0 with break and
// framing, and an overrun sets the flag without storing anything.
void uart_inject_line_event(UartPort port, UartLineEvent event, uint8_t byte) {
  Uart& uart = uart_of(port);
  switch (event) {
    case UartLineEvent::FramingError: uart.receive(byte, uart::kLsrFraming); break;
    case UartLineEvent::Overrun: uart.receive_overrun(); break;
    case UartLineEvent::Break: uart.receive(0, uart::kLsrBreak | uart::kLsrFraming); break;
  }
}

}  // namespace sim

using sim::Machine;
using sim::SerialBoard;

extern "C" {

// Only 4-byte accesses are made here; a failed read halts the machine.
uint32_t sim_bus_read32(uint32_t address) {
  const std::optional<uint32_t> value = SerialBoard::get().bus.read(address, 4);
  if (!value) Machine::instance().halt("bus fault: read of " + sim::hex(address));
  return *value;
}

void sim_bus_write32(uint32_t address, uint32_t value) {
  if (!SerialBoard::get().bus.write(address, 4, value)) {
    Machine::instance().halt("bus fault: write of " + sim::hex(address));
  }
}

uint32_t sim_bus_map_memory(const volatile void* memory, uint32_t size) {
  const uint32_t address = SerialBoard::get().bus.map_memory(memory, size);
  // The bus returns address 0 when it has no window for the memory.
  if (address == 0)
    Machine::instance().halt("bus: no window for " + std::to_string(size) + " bytes of memory");
  return address;
}

void sim_intercom_corrupt_next_byte(void) { SerialBoard::get().intercom.corrupt_next_byte(); }
void sim_intercom_hold_cts(bool hold) { SerialBoard::get().intercom.hold_cts(hold); }
void sim_intercom_stop_reading(bool stop) { SerialBoard::get().intercom.stop_reading(stop); }

}  // extern "C"

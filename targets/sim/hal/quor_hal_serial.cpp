// The UARTs: port set-up, polled and blocking byte transfer, DMA transfers and the interrupt
// handlers.
#include "quor_hal/quor_hal_serial.h"

#include "cmsis/cortex_m4.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_status.h"
#include "quor_hal/quor_hal_bus.h"
#include "quor_hal/quor_hal_cortex.h"
#include "quor_hal/quor_hal_dma.h"
#include "quor_hal/quor_hal_gpio.h"
#include "quor_hal_serial_internal.h"
#include "sim/bus.h"
#include "sim/uart_registers.h"

namespace {

namespace uart = sim::uart;
namespace uart_clock = sim::uart_clock;

// Enforced only by quor_hal_serial_is_baud_rate_supported; set_baud_rate rejects only 0.
constexpr uint32_t kMinBaud = 9600;
constexpr uint32_t kMaxBaud = 11250000;
// Upper bound on the size of one DMA transfer, checked by check_dma_size.
constexpr size_t kMaxDmaItems = 1024;
// Marks the ULP UART, which has no DMA channels in kResources.
constexpr uint16_t kNoDmaChannel = 65535;
constexpr uint32_t kPinCount = 4;
constexpr uint32_t kMicrosecondsPerMillisecond = 1000;

// Clock sources of the ports: USART0 and UART1 from the SoC PLL, the ULP UART from its own.
constexpr uint32_t kUartClockSource = 1;
constexpr uint32_t kUlpUartClockSource = 6;

constexpr GpioAltFn kFunctionUsart0 = GpioAltFn2USART0_TX;
constexpr GpioAltFn kFunctionUart1Tx = GpioAltFn9UART1_TX;
constexpr GpioAltFn kFunctionUart1Rx = GpioAltFn6UART1_RX;
constexpr GpioAltFn kFunctionUlpToHp = GpioAltFn6ULP_TO_HP;
constexpr GpioAltFn kFunctionUlpUartHp = static_cast<GpioAltFn>(9);
constexpr GpioAltFn kFunctionUlpUartUlp = GpioAltFn3ULP_UART_RX;

// The board's serial pads.
constexpr GpioPin gpio_usart0_rts = {GpioTypeHp, 53};
constexpr GpioPin gpio_usart0_tx = {GpioTypeHp, 54};
constexpr GpioPin gpio_usart0_rx = {GpioTypeHp, 55};
constexpr GpioPin gpio_usart0_cts = {GpioTypeHp, 56};
constexpr GpioPin gpio_uart1_tx = {GpioTypeUlp, 11};
constexpr GpioPin gpio_uart1_tx_hp = {GpioTypeHp, 75};  // internal
constexpr GpioPin gpio_uart1_rx = {GpioTypeUlp, 8};
constexpr GpioPin gpio_uart1_rx_hp = {GpioTypeHp, 72};  // internal
constexpr GpioPin gpio_ulpuart_tx = {GpioTypeHp, 9};
constexpr GpioPin gpio_ulpuart_rx = {GpioTypeHp, 8};
constexpr GpioPin gpio_ulpuart_ulp_tx = {GpioTypeUlp, 2};
constexpr GpioPin gpio_ulpuart_ulp_rx = {GpioTypeUlp, 3};

// Fixed description of one port. The gpio entries follow the TX, RX, RTS, CTS order used in
// kResources.
struct QuorHalSerialResources {
  uint32_t periph;                 // register block
  const GpioPin* gpio[kPinCount];  // by QuorHalSerialPin; null where the port has no pad
  uint16_t dma_rx_channel;
  uint16_t dma_tx_channel;
  IRQn_Type irqn;
};

constexpr QuorHalSerialResources kResources[QuorHalSerialIdMax] = {
    {uart::kUsart0Base,
     {&gpio_usart0_tx, &gpio_usart0_rx, &gpio_usart0_rts, &gpio_usart0_cts},
     QuorHalDmaChannelSrcUsart0,
     QuorHalDmaChannelDstUsart0,
     38},
    {uart::kUart1Base,
     {&gpio_uart1_tx, &gpio_uart1_rx, nullptr, nullptr},
     QuorHalDmaChannelSrcUart1,
     QuorHalDmaChannelDstUart1,
     39},
    {uart::kUlpUartBase,
     {&gpio_ulpuart_tx, &gpio_ulpuart_rx, nullptr, nullptr},
     kNoDmaChannel,
     kNoDmaChannel,
     12},
};

// Per-port runtime state. A non-null handle marks the port as claimed by quor_hal_serial_init
// until quor_hal_serial_deinit clears it.
struct QuorHalSerial {
  QuorHalSerialHandle* handle;  // the handle that initialised the port; null while it is not
  QuorHalSerialRxCallback rx_callback;
  QuorHalSerialTxCallback tx_callback;
  void* rx_callback_context;
  void* tx_callback_context;
};

QuorHalSerial serials[QuorHalSerialIdMax];

// Every call that goes through port_of fails a check on a null handle or an id past the last port.
uint8_t port_of(const QuorHalSerialHandle* handle) {
  quor_check(handle != nullptr);
  quor_check(handle->id < QuorHalSerialIdMax);
  return handle->id;
}

uint32_t read_reg(uint8_t id, uint32_t offset) {
  return sim_bus_read32(kResources[id].periph + offset);
}

void write_reg(uint8_t id, uint32_t offset, uint32_t value) {
  sim_bus_write32(kResources[id].periph + offset, value);
}

// One deadline for a whole call, on the cycle counter; none for QuorWaitForever.
struct Deadline {
  bool bounded;
  QuorHalCortexTimer timer;

  bool passed() const { return bounded && quor_hal_cortex_timer_is_expired(timer); }
};

// Milliseconds become microseconds in 64 bits; 5000 ms is 5,000,000 µs. Timeouts above UINT32_MAX
// µs, about 4,294,967 ms, fail the check.
Deadline deadline_in(uint32_t timeout_ms) {
  if (timeout_ms == QuorWaitForever) return Deadline{false, {}};
  const uint64_t us = static_cast<uint64_t>(timeout_ms) * kMicrosecondsPerMillisecond;
  quor_check(us <= UINT32_MAX);
  return Deadline{true, quor_hal_cortex_timer_get(static_cast<uint32_t>(us))};
}

uint32_t read_clock_reg(uint32_t base, uint32_t offset) { return sim_bus_read32(base + offset); }

// Rewrites one field of a clock register, which other ports' fields share.
void set_clock_field(uint32_t base, uint32_t offset, uint32_t shift, uint32_t mask,
                     uint32_t value) {
  QUOR_CRITICAL_ENTER();
  const uint32_t reg = read_clock_reg(base, offset);
  sim_bus_write32(base + offset, (reg & ~(mask << shift)) | ((value & mask) << shift));
  QUOR_CRITICAL_EXIT();
}

// USART0 and UART1: select the source, wait for the switch, then divide by nothing.
void select_uart_clock(uint32_t source_shift, uint32_t divider_shift, uint32_t switched) {
  set_clock_field(uart_clock::kM4ClockBase, uart_clock::kUsartClockConfig, source_shift,
                  uart_clock::kFieldMask, kUartClockSource);
  // Waits for the switch with no timeout; if the status bit never sets, this spins.
  while ((read_clock_reg(uart_clock::kM4ClockBase, uart_clock::kClockSwitchStatus) & switched) ==
         0) {
    cortex_busy_wait_poll();
  }
  set_clock_field(uart_clock::kM4ClockBase, uart_clock::kUsartClockConfig, divider_shift,
                  uart_clock::kFieldMask, 0);
}

void route_tx_pad(const GpioPin* pin, GpioAltFn function) {
  quor_hal_gpio_init_ex(pin, GpioModeOutputPushPull, GpioPullNo, GpioSpeedHigh, function);
}

void route_rx_pad(const GpioPin* pin, GpioAltFn function) {
  quor_hal_gpio_init_ex(pin, GpioModeInput, GpioPullUp, GpioSpeedHigh, function);
}

// Turns on the FIFOs in DMA mode 1, then polls the identification register until it reports FIFOs
// enabled.
void enable_fifos(uint8_t id) {
  write_reg(id, uart::kIirFcr, uart::kFcrFifoEnable | uart::kFcrDmaMode1);
  while ((read_reg(id, uart::kIirFcr) >> uart::kIirFifoStatusShift) != uart::kIirFifosEnabled) {
    cortex_busy_wait_poll();
  }
}

// Loops until the identification register reports no pending cause. Each cause becomes one event,
// and the line-status errors are merged into one event mask. The callback receives the handle that
// initialised the port.
void serial_irq(uint8_t id) {
  for (;;) {
    const uint32_t identification = read_reg(id, uart::kIirFcr) & uart::kIirIdMask;
    uint32_t event = 0;
    switch (identification) {
      case uart::kIirNone: return;
      case uart::kIirRxData: event = QuorHalSerialRxEventData; break;
      case uart::kIirCharTimeout: event = QuorHalSerialRxEventIdle; break;
      case uart::kIirLineStatus: {
        const uint32_t status = read_reg(id, uart::kLsr);
        if ((status & uart::kLsrOverrun) != 0) event |= QuorHalSerialRxEventOverrunError;
        if ((status & uart::kLsrFraming) != 0) event |= QuorHalSerialRxEventFrameError;
        if ((status & uart::kLsrBreak) != 0) event |= QuorHalSerialRxEventBreak;
        break;
      }
      default: quor_assert(false);
    }
    const QuorHalSerial& port = serials[id];
    if (port.rx_callback != nullptr) {
      port.rx_callback(port.handle, static_cast<QuorHalSerialRxEvent>(event),
                       port.rx_callback_context);
    }
  }
}

void usart0_irq() { serial_irq(QuorHalSerialIdUsart0); }
void uart1_irq() { serial_irq(QuorHalSerialIdUart1); }
void ulpuart_irq() { serial_irq(QuorHalSerialIdUlpuart); }

// Indexed by QuorHalSerialId; quor_hal_serial_init installs the port's entry with NVIC_SetVector.
constexpr CortexHandler kHandlers[QuorHalSerialIdMax] = {usart0_irq, uart1_irq, ulpuart_irq};

// The port's callbacks are looked up when the transfer completes, so a callback set after
// quor_hal_serial_dma_init is still used.
void dma_tx_complete(void* context) {
  auto* handle = static_cast<QuorHalSerialHandle*>(context);
  const QuorHalSerial& port = serials[handle->id];
  if (port.tx_callback != nullptr)
    port.tx_callback(handle, QuorHalSerialTxEventComplete, port.tx_callback_context);
}

void dma_rx_complete(void* context) {
  auto* handle = static_cast<QuorHalSerialHandle*>(context);
  const QuorHalSerial& port = serials[handle->id];
  // A finished DMA receive is reported as a data event, the same as the FIFO data interrupt.
  if (port.rx_callback != nullptr)
    port.rx_callback(handle, QuorHalSerialRxEventData, port.rx_callback_context);
}

void check_dma_size(const void* buffer, size_t size) {
  quor_check(buffer != nullptr);
  quor_check(size >= 1 && size <= kMaxDmaItems);
}

}  // namespace

extern "C" {

// 4 × clock / baud is the divisor for 16x oversampling in 64ths. At 180 MHz and 115200 baud this
// is 720,000,000 / 115,200 = 6250. The product is 64-bit, so it does not overflow for large
// clocks.
uint32_t quor_hal_serial_divisor(uint32_t core_clock_hz, uint32_t baud) {
  constexpr uint64_t kOversamplingOverFraction = 4;  // 16x oversampling, 64ths of a divisor
  return static_cast<uint32_t>(kOversamplingOverFraction * core_clock_hz / baud);
}

// The integer part goes to two byte latches and the low 6 bits are the fraction. For 6250: dll =
// (6250 >> 6) & 0xFF = 97, dlh = 6250 >> 14 = 0, dlf = 6250 & 0x3F = 42. That is 97 + 42/64, the
// 97.66 that 180 MHz / (16 × 115200) gives.
QuorHalSerialDivisorLatches quor_hal_serial_divisor_latches(uint32_t divisor) {
  constexpr uint32_t kFractionBits = 6;
  constexpr uint32_t kLowBits = 8;
  constexpr uint32_t kByte = 0xFF;
  constexpr uint32_t kFraction = 0x3F;
  return QuorHalSerialDivisorLatches{(divisor >> kFractionBits) & kByte,
                                     divisor >> (kFractionBits + kLowBits), divisor & kFraction};
}

void quor_hal_serial_init(QuorHalSerialHandle* handle, uint32_t baud) {
  quor_check(handle != nullptr);
  const uint8_t id = handle->id;
  if (id >= QuorHalSerialIdMax) quor_crash("Invalid serial id");
  // The port is claimed before any register is touched. A second init without deinit fails here.
  quor_check(serials[id].handle == nullptr);
  serials[id].handle = handle;

  switch (id) {
    case QuorHalSerialIdUsart0:
      quor_hal_bus_enable(QuorHalBusUSART1_PCLK);
      quor_hal_bus_enable(QuorHalBusUSART1_SCLK);
      select_uart_clock(uart_clock::kUsart0SourceShift, uart_clock::kUsart0DividerShift,
                        uart_clock::kSwitchedUsart0);
      route_tx_pad(&gpio_usart0_tx, kFunctionUsart0);
      route_rx_pad(&gpio_usart0_rx, kFunctionUsart0);
      break;
    case QuorHalSerialIdUart1:
      quor_hal_bus_enable(QuorHalBusUSART2_PCLK);
      quor_hal_bus_enable(QuorHalBusUSART2_SCLK);
      select_uart_clock(uart_clock::kUart1SourceShift, uart_clock::kUart1DividerShift,
                        uart_clock::kSwitchedUart1);
      route_tx_pad(&gpio_uart1_tx_hp, kFunctionUart1Tx);
      // UART1 reaches its ULP pads through internal HP pads. The HP pads carry the UART1
      // functions, and the ULP pads use the ULP-to-HP function.
      route_tx_pad(&gpio_uart1_tx, kFunctionUlpToHp);
      quor_hal_gpio_init_ex(&gpio_uart1_rx_hp, GpioModeInput, GpioPullNo, GpioSpeedHigh,
                            kFunctionUart1Rx);
      route_rx_pad(&gpio_uart1_rx, kFunctionUlpToHp);
      break;
    default:  // QuorHalSerialIdUlpuart
      quor_hal_bus_enable(QuorHalBusUlpPCLK_UART);
      quor_hal_bus_enable(QuorHalBusUlpSCLK_UART);
      quor_hal_bus_enable(QuorHalBusULPSS_CLK);
      set_clock_field(uart_clock::kUlpClockBase, uart_clock::kUlpUartClockConfig,
                      uart_clock::kUlpUartSourceShift, uart_clock::kUlpUartSourceMask,
                      kUlpUartClockSource);
      set_clock_field(uart_clock::kUlpClockBase, uart_clock::kUlpUartClockConfig,
                      uart_clock::kUlpUartDividerShift, uart_clock::kUlpUartDividerMask, 0);
      route_tx_pad(&gpio_ulpuart_tx, kFunctionUlpUartHp);
      route_rx_pad(&gpio_ulpuart_rx, kFunctionUlpUartHp);
      quor_hal_gpio_enable_ulp_on_hp(&gpio_ulpuart_ulp_tx, kFunctionUlpUartUlp);
      quor_hal_gpio_enable_ulp_on_hp(&gpio_ulpuart_ulp_rx, kFunctionUlpUartUlp);
      break;
  }
  // The vector table entry; the port's receive interrupts stay off (reception is by DMA or
  // polling).
  NVIC_SetVector(kResources[id].irqn, kHandlers[id]);

  // Order after the vector: divisor and frame, then FIFOs, then flow control off, then both FIFOs
  // emptied.
  quor_hal_serial_set_baud_rate(handle, baud);
  enable_fifos(id);
  quor_hal_serial_set_hw_flow_control(handle, QuorHalSerialHwFlowControlNone);
  quor_hal_serial_clear(handle, QuorHalSerialDirectionTxRx);
}

void quor_hal_serial_deinit(QuorHalSerialHandle* handle) {
  quor_check(handle != nullptr);
  const uint8_t id = handle->id;
  if (id >= QuorHalSerialIdMax) quor_crash("Invalid serial id");
  // Writes 0 to the SFE register and stops the port's clocks. Clearing the handle lets
  // quor_hal_serial_init claim the port again; the callbacks stay as set.
  write_reg(id, uart::kSfe, 0);
  switch (id) {
    case QuorHalSerialIdUsart0:
      quor_hal_bus_disable(QuorHalBusUSART1_PCLK);
      quor_hal_bus_disable(QuorHalBusUSART1_SCLK);
      break;
    case QuorHalSerialIdUart1:
      quor_hal_bus_disable(QuorHalBusUSART2_PCLK);
      quor_hal_bus_disable(QuorHalBusUSART2_SCLK);
      break;
    default:
      quor_hal_bus_disable(QuorHalBusUlpPCLK_UART);
      quor_hal_bus_disable(QuorHalBusUlpSCLK_UART);
      quor_hal_bus_disable(QuorHalBusULPSS_CLK);
      break;
  }
  serials[id].handle = nullptr;
}

// Only the range is tested; the handle's port plays no part.
bool quor_hal_serial_is_baud_rate_supported(QuorHalSerialHandle* handle, uint32_t baud) {
  quor_check(handle != nullptr);
  return baud >= kMinBaud && baud <= kMaxBaud;
}

// Latch access makes the data and interrupt-enable addresses reach the divisor latches. The last
// write replaces the whole line-control register with the 8N1 frame.
void quor_hal_serial_set_baud_rate(QuorHalSerialHandle* handle, uint32_t baud) {
  const uint8_t id = port_of(handle);
  quor_check(baud != 0);
  const QuorHalSerialDivisorLatches latches =
      quor_hal_serial_divisor_latches(quor_hal_serial_divisor(SystemCoreClock, baud));
  write_reg(id, uart::kLcr, uart::kLcrDivisorLatchAccess);
  write_reg(id, uart::kRbrThrDll, latches.dll);
  write_reg(id, uart::kIerDlh, latches.dlh);
  write_reg(id, uart::kDlf, latches.dlf);
  write_reg(id, uart::kLcr, uart::kLcr8N1);
}

// The RTS and CTS pads exist only on USART0, so for the other ports only the modem-control
// register changes. A bad id crashes with no message.
void quor_hal_serial_set_hw_flow_control(QuorHalSerialHandle* handle,
                                         QuorHalSerialHwFlowControl flow_control) {
  quor_check(handle != nullptr);
  const uint8_t id = handle->id;
  if (id >= QuorHalSerialIdMax) quor_crash(nullptr);
  switch (flow_control) {
    case QuorHalSerialHwFlowControlNone:
      write_reg(id, uart::kMcr, 0);
      // With flow control off, USART0's RTS and CTS pads are released as plain inputs with no
      // pull.
      if (id == QuorHalSerialIdUsart0) {
        quor_hal_gpio_init_ex(&gpio_usart0_rts, GpioModeInput, GpioPullNo, GpioSpeedLow,
                              GpioAltFnUnused);
        quor_hal_gpio_init_ex(&gpio_usart0_cts, GpioModeInput, GpioPullNo, GpioSpeedLow,
                              GpioAltFnUnused);
      }
      break;
    case QuorHalSerialHwFlowControlRtsCts:
      write_reg(id, uart::kMcr, uart::kMcrRts | uart::kMcrAutoFlowControl);
      if (id == QuorHalSerialIdUsart0) {
        quor_hal_gpio_init_ex(&gpio_usart0_cts, GpioModeInput, GpioPullUp, GpioSpeedHigh,
                              kFunctionUsart0);
        quor_hal_gpio_init_ex(&gpio_usart0_rts, GpioModeOutputPushPull, GpioPullNo, GpioSpeedHigh,
                              kFunctionUsart0);
      }
      break;
    default: quor_check(false);
  }
}

// Plain stores without a critical section; both callback setters may run while the port is live.
void quor_hal_serial_set_tx_callback(QuorHalSerialHandle* handle, QuorHalSerialTxCallback callback,
                                     void* context) {
  const uint8_t id = port_of(handle);
  serials[id].tx_callback = callback;
  serials[id].tx_callback_context = context;
}

void quor_hal_serial_set_rx_callback(QuorHalSerialHandle* handle, QuorHalSerialRxCallback callback,
                                     void* context) {
  const uint8_t id = port_of(handle);
  serials[id].rx_callback = callback;
  serials[id].rx_callback_context = context;
}

// Polled transfer that returns how many bytes went into the FIFO before the deadline, which can be
// fewer than size. QuorWaitForever never times out.
size_t quor_hal_serial_tx(QuorHalSerialHandle* handle, const uint8_t* buffer, size_t size,
                          uint32_t timeout_ms) {
  const uint8_t id = port_of(handle);
  quor_check(buffer != nullptr && size != 0);
  const Deadline deadline = deadline_in(timeout_ms);
  size_t written = 0;
  while (written < size) {
    // The deadline is tested before every byte, also when the FIFO has room, and bounds the
    // wait for room: a CTS held de-asserted stops the FIFO from draining.
    for (;;) {
      if (deadline.passed()) return written;
      if ((read_reg(id, uart::kUsr) & uart::kUsrTxFifoNotFull) != 0) break;
      cortex_busy_wait_poll();
    }
    write_reg(id, uart::kRbrThrDll, buffer[written]);
    ++written;
  }
  return written;
}

// Returns true once the TX FIFO reports empty, or false if the deadline passes first.
bool quor_hal_serial_tx_wait_complete(QuorHalSerialHandle* handle, uint32_t timeout_ms) {
  const uint8_t id = port_of(handle);
  const Deadline deadline = deadline_in(timeout_ms);
  for (;;) {
    if (deadline.passed()) return false;
    if ((read_reg(id, uart::kUsr) & uart::kUsrTxFifoEmpty) != 0) return true;
    cortex_busy_wait_poll();
  }
}

bool quor_hal_serial_rx_available(QuorHalSerialHandle* handle) {
  const uint8_t id = port_of(handle);
  return (read_reg(id, uart::kUsr) & uart::kUsrRxFifoNotEmpty) != 0;
}

// Reads one byte without checking for data; callers test quor_hal_serial_rx_available first.
uint8_t quor_hal_serial_rx(QuorHalSerialHandle* handle) {
  const uint8_t id = port_of(handle);
  return static_cast<uint8_t>(read_reg(id, uart::kRbrThrDll));
}

// The direction bits combine, so TxRx resets both FIFOs. Each reset waits until the hardware
// reports that FIFO empty, with no timeout.
void quor_hal_serial_clear(QuorHalSerialHandle* handle, QuorHalSerialDirection direction) {
  const uint8_t id = port_of(handle);
  if ((direction & QuorHalSerialDirectionTx) != 0) {
    write_reg(id, uart::kSrr, uart::kSrrTxFifoReset);
    while ((read_reg(id, uart::kUsr) & uart::kUsrTxFifoEmpty) == 0) cortex_busy_wait_poll();
  }
  if ((direction & QuorHalSerialDirectionRx) != 0) {
    write_reg(id, uart::kSrr, uart::kSrrRxFifoReset);
    while ((read_reg(id, uart::kUsr) & uart::kUsrRxFifoNotEmpty) != 0) cortex_busy_wait_poll();
  }
}

bool quor_hal_serial_get_pin_state(QuorHalSerialHandle* handle, QuorHalSerialPin pin) {
  const uint8_t id = port_of(handle);
  quor_check(static_cast<uint32_t>(pin) < kPinCount);
  const GpioPin* pad = kResources[id].gpio[pin];
  // A pin without a pad, such as RTS on UART1 or the ULP UART, reads false.
  return pad != nullptr && quor_hal_gpio_read(pad);
}

// Turns on the port's DMA signalling and binds both channels' completion callbacks to this handle.
// The completion callbacks are bound only here, not in quor_hal_serial_dma_tx or
// quor_hal_serial_dma_rx_start.
void quor_hal_serial_dma_init(QuorHalSerialHandle* handle) {
  const uint8_t id = port_of(handle);
  QUOR_CRITICAL_ENTER();
  write_reg(id, uart::kDmasa, 1);
  quor_hal_dma_set_callback(kResources[id].dma_tx_channel, dma_tx_complete, handle);
  quor_hal_dma_set_callback(kResources[id].dma_rx_channel, dma_rx_complete, handle);
  QUOR_CRITICAL_EXIT();
}

void quor_hal_serial_dma_tx(QuorHalSerialHandle* handle, const uint8_t* buffer, size_t size) {
  const uint8_t id = port_of(handle);
  check_dma_size(buffer, size);
  // Memory to the transmit register: the source advances a byte at a time and the destination
  // stays fixed. Completion reaches tx_callback through dma_tx_complete.
  const QuorHalDmaTransfer transfer = {
      quor_hal_dma_address_of(buffer, size),
      kResources[id].periph + uart::kRbrThrDll,
      static_cast<uint32_t>(size),
      QuorHalDmaTransferTypeSimple,
      QuorHalDmaDataWidth8,
      QuorHalDmaDataWidth8,
      QuorHalDmaAddressIncrement8,
      QuorHalDmaAddressIncrementNone,
  };
  quor_hal_dma_init_channel(kResources[id].dma_tx_channel, &transfer);
}

void quor_hal_serial_dma_rx_start(QuorHalSerialHandle* handle, uint8_t* buffer, size_t size) {
  const uint8_t id = port_of(handle);
  check_dma_size(buffer, size);
  // The receive register to memory, the reverse of the transmit set-up. Completion reaches
  // rx_callback as a data event.
  const QuorHalDmaTransfer transfer = {
      kResources[id].periph + uart::kRbrThrDll,
      quor_hal_dma_address_of(buffer, size),
      static_cast<uint32_t>(size),
      QuorHalDmaTransferTypeSimple,
      QuorHalDmaDataWidth8,
      QuorHalDmaDataWidth8,
      QuorHalDmaAddressIncrementNone,
      QuorHalDmaAddressIncrement8,
  };
  quor_hal_dma_init_channel(kResources[id].dma_rx_channel, &transfer);
}

}  // extern "C"

/*
 * Tests the serial HAL against the simulated UARTs and their DMA: the baud range and divisor
 * arithmetic, blocking transmit under CTS flow control and deadlines, polled receive and pin
 * reads, DMA frames and their completion times, and which receive events the interrupt reports.
 * The handles are built here by hand rather than acquired through the serial control. A
 * RecordingPeer attached as the intercom's far end records each byte with the time it arrived, and
 * the timing checks compare those times with sim::serial_wire_time_ns at the intercom's divisor.
 * Callbacks write into file-level globals that the tests read after the run.
 */
#include "quor_hal/quor_hal_serial.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "cmsis/cortex_m4.h"
#include "hal_test_device.h"
#include "quor/core/quor_kernel.h"
#include "quor_hal_serial_internal.h"
#include "sim/bus.h"
#include "sim/intercom_line.h"
#include "sim/serial_wire_time.h"
#include "sim/uart.h"
#include "sim/uart_registers.h"

namespace {

using talovar_test::Boot;
using talovar_test::BootStage;

// Top of the supported range; 4 × 180,000,000 / 11,250,000 = 64, the divisor the timing checks
// pass.
constexpr uint32_t kIntercomBaud = 11250000;
constexpr uint32_t kIntercomDivisor = 64;
// Depth of both the device's FIFO and the peer's FIFO in these tests.
constexpr size_t kFifoDepth = 16;

uint64_t now() { return sim::Machine::instance().now_ns(); }

// The host MCU's end of the intercom: keeps what it receives and when.
class RecordingPeer : public sim::Usart0Peer {
 public:
  // Called with the time the byte reached the peer.
  void on_byte(uint8_t byte, uint64_t time_ns) override {
    bytes.push_back(byte);
    times.push_back(time_ns);
  }
  void on_device_rts(bool asserted, uint64_t time_ns) override {
    // Only a fall of the device's RTS is kept, and a later fall overwrites an earlier one.
    if (!asserted) rts_dropped_at = time_ns;
  }

  std::vector<uint8_t> bytes;
  std::vector<uint64_t> times;
  uint64_t rts_dropped_at = sim::kNever;
};

std::vector<uint8_t> counting_bytes(size_t size) {
  std::vector<uint8_t> bytes(size);
  // 0, 1, 2, … as uint8_t, so equal vectors prove both content and order.
  std::iota(bytes.begin(), bytes.end(), uint8_t{0});
  return bytes;
}

// Made by hand with in_use false, outside the serial control.
QuorHalSerialHandle usart0{QuorHalSerialIdUsart0, false};
QuorHalSerialHandle uart1{QuorHalSerialIdUart1, false};

void open_intercom_port() {
  quor_hal_serial_init(&usart0, kIntercomBaud);
  // With RTS/CTS on, the peer's RTS gates the device's output and the device's RTS can hold the
  // peer back.
  quor_hal_serial_set_hw_flow_control(&usart0, QuorHalSerialHwFlowControlRtsCts);
}

// --- Pure computations ---------------------------------------------------------------------

struct BaudCase {
  uint32_t baud;
  bool supported;
};

class BaudRangeTest : public testing::TestWithParam<BaudCase> {};

// Tests that time the UART and DMA models to the nanosecond run without the CPU cost: with it,
// the hardware layer's own set-up code comes before the first byte, and at 11.25 Mbaud a
// debug build's interrupt entry outlasts the four-character receive time-out.
const talovar_test::BootOptions kModelTiming{.machine = sim::MachineOptions{.cpu_cost = false}};

TEST_P(BaudRangeTest, SupportedFrom9600To11250000) {
  // The range is inclusive, and the cases check one past each end.
  EXPECT_EQ(quor_hal_serial_is_baud_rate_supported(&usart0, GetParam().baud), GetParam().supported);
}

INSTANTIATE_TEST_SUITE_P(Bounds, BaudRangeTest,
                         testing::Values(BaudCase{9599, false}, BaudCase{9600, true},
                                         BaudCase{11250000, true}, BaudCase{11250001, false}));

struct DivisorCase {
  uint32_t baud;
  uint32_t divisor;
  uint32_t dll, dlh, dlf;
};

class DivisorTest : public testing::TestWithParam<DivisorCase> {};

TEST_P(DivisorTest, FourTimesCoreClockOverBaudSplitIntoTheLatches) {
  const DivisorCase& c = GetParam();
  // 230,400 gives 720,000,000 / 230,400 = 3125 = 48 × 64 + 53, so dll 48, dlh 0, dlf 53. 9600
  // gives 75000 = 1171 × 64 + 56, and 1171 = 4 × 256 + 0x93.
  const uint32_t divisor = quor_hal_serial_divisor(180000000, c.baud);
  EXPECT_EQ(divisor, c.divisor);
  const QuorHalSerialDivisorLatches latches = quor_hal_serial_divisor_latches(divisor);
  EXPECT_EQ(latches.dll, c.dll);
  EXPECT_EQ(latches.dlh, c.dlh);
  EXPECT_EQ(latches.dlf, c.dlf);
}

INSTANTIATE_TEST_SUITE_P(
    CoreClock180MHz, DivisorTest,
    testing::Values(DivisorCase{11250000, 64, 1, 0, 0},    // the intercom
                    DivisorCase{230400, 3125, 48, 0, 53},  // the log port
                    DivisorCase{115200, 6250, 97, 0, 42},
                    DivisorCase{9600, 75000, 0x93, 4, 56},    // high latch in use
                    DivisorCase{10000, 72000, 0x65, 4, 0}));  // floor, not rounded

// --- Blocking output ---------------------------------------------------------------------------

TEST(SerialTxTest, DeadlineStopsTheWriterWhileCtsIsHeld) {
  RecordingPeer peer;
  size_t written = 0;
  uint64_t elapsed = 0;
  Boot<BootStage::HardwareLayer>([&] {
    open_intercom_port();
    const std::vector<uint8_t> data = counting_bytes(100);
    const uint64_t start = now();
    // The 5 is the time limit; the call returns how many bytes it put in the port.
    written = quor_hal_serial_tx(&usart0, data.data(), data.size(), 5);
    elapsed = now() - start;
  });
  sim::attach_intercom_peer(&peer);
  // CTS is held from before the run, so no byte ever leaves.
  sim_intercom_hold_cts(true);
  talovar_test::RunWithoutCrash(100 * sim::kMs);

  // Nothing leaves the port, so the FIFO is all that was written.
  EXPECT_EQ(written, kFifoDepth);
  EXPECT_GE(elapsed, 5 * sim::kMs);
  // Returns within 2 µs after the deadline.
  EXPECT_LT(elapsed, 5 * sim::kMs + 2 * sim::kUs);
  EXPECT_TRUE(peer.bytes.empty());
}

TEST(SerialTxTest, WithoutTimeLimitEverythingGoesOnceCtsReturns) {
  RecordingPeer peer;
  size_t written = 0;
  const std::vector<uint8_t> data = counting_bytes(100);
  Boot<BootStage::HardwareLayer>([&] {
    open_intercom_port();
    // Without a limit, the call returns only once all 100 bytes are in the port.
    written = quor_hal_serial_tx(&usart0, data.data(), data.size(), QuorWaitForever);
  });
  sim::attach_intercom_peer(&peer);
  sim_intercom_hold_cts(true);
  // CTS is released 2 ms into the run.
  hal_test::At(2 * sim::kMs, [] { sim_intercom_hold_cts(false); });
  talovar_test::RunWithoutCrash(100 * sim::kMs);

  EXPECT_EQ(written, data.size());
  EXPECT_EQ(peer.bytes, data);
  ASSERT_FALSE(peer.times.empty());
  // The first byte reaches the peer one byte time after CTS is released.
  EXPECT_EQ(peer.times.front(), 2 * sim::kMs + sim::serial_wire_time_ns(kIntercomDivisor, 1));
}

TEST(SerialTxTest, WaitCompleteWithZeroTimeoutIsFalseEvenWhenTheFifoIsEmpty) {
  bool with_zero = true;
  bool with_time = false;
  Boot<BootStage::HardwareLayer>([&] {
    open_intercom_port();
    with_zero = quor_hal_serial_tx_wait_complete(&usart0, 0);
    // An empty FIFO needs only a limit of 1 to report true.
    with_time = quor_hal_serial_tx_wait_complete(&usart0, 1);
  });
  talovar_test::RunWithoutCrash(10 * sim::kMs);
  EXPECT_FALSE(with_zero);
  EXPECT_TRUE(with_time);
}

TEST(SerialTxTest, PeerThatStopsReadingHoldsTheDeviceBackAfterItsFifoFills) {
  RecordingPeer peer;
  size_t written = 0;
  size_t seen_while_stopped = 0;
  const std::vector<uint8_t> data = counting_bytes(40);
  Boot<BootStage::HardwareLayer>([&] {
    open_intercom_port();
    // The peer stops taking bytes, so its FIFO fills and then holds the device's output back.
    sim_intercom_stop_reading(true);
    written = quor_hal_serial_tx(&usart0, data.data(), data.size(), 10);
    // Nothing is recorded while the peer is stopped, not even the 16 bytes in its FIFO.
    seen_while_stopped = peer.bytes.size();
    sim_intercom_stop_reading(false);
    // Once the peer resumes, the bytes waiting in both FIFOs reach it.
    quor_delay_ms(1);
  });
  sim::attach_intercom_peer(&peer);
  talovar_test::RunWithoutCrash(100 * sim::kMs);

  // 16 bytes fill the peer's FIFO, 16 more the device's; then both sides stand still.
  EXPECT_EQ(written, 2 * kFifoDepth);
  EXPECT_EQ(seen_while_stopped, 0u);
  // The bytes after the 32nd were never written, so the peer gets exactly the first 32, in order.
  EXPECT_EQ(peer.bytes, std::vector<uint8_t>(data.begin(), data.begin() + 2 * kFifoDepth));
}

// --- Polled input and the line ---------------------------------------------------------------

TEST(SerialRxTest, CorruptedByteArrivesWithOneBitFlipped) {
  RecordingPeer peer;
  std::vector<uint8_t> received;
  Boot<BootStage::HardwareLayer>([&] {
    open_intercom_port();
    // Applies to 'a', the next byte the peer sends.
    sim_intercom_corrupt_next_byte();
    const uint8_t text[] = {'a', 'b', 'c'};
    sim::intercom_peer_send(text, sizeof(text));
    quor_delay_ms(1);
    while (quor_hal_serial_rx_available(&usart0)) received.push_back(quor_hal_serial_rx(&usart0));
  });
  sim::attach_intercom_peer(&peer);
  talovar_test::RunWithoutCrash(10 * sim::kMs);
  // 'a' arrives with one bit, 0x10, flipped; the bytes after it arrive intact.
  EXPECT_EQ(received, (std::vector<uint8_t>{'a' ^ 0x10, 'b', 'c'}));
}

TEST(SerialRxTest, CtsPadReadsLowWhileThePeerAssertsItsRts) {
  RecordingPeer peer;
  std::vector<bool> levels;
  Boot<BootStage::HardwareLayer>([&] {
    open_intercom_port();
    // The peer asserts RTS from the start, so the pad reads low, returned as false.
    levels.push_back(quor_hal_serial_get_pin_state(&usart0, QuorHalSerialPinCts));
    sim::intercom_peer_set_rts(false);
    levels.push_back(quor_hal_serial_get_pin_state(&usart0, QuorHalSerialPinCts));
    // With no peer on the line the pad reads high.
    sim::attach_intercom_peer(nullptr);
    levels.push_back(quor_hal_serial_get_pin_state(&usart0, QuorHalSerialPinCts));
  });
  sim::attach_intercom_peer(&peer);
  talovar_test::RunWithoutCrash(10 * sim::kMs);
  EXPECT_EQ(levels, (std::vector<bool>{false, true, true}));
}

TEST(SerialRxTest, PinNumberAboveCtsIsAFailedCheck) {
  Boot<BootStage::HardwareLayer>([] {
    open_intercom_port();
    quor_hal_serial_get_pin_state(&usart0, static_cast<QuorHalSerialPin>(4));
  });
  talovar_test::RunExpectingCrash("quor_check failed");
}

// --- DMA ---------------------------------------------------------------------------------------

uint64_t completed_at = sim::kNever;
std::vector<uint8_t> completed_ports;

void record_tx_complete(QuorHalSerialHandle* handle, QuorHalSerialTxEvent event,
                        void* /*context*/) {
  // The time is kept only for Complete, while the port id is recorded for every event.
  if (event == QuorHalSerialTxEventComplete) completed_at = now();
  completed_ports.push_back(handle->id);
}

void record_rx_complete(QuorHalSerialHandle* /*handle*/, QuorHalSerialRxEvent event,
                        void* /*context*/) {
  if (event == QuorHalSerialRxEventData) completed_at = now();
}

TEST(SerialDmaTest, FrameAtIntercomSpeedTakesItsWireTime) {
  RecordingPeer peer;
  const std::vector<uint8_t> frame = counting_bytes(1024);
  uint64_t start = 0;
  Boot<BootStage::HardwareLayer>([&] {
    open_intercom_port();
    quor_hal_serial_set_tx_callback(&usart0, record_tx_complete, nullptr);
    // DMA is set up after the callback is set, so the completion reaches the callback.
    quor_hal_serial_dma_init(&usart0);
    start = now();
    quor_hal_serial_dma_tx(&usart0, frame.data(), frame.size());
    quor_delay_ms(5);
  }, kModelTiming);
  sim::attach_intercom_peer(&peer);
  talovar_test::RunWithoutCrash(10 * sim::kMs);

  EXPECT_EQ(peer.bytes, frame);
  ASSERT_EQ(peer.times.size(), frame.size());
  // 1024 bytes of 10 bits at 11,250,000 baud: 910.2 us.
  EXPECT_EQ(peer.times.back() - start, sim::serial_wire_time_ns(kIntercomDivisor, 1024));
  EXPECT_EQ(peer.times.back() - start, 910223u);
  // The engine is done when the last byte enters the FIFO, 17 byte times before the wire is.
  EXPECT_EQ(completed_at - start,
            sim::serial_wire_time_ns(kIntercomDivisor, 1024 - kFifoDepth - 1));
}

TEST(SerialDmaTest, RtsHoldsThePeerBackUntilAReceptionIsArmed) {
  RecordingPeer peer;
  const std::vector<uint8_t> sent = counting_bytes(100);
  std::vector<uint8_t> buffer(sent.size());
  size_t queued_while_held = 0;
  bool rts_while_held = true;
  bool fifo_full_while_held = false;
  uint64_t sent_at = 0;
  uint64_t armed_at = 0;
  Boot<BootStage::HardwareLayer>([&] {
    open_intercom_port();
    quor_hal_serial_set_rx_callback(&usart0, record_rx_complete, nullptr);
    quor_hal_serial_dma_init(&usart0);
    sent_at = now();
    sim::intercom_peer_send(sent.data(), sent.size());
    // Enough time for 16 bytes to land and RTS to drop, with the rest still queued at the peer.
    quor_delay_ms(2);
    queued_while_held = sim::intercom_peer_queued();
    rts_while_held = sim::intercom_device_rts();
    fifo_full_while_held =
        (sim_bus_read32(sim::uart::kUsart0Base + sim::uart::kUsr) & sim::uart::kUsrRxFifoFull) != 0;
    armed_at = now();
    // Arming the reception takes the FIFO's bytes into the buffer and lets the queued bytes come
    // in.
    quor_hal_serial_dma_rx_start(&usart0, buffer.data(), buffer.size());
    quor_delay_ms(2);
  }, kModelTiming);
  sim::attach_intercom_peer(&peer);
  talovar_test::RunWithoutCrash(10 * sim::kMs);

  // 100 − 16 = 84 bytes are still waiting at the peer.
  EXPECT_EQ(queued_while_held, sent.size() - kFifoDepth);
  EXPECT_FALSE(rts_while_held);
  EXPECT_TRUE(fifo_full_while_held);
  // RTS drops as the 16th byte lands.
  EXPECT_EQ(peer.rts_dropped_at, sent_at + sim::serial_wire_time_ns(kIntercomDivisor, kFifoDepth));
  EXPECT_EQ(buffer, sent);
  // The FIFO's 16 bytes go at once; the other 84 follow at wire speed.
  EXPECT_EQ(completed_at - armed_at,
            sim::serial_wire_time_ns(kIntercomDivisor, sent.size() - kFifoDepth));
}

TEST(SerialDmaTest, DoneChannelsAreServedInAscendingOrder) {
  const std::vector<uint8_t> bytes = counting_bytes(8);
  Boot<BootStage::HardwareLayer>([&] {
    quor_hal_serial_init(&usart0, kIntercomBaud);
    quor_hal_serial_init(&uart1, kIntercomBaud);
    quor_hal_serial_set_tx_callback(&usart0, record_tx_complete, nullptr);
    quor_hal_serial_set_tx_callback(&uart1, record_tx_complete, nullptr);
    quor_hal_serial_dma_init(&usart0);
    quor_hal_serial_dma_init(&uart1);
    // Both transfers fit their FIFOs and complete at once; the interrupt waits for the exit.
    QUOR_CRITICAL_ENTER();
    quor_hal_serial_dma_tx(&uart1, bytes.data(), bytes.size());
    quor_hal_serial_dma_tx(&usart0, bytes.data(), bytes.size());
    QUOR_CRITICAL_EXIT();
  });
  talovar_test::RunWithoutCrash(10 * sim::kMs);
  EXPECT_EQ(completed_ports, (std::vector<uint8_t>{QuorHalSerialIdUsart0, QuorHalSerialIdUart1}));
}

struct DmaSizeCase {
  const char* name;
  size_t size;
};

class SerialDmaSizeTest : public testing::TestWithParam<DmaSizeCase> {};

TEST_P(SerialDmaSizeTest, SizesOutside1To1024AreAFailedCheck) {
  // Static and 1025 bytes long, so even the oversize case points at a valid buffer.
  static uint8_t buffer[1025];
  const size_t size = GetParam().size;
  Boot<BootStage::HardwareLayer>([size] {
    open_intercom_port();
    quor_hal_serial_dma_init(&usart0);
    quor_hal_serial_dma_tx(&usart0, buffer, size);
  });
  talovar_test::RunExpectingCrash("quor_check failed");
}

INSTANTIATE_TEST_SUITE_P(Limits, SerialDmaSizeTest,
                         testing::Values(DmaSizeCase{"Empty", 0}, DmaSizeCase{"OneTooMany", 1025}),
                         [](const testing::TestParamInfo<DmaSizeCase>& info) {
                           return info.param.name;
                         });

// --- Interrupt identification ------------------------------------------------------------------

std::vector<uint32_t> rx_events;

// Records every event value that reaches the callback.
void record_rx_event(QuorHalSerialHandle* handle, QuorHalSerialRxEvent event, void* /*context*/) {
  rx_events.push_back(event);
  // Taking the byte ends the data and time-out indications.
  if ((event & (QuorHalSerialRxEventData | QuorHalSerialRxEventIdle)) != 0)
    quor_hal_serial_rx(handle);
}

void enable_receive_interrupts(uint32_t sources) {
  // Writes the sources straight into the IER register, bypassing the HAL, then enables IRQ 38 at
  // the NVIC.
  sim_bus_write32(sim::uart::kUsart0Base + sim::uart::kIerDlh, sources);
  NVIC_EnableIRQ(38);
}

struct LineEventCase {
  const char* name;
  sim::UartLineEvent event;
  uint32_t reported;
};

class SerialLineStatusTest : public testing::TestWithParam<LineEventCase> {};

TEST_P(SerialLineStatusTest, LineStatusReachesTheRxCallbackOnce) {
  const LineEventCase c = GetParam();
  Boot<BootStage::HardwareLayer>([c] {
    open_intercom_port();
    quor_hal_serial_set_rx_callback(&usart0, record_rx_event, nullptr);
    enable_receive_interrupts(sim::uart::kIerLineStatus);
    // The line event comes with data byte 0x55, which the callback reads if the event carries
    // data.
    sim::uart_inject_line_event(sim::UartPort::Usart0, c.event, 0x55);
  });
  talovar_test::RunWithoutCrash(10 * sim::kMs);
  // Exactly one callback per event; a break arrives as one call with Break and FrameError set
  // together.
  EXPECT_EQ(rx_events, std::vector<uint32_t>{c.reported});
}

INSTANTIATE_TEST_SUITE_P(
    Events, SerialLineStatusTest,
    testing::Values(
        LineEventCase{"Framing", sim::UartLineEvent::FramingError, QuorHalSerialRxEventFrameError},
        LineEventCase{"Overrun", sim::UartLineEvent::Overrun, QuorHalSerialRxEventOverrunError},
        LineEventCase{"Break", sim::UartLineEvent::Break,
                      QuorHalSerialRxEventBreak | QuorHalSerialRxEventFrameError}),
    [](const testing::TestParamInfo<LineEventCase>& info) { return info.param.name; });

TEST(SerialInterruptTest, DataAtTheTriggerLevelAndTimeOutBelowIt) {
  RecordingPeer peer;
  Boot<BootStage::HardwareLayer>([] {
    open_intercom_port();
    quor_hal_serial_set_rx_callback(&usart0, record_rx_event, nullptr);
    enable_receive_interrupts(sim::uart::kIerRxData);
    const uint8_t byte = 0x42;
    sim::intercom_peer_send(&byte, 1);  // one byte reaches the one-character trigger
    quor_delay_ms(1);
    // A trigger of 14 characters: a lone byte is reported only by the character time-out.
    sim_bus_write32(sim::uart::kUsart0Base + sim::uart::kIirFcr,
                    sim::uart::kFcrFifoEnable | sim::uart::kFcrDmaMode1 |
                        (3u << sim::uart::kFcrRxTriggerShift));
    sim::intercom_peer_send(&byte, 1);
    quor_delay_ms(1);
  }, kModelTiming);
  sim::attach_intercom_peer(&peer);
  talovar_test::RunWithoutCrash(10 * sim::kMs);
  // The first byte is reported as data, the second only as idle, the time-out event.
  EXPECT_EQ(rx_events, (std::vector<uint32_t>{QuorHalSerialRxEventData, QuorHalSerialRxEventIdle}));
}

}  // namespace

/*
 * Runs the serial control inside a simulated boot and checks where the log goes. While a caller
 * owns the ULP UART the log is off it, and after release it is back at 230,400 baud; the no-port
 * id turns the log off entirely. The log port's output is captured byte by byte with simulated
 * times through the machine's log sink, and the timing checks compare those times with
 * sim::serial_wire_time_ns. Other tests check that a crash report reaches the port in full and
 * that a second init or an out-of-range logging config fails a check.
 */
#include "quor_hal/quor_hal_serial_control.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hal_test_device.h"
#include "quor/core/quor_check.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_log.h"
#include "sim/serial_wire_time.h"

namespace {

using talovar_test::Boot;
using talovar_test::BootStage;

// 4 × 180,000,000 / 230,400 = 3125, the divisor the serial tests give for the log port.
constexpr uint32_t kLogDivisor = 3125;  // 230,400 baud
// The 16 FIFO bytes plus the one in the shifter.
constexpr size_t kFifoAndShifter = 17;

// The log port's output, byte by byte with the time each left the port.
struct PortCapture {
  std::string text;
  std::vector<uint64_t> times;
};

PortCapture& port() {
  static PortCapture capture;
  return capture;
}

void capture_log_port() {
  sim::Machine::instance().set_log_sink([](const uint8_t* data, size_t size) {
    port().text.append(reinterpret_cast<const char*>(data), size);
    // Every byte of one chunk gets the same time, the moment the sink is called.
    port().times.insert(port().times.end(), size, sim::Machine::instance().now_ns());
  });
}

// Boots with the serial control up (the log on the ULP UART) and runs `body` after it.
void boot_with_control(std::function<void()> body) {
  Boot<BootStage::HardwareLayer>([body] {
    quor_hal_serial_control_init();
    body();
    // Gives the port time to send what the body logged before the run ends.
    quor_delay_ms(50);  // the log port drains
  });
  // The sink is set after Boot is handed the body; each test starts the machine only afterwards.
  capture_log_port();
}

bool contains(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

TEST(SerialControlTest, AcquiringTheLogPortMovesTheLogOffItUntilItIsReleased) {
  // Starts non-null so the test can tell that the second acquire wrote null.
  QuorHalSerialHandle* second = reinterpret_cast<QuorHalSerialHandle*>(1);
  bool busy_while_owned = false;
  size_t released_at_byte = 0;
  boot_with_control([&] {
    QUOR_LOG_I("Test", "before");
    quor_delay_ms(10);
    QuorHalSerialHandle* owned = quor_hal_serial_control_acquire(QuorHalSerialIdUlpuart);
    quor_check(owned != nullptr);
    // The owner changes the rate, so the timing check below shows that release restores 230,400.
    quor_hal_serial_init(owned, 115200);
    QUOR_LOG_I("Test", "while owned");
    second = quor_hal_serial_control_acquire(QuorHalSerialIdUlpuart);
    busy_while_owned = quor_hal_serial_control_is_busy(QuorHalSerialIdUlpuart);
    quor_delay_ms(10);
    // Bytes from this index on are written after the release.
    released_at_byte = port().text.size();
    quor_hal_serial_control_release(owned);
    QUOR_LOG_I("Test", "after");
  });
  talovar_test::RunWithoutCrash(sim::kSec);

  const std::string& text = port().text;
  EXPECT_TRUE(contains(text, "before")) << text;
  EXPECT_FALSE(contains(text, "while owned")) << text;
  EXPECT_EQ(second, nullptr);
  EXPECT_TRUE(busy_while_owned);
  // Back at 230,400 baud: the line after the release leaves the port one byte time apart.
  ASSERT_TRUE(contains(text.substr(released_at_byte), "after")) << text;
  const std::vector<uint64_t>& t = port().times;
  const size_t first = released_at_byte;
  const size_t last = t.size() - 1;
  // The bytes must be one byte time apart: for 10 bytes, the last leaves wire(10) − wire(1), nine
  // byte times, after the first.
  EXPECT_EQ(t[last] - t[first], sim::serial_wire_time_ns(kLogDivisor, last - first + 1) -
                                    sim::serial_wire_time_ns(kLogDivisor, 1));
}

TEST(SerialControlTest, LoggingConfigWithNoPortDetachesTheLog) {
  bool busy = true;
  boot_with_control([&] {
    QUOR_LOG_I("Test", "attached");
    // QuorHalSerialIdMax is the no-port id.
    quor_hal_serial_control_set_logging_config(QuorHalSerialIdMax, 230400);
    QUOR_LOG_I("Test", "detached");
    // Detaching the log does not mark the port as owned.
    busy = quor_hal_serial_control_is_busy(QuorHalSerialIdUlpuart);
    quor_hal_serial_control_set_logging_config(QuorHalSerialIdUlpuart, 230400);
    QUOR_LOG_I("Test", "again");
  });
  talovar_test::RunWithoutCrash(sim::kSec);

  const std::string& text = port().text;
  EXPECT_FALSE(contains(text, "detached")) << text;
  EXPECT_TRUE(contains(text, "again")) << text;
  EXPECT_FALSE(busy);
}

TEST(SerialControlTest, LogLineCostsItsWireTimeAt230400Baud) {
  uint64_t start = 0;
  uint64_t returned = 0;
  size_t first_byte = 0;
  boot_with_control([&] {
    quor_delay_ms(20);  // the start-up lines are out
    first_byte = port().text.size();
    start = sim::Machine::instance().now_ns();
    QUOR_LOG_I("Test", "a log line of some length, to see what it costs the device");
    returned = sim::Machine::instance().now_ns();
  });
  talovar_test::RunWithoutCrash(sim::kSec);

  const size_t line_bytes = port().text.size() - first_byte;
  // Also keeps line_bytes - kFifoAndShifter from wrapping below zero.
  ASSERT_GT(line_bytes, kFifoAndShifter);
  // The logging thread waits until the last byte fits the FIFO; the port needs the line's full
  // wire time. Formatting the line before its first byte takes the CPU well under 200 µs.
  const uint64_t to_fifo = sim::serial_wire_time_ns(kLogDivisor, line_bytes - kFifoAndShifter);
  const uint64_t on_wire = sim::serial_wire_time_ns(kLogDivisor, line_bytes);
  // The caller returns once the last byte is in the FIFO, no more than 200 µs after that point.
  EXPECT_GE(returned - start, to_fifo);
  EXPECT_LT(returned - start, to_fifo + 200 * sim::kUs);
  // The last byte leaves the port within 200 µs after the line's full wire time.
  EXPECT_GE(port().times.back() - start, on_wire);
  EXPECT_LT(port().times.back() - start, on_wire + 200 * sim::kUs);
}

TEST(SerialControlTest, CrashReportReachesTheLogPortWhole) {
  boot_with_control([] { quor_check(false); });
  talovar_test::RunExpectingCrash("quor_check failed");
  const std::string& text = port().text;
  EXPECT_NE(text.rfind("System halted. Connect debugger for more info\r\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.substr(text.size() - 6), "\033[0m\r\n") << text;
}

TEST(SerialControlTest, SecondInitIsAFailedCheck) {
  // boot_with_control has already run init before the body, so this call fails the null check on
  // control.
  boot_with_control([] { quor_hal_serial_control_init(); });
  talovar_test::RunExpectingCrash("quor_check failed");
}

struct LoggingConfigCase {
  const char* name;
  uint32_t id;  // a QuorHalSerialId, or beyond
  uint32_t baud;
};

class LoggingConfigMisuseTest : public testing::TestWithParam<LoggingConfigCase> {};

TEST_P(LoggingConfigMisuseTest, IsAFailedCheck) {
  const LoggingConfigCase c = GetParam();
  boot_with_control([c] {
    // The id is cast from a plain integer so a case can pass a value beyond the enum.
    quor_hal_serial_control_set_logging_config(static_cast<QuorHalSerialId>(c.id), c.baud);
  });
  talovar_test::RunExpectingCrash("quor_check failed");
}

// 9599 and 4,000,001 are one past each end of the accepted log rates.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoggingConfigMisuseTest,
    testing::Values(LoggingConfigCase{"IdAboveMax", 4, 230400},
                    LoggingConfigCase{"BaudBelow9600", QuorHalSerialIdUlpuart, 9599},
                    LoggingConfigCase{"BaudAbove4000000", QuorHalSerialIdUlpuart, 4000001}),
    [](const testing::TestParamInfo<LoggingConfigCase>& info) { return info.param.name; });

}  // namespace

/*
 * Checks the bus clock-gate table and the rules for switching gates on the simulated board. The
 * first test walks every id below QuorHalBusMax. Each id that has a gate must name a register from
 * 1 to 4 and a bit below 32 that no other id uses, and each listed peripheral id must have a gate.
 * The other tests boot the device to the hardware layer and run code on it. They then read the
 * gate state back from the board model, or expect the run to end in a failed quor_check.
 */
#include "quor_hal/quor_hal_bus.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "hal_test_device.h"
#include "sim/board.h"

namespace {

using talovar_test::Boot;
using talovar_test::BootStage;

// Single ownership rests on the table: no two ids may switch the same bit.
TEST(BusTest, EveryGateHasItsOwnBit) {
  std::set<std::pair<int, int>> seen;
  for (int id = 0; id < QuorHalBusMax; ++id) {
    const QuorHalBusGate gate = quor_hal_bus_get_gate(static_cast<QuorHalBus>(id));
    // A register of 0 marks an id with no gate, so such ids are left out of the range and
    // uniqueness checks.
    if (gate.reg == 0) continue;
    EXPECT_LE(gate.reg, 4) << id;
    EXPECT_LT(gate.bit, 32) << id;
    // insert's second member is false when the pair is already in the set, so the later of two ids
    // sharing a bit is the one reported.
    EXPECT_TRUE(seen.insert({gate.reg, gate.bit}).second) << "id " << id << " shares a bit";
  }
  for (QuorHalBus named : {QuorHalBusUSART1_PCLK, QuorHalBusUSART1_SCLK, QuorHalBusUSART2_PCLK,
                           QuorHalBusUSART2_SCLK, QuorHalBusUDMA_HCLK, QuorHalBusQEI_PCLK,
                           QuorHalBusMCPWM_PCLK, QuorHalBusHWRNG_PCLK, QuorHalBusEGPIO_CLK,
                           QuorHalBusUlpEGPIO_CLK_EN, QuorHalBusUlpPCLK_UART, QuorHalBusUlpSCLK_UART,
                           QuorHalBusULPSS_CLK}) {
    EXPECT_NE(quor_hal_bus_get_gate(named).reg, 0) << named;
  }
  // The one-past-the-end id also reports no gate.
  EXPECT_EQ(quor_hal_bus_get_gate(QuorHalBusMax).reg, 0);
}

bool gate_on(QuorHalBus bus) {
  const QuorHalBusGate gate = quor_hal_bus_get_gate(bus);
  return sim::board::clock_gate_on(gate.reg, gate.bit);
}

TEST(BusTest, EnableAndDisableSwitchTheGate) {
  // These are statics because the lambda captures nothing. Each starts at the opposite of the
  // expected value, so if the booted code never runs, both expectations fail.
  static bool on_after_enable = false;
  static bool on_after_disable = true;
  Boot<BootStage::HardwareLayer>([] {
    quor_hal_bus_enable(QuorHalBusMCPWM_PCLK);
    on_after_enable = gate_on(QuorHalBusMCPWM_PCLK);
    quor_hal_bus_disable(QuorHalBusMCPWM_PCLK);
    on_after_disable = gate_on(QuorHalBusMCPWM_PCLK);
    // An id without a gate may be switched any number of times.
    quor_hal_bus_enable(static_cast<QuorHalBus>(106));
    quor_hal_bus_enable(static_cast<QuorHalBus>(106));
  });
  // Gives the booted code 10 simulated ms to run; a crash within that time fails the test.
  talovar_test::RunWithoutCrash(10 * sim::kMs);
  EXPECT_TRUE(on_after_enable);
  EXPECT_FALSE(on_after_disable);
}

struct CrashCase {
  const char* name;
  void (*misuse)();
};

// Lets gtest show a case by its name instead of its bytes.
void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.name; }

class BusMisuseTest : public testing::TestWithParam<CrashCase> {};

TEST_P(BusMisuseTest, IsAFailedCheck) {
  // GetParam is static in gtest's parameter interface, so the captureless lambda can call it when
  // the device runs it.
  Boot<BootStage::HardwareLayer>([] { GetParam().misuse(); });
  talovar_test::RunExpectingCrash("quor_check failed");
}

// Each case's name becomes its test name through the last argument.
INSTANTIATE_TEST_SUITE_P(
    Cases, BusMisuseTest,
    testing::Values(CrashCase{"EnableTwice",
                              [] {
                                quor_hal_bus_enable(QuorHalBusQEI_PCLK);
                                // The first enable turned the gate on, so this second one fails
                                // the check.
                                quor_hal_bus_enable(QuorHalBusQEI_PCLK);
                              }},
                    // The early start-up owns the GPIO clock.
                    CrashCase{"EnableAnotherOwnersGate", [] { quor_hal_bus_enable(QuorHalBusEGPIO_CLK); }},
                    CrashCase{"DisableAGateThatIsOff", [] { quor_hal_bus_disable(QuorHalBusQEI_PCLK); }},
                    CrashCase{"IdAbove106", [] { quor_hal_bus_enable(QuorHalBusMax); }}),
    [](const testing::TestParamInfo<CrashCase>& info) { return info.param.name; });

}  // namespace

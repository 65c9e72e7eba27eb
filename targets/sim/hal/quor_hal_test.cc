/*
 * Boots the simulated device to the hardware-layer stage, runs quor_hal_init and a 5 ms delay,
 * then checks the start-up log order, the tick advance, the clock gates and the enabled interrupt
 * lines.
 */
#include "quor_hal/quor_hal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmsis/cortex_m4.h"
#include "hal_test_device.h"
#include "quor_hal/quor_hal_bus.h"
#include "sim/board.h"

namespace {

using talovar_test::Boot;
using talovar_test::BootStage;

bool gate_on(QuorHalBus bus) {
  const QuorHalBusGate gate = quor_hal_bus_get_gate(bus);
  return sim::board::clock_gate_on(gate.reg, gate.bit);
}

TEST(QuorHalTest, StartUpRunsItsStepsInOrder) {
  // Static so the captureless lambda can store results that are read after the run.
  static uint32_t tick_before = 0;
  static uint32_t tick_after = 0;
  Boot<BootStage::HardwareLayer>([] {
    quor_hal_init();
    // The measured tick handler still drives the kernel's time-outs.
    tick_before = quor_get_tick();
    quor_delay_ms(5);
    tick_after = quor_get_tick();
  });
  talovar_test::RunWithoutCrash(100 * sim::kMs);

  const std::string log = talovar_test_log_captured();
  size_t at = 0;
  for (const char* line : {"[QuorHalOs] \033[0mInit OK", "[QuorHalClock] \033[0mInit OK",
                           "[RNG] \033[0mInitializing RNG", "[QuorHalInterrupt] \033[0mInit OK",
                           "[QuorHalResources] \033[0mInit OK"}) {
    // Each search starts where the previous line matched, so a step logged before its predecessor
    // fails.
    const size_t found = log.find(line, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << log;
    at = found;
  }
  // Unsigned difference of the ticks taken around the delay.
  EXPECT_GE(tick_after - tick_before, 5u);

  for (QuorHalBus bus : {QuorHalBusEGPIO_CLK, QuorHalBusUlpEGPIO_CLK_EN, QuorHalBusHWRNG_PCLK, QuorHalBusMCPWM_PCLK}) {
    EXPECT_TRUE(gate_on(bus)) << bus;
  }
  for (IRQn_Type irq : {18, 21, 52, 53, 54, 55, 56, 57, 58, 59}) EXPECT_TRUE(NVIC_GetEnableIRQ(irq)) << irq;
}

}  // namespace

/*
 * Tests that turning the simulated encoder yields non-zero deltas whose sum equals the turn and
 * whose sign follows its direction. The deltas are reported from interrupt context, and the
 * position returns to 0 after each stop. A null callback must crash with its message.
 */
#include "quor_hal/quor_hal_qei.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "hal_test_device.h"
#include "quor_hal/quor_hal_interrupt.h"
#include "sim/board.h"

namespace {

using talovar_test::Boot;
using talovar_test::BootStage;

std::vector<int> deltas;
bool all_in_isr = true;

void record_delta(int16_t delta, void*) {
  deltas.push_back(delta);
  all_in_isr = all_in_isr && quor_kernel_is_irq_or_masked();
}

int sum(const std::vector<int>& values) { return std::accumulate(values.begin(), values.end(), 0); }

TEST(QeiTest, TurnsReportSignedDeltasAndTheCounterRestartsAfterAStop) {
  Boot<BootStage::HardwareLayer>([] {
    quor_hal_interrupt_init();
    quor_hal_qei_init();
    quor_hal_qei_set_delta_pos_callback(record_delta, nullptr);
    // Keeps the firmware running while the board turns the encoder at 10 ms.
    quor_delay_ms(1000);
  });
  hal_test::At(10 * sim::kMs, [] { sim::board::turn_encoder(3); });
  talovar_test::RunWithoutCrash(100 * sim::kMs);

  EXPECT_EQ(sum(deltas), 3);
  for (int d : deltas) EXPECT_NE(d, 0);
  EXPECT_TRUE(all_in_isr);
  EXPECT_EQ(sim::board::encoder_position(), 0);

  deltas.clear();
  // The second turn is scheduled at the current simulated time, after the first run has finished.
  hal_test::At(sim::Machine::instance().now_ns(), [] { sim::board::turn_encoder(-2); });
  talovar_test::RunWithoutCrash(100 * sim::kMs);
  EXPECT_EQ(sum(deltas), -2);
  for (int d : deltas) EXPECT_LT(d, 0);
  EXPECT_EQ(sim::board::encoder_position(), 0);
}

TEST(QeiTest, NullCallbackStopsTheSystem) {
  Boot<BootStage::HardwareLayer>([] { quor_hal_qei_set_delta_pos_callback(nullptr, nullptr); });
  talovar_test::RunExpectingCrash("QuorHalQei callback pointer NULL");
}

}  // namespace

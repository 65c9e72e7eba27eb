/*
 * Tests of the duty formula and of the RGB LED as the simulated board shows it: levels after
 * start, darkness after stop and before start, and the colours a listener hears.
 */
#include "quor_hal/quor_hal_pwm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hal_test_device.h"
#include "sim/board.h"

namespace {

using talovar_test::Boot;
using talovar_test::BootStage;

struct DutyCase {
  uint32_t period;
  uint16_t level;
  uint32_t duty;
};

void PrintTo(const DutyCase& c, std::ostream* os) { *os << c.period << " x " << c.level << " -> " << c.duty; }

class PwmDutyTest : public testing::TestWithParam<DutyCase> {};

// For example, 60000 × 2 / 65536 = 1.83 truncates to 1. UINT32_MAX × 65535 / 65536 floors to
// UINT32_MAX - 65536, which is only possible because the product is 64-bit.
TEST_P(PwmDutyTest, DutyIsPeriodTimesLevelOver65536) {
  EXPECT_EQ(quor_hal_pwm_duty(GetParam().period, GetParam().level), GetParam().duty);
}

// 60000 counts: 180 MHz / 3 kHz.
INSTANTIATE_TEST_SUITE_P(Table, PwmDutyTest,
                         testing::Values(DutyCase{60000, 0, 0}, DutyCase{60000, 1, 0},
                                         DutyCase{60000, 2, 1}, DutyCase{60000, 32768, 30000},
                                         DutyCase{60000, 65535, 59999},
                                         DutyCase{UINT32_MAX, 65535, UINT32_MAX - 65536}));

sim::board::LedLevels lit;
sim::board::LedLevels after_stop;
std::vector<std::string> shown;

TEST(PwmTest, RgbLevelsReachTheLed) {
  Boot<BootStage::HardwareLayer>([] {
    quor_hal_pwm_init();
    quor_hal_pwm_start();
    quor_hal_pwm_set_rgb(65535, 0, 32768);
    lit = sim::board::led_levels();
    quor_hal_pwm_stop();
    after_stop = sim::board::led_levels();
  });
  talovar_test::RunWithoutCrash(10 * sim::kMs);

  // 65535 gives 59999 of 60000 counts, within 1/60000 of full. 32768 gives exactly 30000, which is
  // one half.
  EXPECT_NEAR(lit.red, 1.0, 1.0 / 60000);
  EXPECT_EQ(lit.green, 0.0);
  EXPECT_EQ(lit.blue, 0.5);
  EXPECT_EQ(sim::board::color_text(sim::board::color_of(lit)), "#FF0080");
  EXPECT_EQ(after_stop.red + after_stop.green + after_stop.blue, 0.0);
}

// What a person watching the simulator sees: one colour per change, not each channel write.
TEST(PwmTest, LedListenerHearsTheSettledColours) {
  // The listener is registered before boot. Setting the same colour a second time adds no entry,
  // so only the colour and the black after stop appear.
  sim::board::on_led_change([](uint32_t rgb) { shown.push_back(sim::board::color_text(rgb)); });
  Boot<BootStage::HardwareLayer>([] {
    quor_hal_pwm_init();
    quor_hal_pwm_start();
    quor_hal_pwm_set_rgb(65535, 0, 32768);
    quor_delay_ms(1);
    quor_hal_pwm_set_rgb(65535, 0, 32768);
    quor_delay_ms(1);
    quor_hal_pwm_stop();
  });
  talovar_test::RunWithoutCrash(10 * sim::kMs);
  EXPECT_EQ(shown, (std::vector<std::string>{"#FF0080", "#000000"}));
}

TEST(PwmTest, LedStaysDarkUntilStarted) {
  Boot<BootStage::HardwareLayer>([] {
    quor_hal_pwm_init();
    // Duties are written, but the channels were never started, so the board must still show black.
    quor_hal_pwm_set_rgb(65535, 65535, 65535);
    lit = sim::board::led_levels();
  });
  talovar_test::RunWithoutCrash(10 * sim::kMs);
  EXPECT_EQ(sim::board::color_of(lit), 0u);
}

}  // namespace

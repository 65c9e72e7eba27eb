/*
 * Drives the simulated board's switch and buttons to check three things: that edge interrupts
 * reach registered callbacks in the expected exception, that input pads read the board levels, and
 * that misuse stops the system. watch boots to the hardware layer, brings up interrupts and
 * resources, registers record_edge on one pin and then sleeps. Each edge test schedules a board
 * action at 10 ms and runs for 100 ms. record_edge appends the IPSR, the interrupt state and the
 * pin's level to the shared edges vector, and the assertions read that vector once the run is
 * over.
 */
#include "quor_hal/quor_hal_gpio.h"

#include <gtest/gtest.h>

#include <vector>

#include "cmsis/cortex_m4.h"
#include "hal_test_device.h"
#include "quor_hal/quor_hal_interrupt.h"
#include "quor_hal/quor_hal_resources.h"
#include "sim/board.h"

namespace {

using talovar_test::Boot;
using talovar_test::BootStage;

using sim::board::Button;
using sim::board::SwitchPosition;

struct Edge {
  // IPSR holds the active exception number, which is the IRQ number plus 16.
  uint32_t exception;  // IPSR in the callback
  bool in_isr;
  bool level;
};

// Nothing in this file clears edges; the size assertions count every edge appended since it was
// last empty.
std::vector<Edge> edges;
// Set before registration, so record_edge reads the level of the pin being watched.
const GpioPin* watched = nullptr;

void record_edge(void* /*context*/) {
  edges.push_back(Edge{__get_IPSR(), quor_kernel_is_irq_or_masked(), quor_hal_gpio_read(watched)});
}

// Registers `record_edge` on `pin` once the interrupt lines are up, then waits while the board
// is handled.
void watch(const GpioPin* pin, GpioCondition condition) {
  // This lambda captures, so Boot here takes a callable with state.
  Boot<BootStage::HardwareLayer>([pin, condition] {
    quor_hal_interrupt_init();
    quor_hal_resources_init();
    watched = pin;
    quor_hal_gpio_add_int_callback(pin, condition, record_edge, nullptr);
    // Keeps the booted code waiting for 1000 ms, longer than any run in this file.
    quor_delay_ms(1000);
  });
}

struct DomainCase {
  const char* name;
  const GpioPin* pin;
  GpioCondition condition;
  std::function<void()> act;
  uint32_t exception;
};

void PrintTo(const DomainCase& c, std::ostream* os) { *os << c.name; }

class GpioEdgeTest : public testing::TestWithParam<DomainCase> {};

TEST_P(GpioEdgeTest, EdgeReachesTheCallbackInItsInterrupt) {
  const DomainCase& c = GetParam();
  watch(c.pin, c.condition);
  // Schedules the board action for 10 simulated ms, after the callback is registered.
  hal_test::At(10 * sim::kMs, c.act);
  talovar_test::RunWithoutCrash(100 * sim::kMs);

  // A single press or switch move gives exactly one edge for a fall-only watch.
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0].exception, c.exception);
  EXPECT_TRUE(edges[0].in_isr);
  EXPECT_FALSE(edges[0].level);  // contacts close to ground
}

// HP slot 0 is IRQ 52, every ULP slot IRQ 18, the always-on pins IRQ 21 (exception = IRQ + 16).
INSTANTIATE_TEST_SUITE_P(
    Domains, GpioEdgeTest,
    testing::Values(
        DomainCase{"Hp", &gpio_switch_settings, GpioConditionFall,
                   [] { sim::board::set_switch(SwitchPosition::Settings); }, 16 + 52},
        DomainCase{"Ulp", &gpio_switch_apps, GpioConditionFall,
                   [] { sim::board::set_switch(SwitchPosition::Apps); }, 16 + 18},
        DomainCase{"Uulp", &gpio_sw_ok, GpioConditionFall, [] { sim::board::press(Button::Ok); }, 16 + 21}),
    [](const testing::TestParamInfo<DomainCase>& info) { return info.param.name; });

// A press with 3 bounces closes the contact, then opens and closes it 3 more times, so each change
// is both a rise and a fall.
TEST(GpioTest, BouncingButtonGivesAnEdgeForEveryChange) {
  watch(&gpio_sw_back, GpioConditionRiseFall);
  hal_test::At(10 * sim::kMs, [] { sim::board::press(Button::Back, 3); });
  talovar_test::RunWithoutCrash(100 * sim::kMs);

  // Closed, then three times open and closed again: seven edges, ending low.
  ASSERT_EQ(edges.size(), 7u);
  // Even-numbered edges are closures (low) and odd-numbered ones openings (high), so edge 6, the
  // last, is low.
  for (size_t i = 0; i < edges.size(); ++i) EXPECT_EQ(edges[i].level, i % 2 == 1) << i;
  EXPECT_TRUE(sim::board::pressed(Button::Back));
}

// The press at 10 ms is a falling edge and is ignored. The release at 20 ms rises and is the one
// recorded, with the level high.
TEST(GpioTest, RiseOnlyIgnoresThePress) {
  watch(&gpio_sw_start, GpioConditionRise);
  hal_test::At(10 * sim::kMs, [] { sim::board::press(Button::Start); });
  hal_test::At(20 * sim::kMs, [] { sim::board::release(Button::Start); });
  talovar_test::RunWithoutCrash(100 * sim::kMs);

  ASSERT_EQ(edges.size(), 1u);
  EXPECT_TRUE(edges[0].level);
}

TEST(GpioTest, InputPadsReadTheBoardAfterEarlyStartUp) {
  struct Levels {
    bool zemo, settings, ok;
  };
  // Static, so the captureless lambda can write it for the checks after the run.
  static Levels levels;
  Boot<BootStage::HardwareLayer>([] {
    levels = {quor_hal_gpio_read(&gpio_switch_zemo), quor_hal_gpio_read(&gpio_switch_settings),
              quor_hal_gpio_read(&gpio_sw_ok)};
  });
  talovar_test::RunWithoutCrash(10 * sim::kMs);
  // The switch starts in Zemo; no button is held.
  EXPECT_FALSE(levels.zemo);
  EXPECT_TRUE(levels.settings);
  EXPECT_TRUE(levels.ok);
}

// A callback that does nothing, used only to fill slots.
void ignore(void*) {}

// Nine pins per domain, one more than the eight slots that EightCallbacksPerDomainFit fills, so
// the ninth registration crashes.
const GpioPin hp_pins[9] = {{GpioTypeHp, 20}, {GpioTypeHp, 21}, {GpioTypeHp, 22},
                            {GpioTypeHp, 23}, {GpioTypeHp, 24}, {GpioTypeHp, 25},
                            {GpioTypeHp, 26}, {GpioTypeHp, 27}, {GpioTypeHp, 28}};
const GpioPin ulp_pins[9] = {{GpioTypeUlp, 0}, {GpioTypeUlp, 1}, {GpioTypeUlp, 2},
                             {GpioTypeUlp, 3}, {GpioTypeUlp, 4}, {GpioTypeUlp, 5},
                             {GpioTypeUlp, 6}, {GpioTypeUlp, 7}, {GpioTypeUlp, 8}};
// Pin 4 is just above the pins 0..3 that EightCallbacksPerDomainFit registers without a crash.
const GpioPin uulp_pin_4 = {GpioTypeUulp, 4};

struct CrashCase {
  const char* name;
  void (*misuse)();
  const char* message;
};

void PrintTo(const CrashCase& c, std::ostream* os) { *os << c.name; }

class GpioMisuseTest : public testing::TestWithParam<CrashCase> {};

TEST_P(GpioMisuseTest, StopsTheSystem) {
  // GetParam is static, so both the captureless lambda and the expected message can use it.
  Boot<BootStage::HardwareLayer>([] { GetParam().misuse(); });
  talovar_test::RunExpectingCrash(GetParam().message);
}

// Expected messages: the slot-full crash, quor_assert for the always-on pin out of range,
// quor_check for the null callback and for the pulled always-on pad. Raising IRQ 50 reaches the
// not-implemented handler.
INSTANTIATE_TEST_SUITE_P(
    Cases, GpioMisuseTest,
    testing::Values(
        CrashCase{"NinthHpCallback",
                  [] {
                    for (const GpioPin& pin : hp_pins) quor_hal_gpio_add_int_callback(&pin, GpioConditionRise, ignore, nullptr);
                  },
                  "Maximum HP/ULP interrupt count exceeded"},
        CrashCase{"NinthUlpCallback",
                  [] {
                    for (const GpioPin& pin : ulp_pins) quor_hal_gpio_add_int_callback(&pin, GpioConditionFall, ignore, nullptr);
                  },
                  "Maximum HP/ULP interrupt count exceeded"},
        CrashCase{"AlwaysOnPinAboveThree",
                  [] { quor_hal_gpio_add_int_callback(&uulp_pin_4, GpioConditionRise, ignore, nullptr); },
                  "quor_assert failed"},
        CrashCase{"NullCallback",
                  [] { quor_hal_gpio_add_int_callback(&gpio_sw_ok, GpioConditionRise, nullptr, nullptr); },
                  "quor_check failed"},
        CrashCase{"AlwaysOnPinWithPull", [] { quor_hal_gpio_init(&gpio_sw_ok, GpioModeInput, GpioPullUp, GpioSpeedLow); },
                  "quor_check failed"},
        CrashCase{"GroupInterrupt", [] { NVIC_EnableIRQ(50); NVIC_SetPendingIRQ(50); }, "Not implemented"}),
    [](const testing::TestParamInfo<CrashCase>& info) { return info.param.name; });

TEST(GpioTest, EightCallbacksPerDomainFit) {
  Boot<BootStage::HardwareLayer>([] {
    for (int i = 0; i < 8; ++i) {
      quor_hal_gpio_add_int_callback(&hp_pins[i], GpioConditionRise, ignore, nullptr);
      quor_hal_gpio_add_int_callback(&ulp_pins[i], GpioConditionRise, ignore, nullptr);
    }
    for (uint8_t pin = 0; pin < 4; ++pin) {
      // A local GpioPin is enough here because the always-on path stores only the callback and
      // context, not the pin.
      const GpioPin uulp = {GpioTypeUulp, pin};
      quor_hal_gpio_add_int_callback(&uulp, GpioConditionRise, ignore, nullptr);
    }
  });
  talovar_test::RunWithoutCrash(10 * sim::kMs);
}

}  // namespace

// Peripheral clock gates: one bit per gate in the clock-enable registers, one owner per gate.
#include "quor_hal/quor_hal_bus.h"

#include <array>

#include "quor/core/quor_check.h"
#include "quor/core/quor_kernel.h"
#include "quor_hal_steps.h"
#include "sim/board_io.h"

namespace {

// The clock-enable registers hold 30, 30, 24 and 16 gates; the ids in between (30, 31, 62, 63)
// and past the last register (104..106) have no gate.
struct GateRange {
  uint8_t first_id;
  uint8_t count;
  uint8_t reg;
};
constexpr GateRange kGateRanges[] = {{0, 30, 1}, {32, 30, 2}, {64, 24, 3}, {88, 16, 4}};

constexpr std::array<QuorHalBusGate, QuorHalBusMax> make_gate_table() {
  std::array<QuorHalBusGate, QuorHalBusMax> table{};
  for (const GateRange& range : kGateRanges) {
    for (uint8_t i = 0; i < range.count; ++i) table[range.first_id + i] = {range.reg, i};
  }
  return table;
}

constexpr std::array<QuorHalBusGate, QuorHalBusMax> kGateTable = make_gate_table();

}  // namespace

extern "C" {

QuorHalBusGate quor_hal_bus_get_gate(QuorHalBus bus) {
  const auto id = static_cast<uint32_t>(bus);
  return id < kGateTable.size() ? kGateTable[id] : QuorHalBusGate{0, 0};
}

// Every gate is off from reset; the owners switch theirs on as they start.
void quor_hal_bus_init_early(void) {}

void quor_hal_bus_enable(QuorHalBus bus) {
  quor_check(static_cast<uint32_t>(bus) < QuorHalBusMax);
  const QuorHalBusGate gate = quor_hal_bus_get_gate(bus);
  if (gate.reg == 0) return;
  const uint32_t mask = 1u << gate.bit;
  QUOR_CRITICAL_ENTER();
  const bool already_on = (sim_clock_gates_read(gate.reg) & mask) != 0;
  if (!already_on) sim_clock_gates_set(gate.reg, mask);
  QUOR_CRITICAL_EXIT();
  quor_check(!already_on);
}

void quor_hal_bus_disable(QuorHalBus bus) {
  quor_check(static_cast<uint32_t>(bus) < QuorHalBusMax);
  const QuorHalBusGate gate = quor_hal_bus_get_gate(bus);
  if (gate.reg == 0) return;
  const uint32_t mask = 1u << gate.bit;
  QUOR_CRITICAL_ENTER();
  const bool on = (sim_clock_gates_read(gate.reg) & mask) != 0;
  if (on) sim_clock_gates_clear(gate.reg, mask);
  QUOR_CRITICAL_EXIT();
  quor_check(on);
}

}  // extern "C"

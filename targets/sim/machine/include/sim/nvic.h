// The interrupt controller and the CPU's exception state.
//
// Exception numbers follow the Cortex-M convention: 1..15 are the core's own (NMI 2, HardFault 3,
// ..., PendSV 14, SysTick 15); peripheral IRQ n is exception n + 16. Priorities are the raw 8-bit
// register values (lower is more urgent); with 6 implemented bits a priority level L is L << 2.
#pragma once

#include <cstdint>
#include <functional>

namespace sim {

class Nvic {
 public:
  static constexpr int kIrqCount = 99;
  static constexpr int kExceptionCount = 16 + kIrqCount;
  static constexpr int kPrioBits = 6;

  static constexpr int exception_of_irq(int irq) { return irq + 16; }

  using Handler = void (*)();

  void set_handler(int exception, Handler handler);
  Handler handler(int exception) const;
  void set_priority(int exception, uint8_t raw_priority);
  uint8_t priority(int exception) const;
  void enable(int exception);
  void disable(int exception);
  bool enabled(int exception) const;
  // Marks the exception pending and takes it at once if the CPU may.
  void set_pending(int exception);
  void clear_pending(int exception);
  bool pending(int exception) const;
  // Pends `fn` to run in the context of exception `exception` instead of its handler, whether or
  // not the exception is enabled (test and control injection).
  void inject(int exception, std::function<void()> fn);

  // CPU masking registers.
  uint32_t primask() const;
  void set_primask(uint32_t value);
  uint32_t basepri() const;
  void set_basepri(uint32_t value);
  // Active exception number (IPSR), 0 in thread mode.
  uint32_t ipsr() const;
  // Time spent in handlers, ns of virtual time (busy-waits inside handlers).
  uint64_t time_in_handlers() const;

  // Takes every pending exception the CPU may take now, highest priority first; then, back in
  // thread mode, the pended context switch. Called after anything that may unmask or pend.
  void service();
};

}  // namespace sim

// A device model: anything on the simulated board that acts at a point in virtual time.
#pragma once

#include <cstdint>
#include <limits>

namespace sim {

inline constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

class DeviceModel {
 public:
  virtual ~DeviceModel() = default;
  // Name used in traces and reports.
  virtual const char* name() const = 0;
  // Virtual time (ns) of this model's next event, or kNever. Asked whenever the machine is about
  // to let time pass, so it may change between calls. After on_event() it must either lie in the
  // future or stay due until the model's state changes (the machine then fires it at most once
  // per step).
  virtual uint64_t next_event() const = 0;
  // Called on the CPU's thread when the event is due. Models raise interrupts only through the
  // interrupt controller (Machine::nvic()).
  virtual void on_event(uint64_t now) = 0;
};

}  // namespace sim

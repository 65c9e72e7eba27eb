// The quadrature decoder: counts encoder steps from the two phases and reports movement.
//
// One count per full quadrature cycle, taken when phase A rises: up when B is low (A leads),
// down when B is high. The first phase change after a pause raises "start", every count
// "change", and a pause of kStopAfter after the last phase change raises "stop".
#pragma once

#include <cstdint>

#include "sim/device.h"
#include "sim/machine.h"

namespace sim::board_detail {

class QeiModel final : public DeviceModel {
 public:
  static constexpr uint64_t kStopAfter = 20 * kMs;
  static constexpr int kIrq = 49;
  static constexpr uint32_t kStart = 1u << 0;
  static constexpr uint32_t kChange = 1u << 1;
  static constexpr uint32_t kStop = 1u << 2;

  const char* name() const override { return "qei"; }
  uint64_t next_event() const override;
  void on_event(uint64_t now) override;

  void configure(uint16_t position_limit, bool index_enabled, uint8_t filter);
  // The phases as the decoder's inputs see them (only while the pads are routed to it).
  void phases(bool a, bool b);
  uint16_t position() const { return position_; }
  void reset_position() { position_ = 0; }
  void interrupt_enable(uint32_t sources) { enabled_ = sources; }
  uint32_t interrupt_status() const { return status_; }
  void interrupt_clear(uint32_t sources) { status_ &= ~sources; }

 private:
  void raise(uint32_t sources);

  bool configured_ = false;
  uint16_t position_limit_ = 0;
  bool index_enabled_ = false;
  uint8_t filter_ = 0;
  uint16_t position_ = 0;
  bool a_ = true;
  bool b_ = true;
  bool moving_ = false;
  uint64_t last_change_ = 0;
  uint32_t enabled_ = 0;
  uint32_t status_ = 0;
};

}  // namespace sim::board_detail

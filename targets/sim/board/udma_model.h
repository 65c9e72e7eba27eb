// The DMA engine: 32 channels whose control structures sit in firmware memory, served on the
// peripheral requests of the UARTs (register map: sim/udma_registers.h).
//
// Items move at the instant a request is active: a UART's transmit channel fills the transmit
// FIFO whenever it has room, its receive channel empties the receive FIFO as bytes arrive. So a
// transfer's completion time is that of its last FIFO move, which is what the firmware sees.
// Basic and auto cycles are modelled; any other cycle type, an unmapped address or an item width
// the engine does not know raises the bus-error interrupt.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "bus.h"

namespace sim {

class Udma final : public BusDevice {
 public:
  explicit Udma(Bus& bus);

  // The request line of `channel`: true while the peripheral wants items moved.
  void set_request_line(uint32_t channel, std::function<bool()> active);
  // A request line may have become active: serve what can be served now.
  void request();

  uint32_t read(uint32_t offset) override;
  void write(uint32_t offset, uint32_t value) override;

  // The M4 peripheral block's request-routing register.
  BusDevice& routing_block() { return routing_; }

  // True while an enabled channel's transfer has an end pointer in [first, end).
  bool uses_bus_range(uint32_t first, uint32_t end) const;

 private:
  struct Structure {
    uint32_t src_end;
    uint32_t dst_end;
    uint32_t control;
  };

  class Routing final : public BusDevice {
   public:
    explicit Routing(Udma& dma) : dma_(dma) {}
    uint32_t read(uint32_t offset) override;
    void write(uint32_t offset, uint32_t value) override;
    bool enabled() const { return enabled_; }

   private:
    Udma& dma_;
    bool enabled_ = false;
  };

  uint8_t* structure_memory(uint32_t channel) const;
  Structure load(uint32_t channel) const;
  void store_control(uint32_t channel, uint32_t control);
  bool takes_requests(uint32_t channel) const;
  void serve();
  void serve_channel(uint32_t channel);
  void finish(uint32_t channel);
  void fail(uint32_t channel);
  void raise_interrupts();

  Bus& bus_;
  Routing routing_{*this};
  std::array<std::function<bool()>, 32> request_lines_{};
  bool engine_enabled_ = false;
  uint32_t control_base_ = 0;
  uint8_t* control_table_ = nullptr;  // host memory behind control_base_
  uint32_t enabled_ = 0;
  uint32_t alternate_ = 0;
  uint32_t peripheral_requests_ = 0;
  uint32_t done_ = 0;
  uint32_t interrupt_mask_ = 0;
  bool bus_error_ = false;

  bool serving_ = false;
  bool serve_again_ = false;
  uint32_t newly_done_ = 0;
  bool newly_failed_ = false;
};

}  // namespace sim

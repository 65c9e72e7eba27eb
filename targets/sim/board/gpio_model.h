// The pads of the three GPIO domains and their edge detection.
//
// A pad's level comes from the board (a closed contact pulls it to ground, a board resistor may
// pull it up) and from its own pull; a floating pad reads low. The firmware sees the level only
// through an enabled receiver. Every change of what a receiver sees is an edge: it goes to the
// interrupt slots watching the pad and to the observer (the quadrature decoder).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace sim::board_detail {

enum Domain : uint8_t { kHp = 0, kUlp = 1, kUulp = 2 };

struct Pad {
  bool receiver = false;
  uint8_t drive = 0;
  uint8_t pull = 0;  // 0 none, 1 up, 2 down
  uint8_t mux = 0;
  bool input = true;
  uint8_t ulp_on_hp = 0;  // ULP pads: function driving the HP side, 0 if none
  bool contact_closed = false;  // the board pulls the pad to ground
  bool board_pull_up = false;   // the board has its own pull-up resistor on the line
  bool seen = false;            // what the receiver saw last
};

class GpioModel {
 public:
  static constexpr int kHpPads = 76;
  static constexpr int kUlpPads = 12;
  static constexpr int kUulpPads = 5;
  static constexpr int kSlots = 8;
  static constexpr int kUulpSlots = 4;
  static constexpr int kHpFirstIrq = 52;
  static constexpr int kUlpIrq = 18;
  static constexpr int kUulpIrq = 21;

  // Halts the machine for a pad that does not exist.
  Pad& pad(uint8_t domain, uint8_t pin);
  // Re-evaluates a pad after its configuration or the board changed it; fires edges.
  void update(uint8_t domain, uint8_t pin);
  bool seen(uint8_t domain, uint8_t pin) { return pad(domain, pin).seen; }
  uint32_t uulp_inputs();

  void slot_select(uint8_t domain, uint8_t slot, uint8_t pin, bool rise, bool fall);
  uint32_t slot_status(uint8_t domain);
  void slot_clear(uint8_t domain, uint8_t slot);
  void uulp_edges(uint8_t pin, bool rise, bool fall);
  void uulp_unmask(uint8_t pin, bool unmask);
  uint32_t uulp_status() const { return uulp_status_; }
  void uulp_clear(uint8_t pin);

  // Called on every edge after the slots saw it.
  void set_observer(std::function<void(uint8_t domain, uint8_t pin, bool level)> observer) {
    observer_ = std::move(observer);
  }

 private:
  struct Slot {
    bool selected = false;
    uint8_t pin = 0;
    bool rise = false;
    bool fall = false;
  };
  struct Edges {
    bool rise = false;
    bool fall = false;
    bool unmasked = false;
  };

  static bool level(const Pad& p);
  // Latches the slots that see this edge; returns the IRQs to raise.
  void latch(uint8_t domain, uint8_t pin, bool rising, std::vector<int>& irqs);
  std::array<Slot, kSlots>& slots(uint8_t domain);

  std::array<Pad, kHpPads> hp_{};
  std::array<Pad, kUlpPads> ulp_{};
  std::array<Pad, kUulpPads> uulp_{};
  std::array<Slot, kSlots> hp_slots_{};
  std::array<Slot, kSlots> ulp_slots_{};
  std::array<Edges, kUulpSlots> uulp_edges_{};
  uint32_t hp_status_ = 0;
  uint32_t ulp_status_ = 0;
  uint32_t uulp_status_ = 0;
  std::function<void(uint8_t, uint8_t, bool)> observer_;
};

}  // namespace sim::board_detail

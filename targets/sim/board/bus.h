// The board's 32-bit bus: register blocks of the device models at fixed addresses, and windows
// through which bus masters reach firmware memory.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace sim {

// A register block on the bus. Offsets are relative to the block's base; accesses narrower than
// 32 bits (a DMA moving bytes) read the low bits and write the value zero-extended.
class BusDevice {
 public:
  virtual ~BusDevice() = default;
  virtual uint32_t read(uint32_t offset) = 0;
  virtual void write(uint32_t offset, uint32_t value) = 0;
};

class Bus {
 public:
  static constexpr uint32_t kWindowBase = 0x20000000u;
  static constexpr uint32_t kWindowStride = 0x10000u;
  static constexpr uint32_t kWindowCount = 256;
  static constexpr uint32_t kPageMask = 0xFFFu;
  static constexpr uint32_t kMaxWindowBytes = kWindowStride - kPageMask - 1;

  void attach(uint32_t base, uint32_t size, BusDevice* device);

  // Accesses of 1, 2 or 4 bytes; nothing (no value / false) where nothing answers.
  std::optional<uint32_t> read(uint32_t address, uint32_t bytes);
  bool write(uint32_t address, uint32_t bytes, uint32_t value);

  // See sim_bus_map_memory. Returns 0 when every window is in use.
  uint32_t map_memory(const volatile void* memory, uint32_t size);
  // Host memory behind [address, address + size), or null when no window holds all of it.
  uint8_t* host_memory(uint32_t address, uint32_t size);
  // Tells the bus which windows must not be recycled: `in_use(first, end)` is true while a bus
  // master still works on an address in [first, end).
  void set_window_in_use(std::function<bool(uint32_t first, uint32_t end)> in_use);

 private:
  struct Region {
    uint32_t base;
    uint32_t size;
    BusDevice* device;
  };
  struct Window {
    bool mapped = false;
    uintptr_t host = 0;
    uint32_t size = 0;
    uint64_t last_use = 0;
  };

  static uint32_t window_address(uint32_t slot, uintptr_t host);
  Region* region_of(uint32_t address);

  std::vector<Region> regions_;
  std::array<Window, kWindowCount> windows_{};
  uint64_t use_counter_ = 0;
  std::function<bool(uint32_t, uint32_t)> in_use_;
};

}  // namespace sim

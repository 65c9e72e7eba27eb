/*
 * Routes 1-, 2- and 4-byte accesses either to host memory reached through a window or to an
 * attached register block. Windows are checked first. Each of the 256 window slots owns 64 KiB of
 * bus addresses starting at 0x20000000, and a mapping keeps the host address's low 12 bits inside
 * its slot. map_memory reuses a window that already holds the range. Otherwise it takes a free
 * slot, or recycles the least recently used window that the in_use callback does not report busy.
 */
#include "bus.h"

#include <cstring>

namespace sim {

void Bus::attach(uint32_t base, uint32_t size, BusDevice* device) {
  regions_.push_back(Region{base, size, device});
}

Bus::Region* Bus::region_of(uint32_t address) {
  for (Region& region : regions_) {
    // Comparing address - base with size avoids computing base + size, which could wrap for a
    // block at the top of the address space.
    if (address >= region.base && address - region.base < region.size) return &region;
  }
  return nullptr;
}

uint32_t Bus::window_address(uint32_t slot, uintptr_t host) {
  // For example, slot 3 with a host address ending in 0xA40 gives 0x20000000 + 0x30000 + 0xA40 =
  // 0x20030A40.
  return kWindowBase + slot * kWindowStride + static_cast<uint32_t>(host & kPageMask);
}

std::optional<uint32_t> Bus::read(uint32_t address, uint32_t bytes) {
  if (uint8_t* memory = host_memory(address, bytes)) {
    uint32_t value = 0;
    std::memcpy(&value, memory, bytes);  // the host is little-endian, like the chip
    return value;
  }
  Region* region = region_of(address);
  if (region == nullptr) return std::nullopt;
  const uint32_t value = region->device->read(address - region->base);
  // Narrow reads keep only their low bytes. The 4-byte case is separate because a shift by 32 is
  // undefined.
  return bytes == 4 ? value : value & ((1u << (8 * bytes)) - 1u);
}

bool Bus::write(uint32_t address, uint32_t bytes, uint32_t value) {
  if (uint8_t* memory = host_memory(address, bytes)) {
    std::memcpy(memory, &value, bytes);
    return true;
  }
  Region* region = region_of(address);
  if (region == nullptr) return false;
  if (bytes < 4) value &= (1u << (8 * bytes)) - 1u;
  region->device->write(address - region->base, value);
  return true;
}

uint32_t Bus::map_memory(const volatile void* memory, uint32_t size) {
  const uintptr_t host = reinterpret_cast<uintptr_t>(memory);
  // A zero-length request is treated as one byte, so it still gets a window.
  if (size == 0) size = 1;
  // kMaxWindowBytes is 0xF000, so an offset of up to 0xFFF plus the size stays within the slot's
  // 0x10000 stride.
  if (size > kMaxWindowBytes) return 0;
  for (uint32_t slot = 0; slot < kWindowCount; ++slot) {
    Window& w = windows_[slot];
    // A window whose range covers the whole request is reused, and its use counter is refreshed.
    if (w.mapped && host >= w.host && host - w.host + size <= w.size) {
      w.last_use = ++use_counter_;
      return window_address(slot, w.host) + static_cast<uint32_t>(host - w.host);
    }
  }
  // A free slot, else the least recently used window no transfer works on.
  uint32_t chosen = kWindowCount;
  for (uint32_t slot = 0; slot < kWindowCount && chosen == kWindowCount; ++slot) {
    if (!windows_[slot].mapped) chosen = slot;
  }
  // Only reached when every slot is mapped. After recycling, the old bus addresses of that slot
  // lead to the new host memory.
  if (chosen == kWindowCount) {
    for (uint32_t slot = 0; slot < kWindowCount; ++slot) {
      const Window& w = windows_[slot];
      const uint32_t first = window_address(slot, w.host);
      if (in_use_ && in_use_(first, first + w.size)) continue;
      if (chosen == kWindowCount || w.last_use < windows_[chosen].last_use) chosen = slot;
    }
  }
  if (chosen == kWindowCount) return 0;
  windows_[chosen] = Window{true, host, size, ++use_counter_};
  return window_address(chosen, host);
}

uint8_t* Bus::host_memory(uint32_t address, uint32_t size) {
  if (address < kWindowBase) return nullptr;
  const uint32_t slot = (address - kWindowBase) / kWindowStride;
  if (slot >= kWindowCount) return nullptr;
  const Window& w = windows_[slot];
  if (!w.mapped) return nullptr;
  const uint32_t first = window_address(slot, w.host);
  // The sum is taken in 64 bits so that address - first + size cannot wrap.
  if (address < first || address - first + uint64_t{size} > w.size) return nullptr;
  return reinterpret_cast<uint8_t*>(w.host) + (address - first);
}

void Bus::set_window_in_use(std::function<bool(uint32_t, uint32_t)> in_use) {
  in_use_ = std::move(in_use);
}

}  // namespace sim

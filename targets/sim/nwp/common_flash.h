// The network processor's common flash: one region of the chip-flash model (sim/flash.h: NOR
// rules, timings, persistence), at common-flash addresses from 0, kept in the state directory
// as flash-nwp-common.bin. On the chip the application core's flash is part of the same part,
// so commands at its addresses (the NVM3 area at 0x083F5000) reach the chip flash given here.
#pragma once

#include <cstdint>
#include <string>

#include "sim/flash.h"

namespace sim::nwp {

class CommonFlash {
 public:
  // `chip`: the application core's flash, for addresses outside the region (null: none).
  explicit CommonFlash(uint32_t size, flash::Flash* chip = nullptr);
  // Loads the region from `dir` (a missing or wrongly sized file is an erased region) and writes
  // every change back there. False, with the reason in `error`, when the file cannot be used.
  bool persist_in(const std::string& dir, std::string& error);

  // False for a range outside the region and the chip flash's regions (or, for erase, not on
  // sector boundaries). Each sets
  // how long the part was busy.
  bool read(uint32_t address, uint32_t length, uint8_t* out);
  bool write(uint32_t address, const uint8_t* data, uint32_t length);
  bool erase(uint32_t address, uint32_t length);
  uint64_t busy_ns() const { return busy_ns_; }

  // Without timing, for the model's readers.
  bool peek(uint32_t address, uint32_t length, uint8_t* out) const;
  // The region's part itself, for tests: raw writes, power cuts.
  flash::Flash& part() { return flash_; }

 private:
  // The part that holds the whole range, or null.
  flash::Flash* part_for(uint32_t address, uint32_t length);

  flash::Flash flash_;
  flash::Flash* chip_;
  uint32_t size_;
  uint64_t busy_ns_ = 0;
};

}  // namespace sim::nwp

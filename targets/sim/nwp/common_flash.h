// The network processor's common flash: a NOR region (erased bytes read 0xFF, a write can only
// clear bits, an erase sets whole sectors back to 0xFF), kept in a file when given one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim::nwp {

class CommonFlash {
 public:
  CommonFlash(uint32_t size, uint32_t sector);
  // Loads `path` (a missing or wrongly sized file is an erased region) and writes every change
  // back to it.
  void persist_in(const std::string& path);

  // False for a range outside the region (or, for erase, not on sector boundaries).
  bool read(uint32_t address, uint32_t length, uint8_t* out) const;
  bool write(uint32_t address, const uint8_t* data, uint32_t length);
  bool erase(uint32_t address, uint32_t length);

 private:
  bool in_range(uint32_t address, uint32_t length) const;
  void save(uint32_t address, uint32_t length);

  uint32_t sector_;
  std::vector<uint8_t> bytes_;
  std::string path_;
};

}  // namespace sim::nwp

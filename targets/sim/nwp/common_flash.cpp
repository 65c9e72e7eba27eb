/*
 * Sends each read, write or erase of the common flash to whichever part holds the whole range:
 * first the common region, then the chip flash if one was given. Each call first clears busy_ns_
 * and then records how long the part was busy, summed over sectors for an erase. busy_ns()
 * therefore covers only the latest call. peek reads the common region only and takes no time.
 */
#include "common_flash.h"

namespace sim::nwp {

CommonFlash::CommonFlash(uint32_t size, flash::Flash* chip)
    : flash_({flash::Region{"nwp-common", 0, size}}), chip_(chip), size_(size) {}

bool CommonFlash::persist_in(const std::string& dir, std::string& error) { return flash_.persist_in(dir, error); }

flash::Flash* CommonFlash::part_for(uint32_t address, uint32_t length) {
  if (flash_.contains(address, length)) return &flash_;
  if (chip_ != nullptr && chip_->contains(address, length)) return chip_;
  return nullptr;
}

bool CommonFlash::read(uint32_t address, uint32_t length, uint8_t* out) {
  busy_ns_ = 0;
  // A zero-length read reaches no part and passes for any address up to and including the region's
  // size.
  if (length == 0) return address <= size_;
  flash::Flash* part = part_for(address, length);
  const bool ok = part != nullptr && part->read(address, out, length) == flash::Status::Ok;
  if (part != nullptr) busy_ns_ = part->last_busy_ns();
  return ok;
}

bool CommonFlash::write(uint32_t address, const uint8_t* data, uint32_t length) {
  busy_ns_ = 0;
  if (length == 0) return address <= size_;
  flash::Flash* part = part_for(address, length);
  const bool ok = part != nullptr && part->program(address, data, length) == flash::Status::Ok;
  if (part != nullptr) busy_ns_ = part->last_busy_ns();
  return ok;
}

bool CommonFlash::erase(uint32_t address, uint32_t length) {
  busy_ns_ = 0;
  // Alignment is checked before the zero-length case, so an empty erase also needs an address on a
  // sector boundary.
  if (address % flash::kSectorSize != 0 || length % flash::kSectorSize != 0) return false;
  if (length == 0) return address <= size_;
  flash::Flash* part = part_for(address, length);
  if (part == nullptr) return false;
  // A failing sector stops the erase, and the sectors before it stay erased.
  for (uint32_t sector = address; sector < address + length; sector += flash::kSectorSize) {
    if (part->erase_sector(sector) != flash::Status::Ok) return false;
    busy_ns_ += part->last_busy_ns();
  }
  return true;
}

bool CommonFlash::peek(uint32_t address, uint32_t length, uint8_t* out) const {
  return flash_.peek(address, out, length);
}

}  // namespace sim::nwp

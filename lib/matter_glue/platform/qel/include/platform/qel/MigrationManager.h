#pragma once
// One-time upgrades of older storage layouts, applied in table order at key-value store start.
// The number of the last applied migration is kept in object 0x87403.
#include <stdint.h>

#include "lib/core/CHIPError.h"

namespace chip {
namespace DeviceLayer {
namespace Silabs {

class MigrationManager {
 public:
  // Runs every migration numbered above the stored number, in table order, whatever the
  // others' results; then stores the largest number run (or keeps the stored one).
  void applyMigrations();

  // Moves a typed value to a new object number: nothing when the old object is missing;
  // otherwise read, write the new one, remove the old one, stopping at the first failure.
  static CHIP_ERROR MigrateUint16(uint32_t old_key, uint32_t new_key);
  static CHIP_ERROR MigrateUint32(uint32_t old_key, uint32_t new_key);

  // The number of the last migration in the table.
  static uint32_t LatestMigration();

  static MigrationManager& GetMigrationInstance();

 private:
  MigrationManager() = default;
};

}  // namespace Silabs
}  // namespace DeviceLayer
}  // namespace chip

// The migration table and the moves it is made of.
#include "platform/qel/MigrationManager.h"

#include "platform/qel/KeyValueStoreManagerImpl.h"
#include "platform/qel/SilabsConfig.h"

namespace chip {
namespace DeviceLayer {
namespace Silabs {

namespace {

using Internal::SilabsConfig;

// Moves one value from old_key to new_key as type T, doing nothing when old_key is absent. Each
// step runs only if the one before succeeded: a failed read writes nothing, and a failed write
// leaves the old value where it was. The old value is cleared only after the new one is written,
// so a power cut between the two leaves both copies, and a rerun simply copies it again.
template <typename T>
CHIP_ERROR migrate(uint32_t old_key, uint32_t new_key) {
  if (!SilabsConfig::ConfigValueExists(old_key)) return CHIP_NO_ERROR;
  T value = 0;
  CHIP_ERROR error = SilabsConfig::ReadConfigValue(old_key, value);
  if (error == CHIP_NO_ERROR) error = SilabsConfig::WriteConfigValue(new_key, value);
  if (error == CHIP_NO_ERROR) error = SilabsConfig::ClearConfigValue(old_key);
  return error;
}

void MigrateKvsMap() { PersistedStorage::KeyValueStoreManagerImpl::KvsMapMigration(); }

// The eight values an earlier attestation provider kept from the boot count's number on.
void MigrateDacProvider() {
  // Old numbers 0x87321 through 0x87328 go to the eight numbers from kConfigKey_DacProviderFirst
  // on. Each move's result is dropped, so one failing move does not stop the rest.
  for (uint32_t i = 0; i < 8; ++i) {
    MigrationManager::MigrateUint32(0x87321 + i, SilabsConfig::kConfigKey_DacProviderFirst + i);
  }
}

void MigrateCounterConfigs() {
  MigrationManager::MigrateUint32(SilabsConfig::kConfigKey_PersistedCounterBase, SilabsConfig::kConfigKey_BootCount);
  MigrationManager::MigrateUint32(SilabsConfig::kConfigKey_PersistedCounterBase + 1,
                                  SilabsConfig::kConfigKey_TotalOperationalHours);
}

void MigrateHardwareVersion() {
  MigrationManager::MigrateUint16(SilabsConfig::kConfigKey_HardwareVersionOld, SilabsConfig::kConfigKey_HardwareVersion);
}

struct Migration {
  uint32_t number;
  void (*migrate)();
};

// applyMigrations walks this table in array order and LatestMigration reads its last entry, so the
// entries must stay in ascending number. Migration 3 also refills the numbers migration 2 has just
// emptied, so swapping them would change what ends up stored.
constexpr Migration kMigrations[] = {
    {1, MigrateKvsMap},
    {2, MigrateDacProvider},
    {3, MigrateCounterConfigs},
    {4, MigrateHardwareVersion},
};

}  // namespace

CHIP_ERROR MigrationManager::MigrateUint16(uint32_t old_key, uint32_t new_key) { return migrate<uint16_t>(old_key, new_key); }

CHIP_ERROR MigrationManager::MigrateUint32(uint32_t old_key, uint32_t new_key) { return migrate<uint32_t>(old_key, new_key); }

// Element count minus one gives the last entry: with four entries that is kMigrations[3], number
// 4.
uint32_t MigrationManager::LatestMigration() { return kMigrations[sizeof kMigrations / sizeof kMigrations[0] - 1].number; }

// Runs every migration numbered above the stored counter and writes back the highest number run.
// An unreadable counter counts as 0, so all four run. For example, stored 2 runs 3 and 4 and
// stores 4, while stored 9 runs none and stores 9 again. The migrations report no errors, so the
// counter advances even when a move inside one of them failed.
void MigrationManager::applyMigrations() {
  uint32_t stored = 0;
  if (SilabsConfig::ReadConfigValue(SilabsConfig::kConfigKey_MigrationCounter, stored) != CHIP_NO_ERROR) stored = 0;
  uint32_t latest = stored;
  for (const Migration& migration : kMigrations) {
    if (migration.number <= stored) continue;
    migration.migrate();
    latest = migration.number;
  }
  SilabsConfig::WriteConfigValue(SilabsConfig::kConfigKey_MigrationCounter, latest);
}

MigrationManager& MigrationManager::GetMigrationInstance() {
  static MigrationManager instance;
  return instance;
}

}  // namespace Silabs
}  // namespace DeviceLayer
}  // namespace chip

// The data model on the running firmware: its NV attributes go through the platform's key-value
// store (over the storage service) and come back when the data model starts again over it.
#include <gtest/gtest.h>

#include <app-common/zap-generated/attributes/Accessors.h>
#include <app/clusters/on-off-server/on-off-server.h>
#include <app/util/attribute-storage.h>
#include <platform/CHIPDeviceLayer.h>
#include <platform/KeyValueStoreManager.h>
#include <platform/KvsPersistentStorageDelegate.h>
#include <platform/PlatformManager.h>
#include <platform/qel/KeyValueStoreStartup.h>

#include <vector>

#include "qel_test_support.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_thread.h"

namespace {

using namespace chip::app::Clusters;
using chip::DeviceLayer::PlatformMgr;
using chip::Protocols::InteractionModel::Status;

// On the running firmware, the Matter thread installs the key-value store's startup before
// InitChipStack, and the data model then runs over KvsPersistentStorageDelegate under the stack
// lock. Shutting it down and initialising it again over the same storage re-reads the NV
// attributes: OnOff and a null StartUpOnOff come back, OffWaitTime starts at 0.
TEST(DataModelStoreTest, OnOffAndStartUpOnOffComeBackFromTheKeyValueStoreOnTimesDoNot) {
  static bool on = false;
  static bool startUpNull = false;
  static uint16_t offWaitTime = 1;
  static std::vector<uint8_t> stored;
  qel_test::on_store([](Nvm*) {
    static bool ready = false;
    QuorThread* matter = quor_thread_alloc_ex(
        "MatterSrv", 8192,
        [](void*) -> int32_t {
          // Must precede InitChipStack so the stack's key-value store runs over the storage
          // service.
          chip::DeviceLayer::SetKeyValueStoreInit(&chip::DeviceLayer::PersistedStorage::KeyValueStoreStartup());
          EXPECT_EQ(PlatformMgr().InitChipStack(), CHIP_NO_ERROR);
          ready = true;
          PlatformMgr().RunEventLoop();
          return 0;
        },
        nullptr);
    quor_thread_start(matter);
    while (!ready) quor_delay_ms(1);

    // Static so it outlives both data model sessions that use it.
    static chip::KvsPersistentStorageDelegate storage;
    PlatformMgr().LockChipStack();
    chip::app::InitDataModelHandler(&storage);
    EXPECT_EQ(OnOff::Attributes::StartUpOnOff::SetNull(1), Status::Success);
    EXPECT_EQ(OnOff::OnOffServer::Instance().setOnOffValue(1, OnOff::Commands::On::Id, false), Status::Success);
    EXPECT_EQ(OnOff::Attributes::OffWaitTime::Set(1, 40), Status::Success);
    chip::app::ShutdownDataModelHandler();

    chip::app::InitDataModelHandler(&storage);
    chip::app::DataModel::Nullable<OnOff::StartUpOnOffEnum> startUp(OnOff::StartUpOnOffEnum::kOff);
    EXPECT_EQ(OnOff::Attributes::OnOff::Get(1, &on), Status::Success);
    EXPECT_EQ(OnOff::Attributes::StartUpOnOff::Get(1, startUp), Status::Success);
    EXPECT_EQ(OnOff::Attributes::OffWaitTime::Get(1, &offWaitTime), Status::Success);
    startUpNull = startUp.IsNull();
    uint8_t value[4] = {};
    size_t read = 0;
    // Reads the raw OnOff record straight from the key-value store; `read` is the byte count
    // actually stored.
    EXPECT_EQ(chip::DeviceLayer::PersistedStorage::KeyValueStoreMgr().Get("g/a/1/6/0", value, sizeof value, &read),
              CHIP_NO_ERROR);
    stored.assign(value, value + read);
    chip::app::ShutdownDataModelHandler();
    PlatformMgr().UnlockChipStack();
  });
  EXPECT_TRUE(on);
  EXPECT_TRUE(startUpNull);
  EXPECT_EQ(offWaitTime, 0);
  // The boolean is kept as the single byte 1.
  EXPECT_EQ(stored, (std::vector<uint8_t>{1}));
}

}  // namespace

// The key-value store started by the platform manager on the Matter thread: a burst of changes
// saves the map once, 2000 ms after the last of them, on the system layer's timer.
#include <gtest/gtest.h>

#include <vector>

#include "nvm/nvm.h"
#include "platform/CHIPDeviceLayer.h"
#include "platform/PlatformManager.h"
#include "platform/qel/KeyValueStoreManagerImpl.h"
#include "platform/qel/KeyValueStoreStartup.h"
#include "platform/qel/SilabsConfig.h"
#include "qel_test_support.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_thread.h"

namespace {

using chip::DeviceLayer::PlatformMgr;
using chip::DeviceLayer::Internal::SilabsConfig;
using chip::DeviceLayer::PersistedStorage::KeyValueStoreMgrImpl;

TEST(KvsStartupTest, ABurstOfChangesOnTheRunningStackSavesTheMapOnce2000msAfterTheLast) {
  static std::vector<bool> saved;  // 600, 1900 and 2100 ms after the last change
  static bool entries_saved = false;
  qel_test::on_store([](Nvm* nvm) {
    static bool ready = false;
    QuorThread* matter = quor_thread_alloc_ex(
        "MatterSrv", 8192,
        [](void*) -> int32_t {
          chip::DeviceLayer::SetKeyValueStoreInit(&chip::DeviceLayer::PersistedStorage::KeyValueStoreStartup());
          EXPECT_EQ(PlatformMgr().InitChipStack(), CHIP_NO_ERROR);
          ready = true;
          PlatformMgr().RunEventLoop();
          return 0;
        },
        nullptr);
    quor_thread_start(matter);
    while (!ready) quor_delay_ms(1);
    quor_delay_ms(100);

    uint32_t last = 0;  // when the last change was made
    for (const char* key : {"f/1/n", "f/1/k", "g/fidx"}) {
      quor_delay_ms(500);
      PlatformMgr().LockChipStack();
      EXPECT_EQ(KeyValueStoreMgrImpl()._Put(key, "v", 1), CHIP_NO_ERROR);
      PlatformMgr().UnlockChipStack();
      last = quor_get_tick();
    }
    const uint32_t map = SilabsConfig::kConfigKey_KvsStringKeyMap;
    for (uint32_t at : {last + 600, last + 1900, last + 2100}) {
      quor_delay_ms(at - quor_get_tick());
      saved.push_back(nvm_exists(nvm, map, nullptr));
    }
    uint8_t bytes[6] = {};
    entries_saved = nvm_read(nvm, map, bytes, sizeof bytes) && bytes[0] != 0 && bytes[2] != 0 && bytes[4] != 0;
  });
  EXPECT_EQ(saved, (std::vector<bool>{false, false, true}));
  EXPECT_TRUE(entries_saved);
}

}  // namespace

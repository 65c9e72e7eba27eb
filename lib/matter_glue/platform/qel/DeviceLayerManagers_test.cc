// The configuration, connectivity and diagnostics managers on the whole firmware, started by the
// platform manager on a Matter thread as the service starts them: Wi-Fi changes become groups of
// four events, the boot count grows per stack start and a factory reset starts it again, the
// persisted counters keep clear of the migration number, and the interface list is lwIP's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "nvm/nvm.h"
#include "platform/CHIPDeviceLayer.h"
#include "platform/PlatformManager.h"
#include "platform/qel/ConfigurationManagerImpl.h"
#include "platform/qel/ConnectivityManagerImpl.h"
#include "platform/qel/DeviceLayerManagers.h"
#include "platform/qel/KeyValueStoreManagerImpl.h"
#include "platform/qel/SilabsConfig.h"
#include "qel_test_support.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_pubsub.h"
#include "quor/core/quor_record.h"
#include "quor/core/quor_thread.h"
#include "tinycrypt/ecc.h"
#include "wire/wifi.h"

namespace {

using namespace chip;
using namespace chip::DeviceLayer;
using Internal::SilabsConfig;

// What the application's handler heard, one line per event, in order.
std::vector<std::string> gHeard;

// Types other than these four are ignored, so `gHeard` holds only the connectivity groups.
void Listen(const ChipDeviceEvent* event, intptr_t) {
  char line[48];
  switch (event->Type) {
    case DeviceEventType::kWiFiConnectivityChange:
      snprintf(line, sizeof line, "wifi %d", event->WiFiConnectivityChange.Result);
      break;
    case DeviceEventType::kInternetConnectivityChange:
      snprintf(line, sizeof line, "internet v4 %d v6 %d", event->InternetConnectivityChange.IPv4,
               event->InternetConnectivityChange.IPv6);
      break;
    case DeviceEventType::kInterfaceIpAddressChanged:
      snprintf(line, sizeof line, "address %d", static_cast<int>(event->InterfaceIpAddress.Type));
      break;
    case DeviceEventType::kDnssdRestartNeeded:
      snprintf(line, sizeof line, "dnssd");
      break;
    default:
      return;
  }
  gHeard.push_back(line);
}

// The Matter thread as the service makes it, with this platform's managers.
void StartStack() {
  static bool ready = false;
  // A Matter thread with an 8192 stack. The managers are installed before `InitChipStack`, and the
  // handler is added before `ready` is set, so events published after `StartStack` returns are
  // heard. `RunEventLoop` does not return.
  QuorThread* thread = quor_thread_alloc_ex(
      "MatterSrv", 8192,
      [](void*) -> int32_t {
        InstallQelDeviceLayerManagers();
        EXPECT_EQ(PlatformMgr().InitChipStack(), CHIP_NO_ERROR);
        PlatformMgr().AddEventHandler(Listen, 0);
        ready = true;
        PlatformMgr().RunEventLoop();
        return 0;
      },
      nullptr);
  quor_thread_start(thread);
  while (!ready) quor_delay_ms(1);
}

// Runs `call` on the Matter thread under the stack lock and waits for it.
template <typename F>
void OnMatterThread(F call) {
  // `ScheduleWork` takes a function with no captures, so the call travels through statics. Each
  // distinct lambda type gets its own pair of statics. The caller polls `done` every millisecond
  // until the work has run.
  static F* pending;
  static bool done;
  pending = &call;
  done = false;
  PlatformMgr().ScheduleWork([](intptr_t) {
    (*pending)();
    done = true;
  });
  while (!done) quor_delay_ms(1);
}

TEST(ConnectivityManagerTest, ConnectedReconnectingConnectedGivesThreeGroupsOfFourEventsTheMiddleOneLost) {
  static std::vector<bool> connected;
  qel_test::on_device([] {
    StartStack();
    auto* wifi = static_cast<QuorPubSub*>(quor_record_open("wifi"));
    // Each publish is given 10 ms to pass through the Wi-Fi thread before `IsConnected` is
    // sampled.
    for (uint8_t state : {WifiBackendStateConnected, WifiBackendStateReconnecting, WifiBackendStateConnected}) {
      quor_pubsub_publish(wifi, &state);
      quor_delay_ms(10);
      connected.push_back(ConnectivityMgrImpl().IsConnected());
    }
  });
  // Connected gives Established (1) for Wi-Fi and IPv6, no change (0) for IPv4, and address type
  // 2. Reconnecting gives the lost values -1 and 3.
  const std::vector<std::string> up = {"wifi 1", "internet v4 0 v6 1", "address 2", "dnssd"};
  const std::vector<std::string> lost = {"wifi -1", "internet v4 0 v6 -1", "address 3", "dnssd"};
  std::vector<std::string> expected = up;
  expected.insert(expected.end(), lost.begin(), lost.end());
  expected.insert(expected.end(), up.begin(), up.end());
  EXPECT_EQ(gHeard, expected);
  EXPECT_EQ(connected, (std::vector<bool>{true, false, true}));
  // `WifiEvent` logs the raw state byte, so the published state shows up in the log.
  EXPECT_NE(talovar_test::Log().find("ConnectivityManagerImpl::WifiEvent(2)"), std::string::npos);
}

TEST(ConfigurationManagerTest, EachStackStartCountsABootAndAFactoryResetStartsTheCountAgain) {
  static uint32_t after_start = 0, after_second = 0, after_next_boot = 0;
  static CHIP_ERROR after_reset = CHIP_NO_ERROR;
  static std::string unique_id;
  static bool kvs_erased = false;
  qel_test::on_device([] {
    Nvm* nvm = static_cast<Nvm*>(quor_record_open(NVM_RECORD_NAME));
    // A device that booted 41 times on the current storage layout (no migration moves it).
    const uint8_t earlier[4] = {41, 0, 0, 0}, migrated[4] = {4, 0, 0, 0};
    // The migration counter is written first, so the stack start finds the layout current and
    // leaves the boot count where it is.
    ASSERT_TRUE(nvm_write(nvm, SilabsConfig::kConfigKey_MigrationCounter, migrated, sizeof migrated));
    ASSERT_TRUE(nvm_write(nvm, SilabsConfig::kConfigKey_BootCount, earlier, sizeof earlier));
    StartStack();
    ConfigurationManager& config = ConfigurationMgr();
    OnMatterThread([&] {
      config.GetRebootCount(after_start);
      char id[ConfigurationManager::kMaxUniqueIdLength] = {};
      EXPECT_EQ(config.GetUniqueId(id, sizeof id), CHIP_NO_ERROR);
      unique_id = id;
      // The stack's next start, as the next boot makes it.
      EXPECT_EQ(config.Init(), CHIP_NO_ERROR);
      config.GetRebootCount(after_second);
      EXPECT_EQ(PersistedStorage::KeyValueStoreMgrImpl()._Put("f/1/n", "v", 1), CHIP_NO_ERROR);
      config.InitiateFactoryReset();
    });
    // The factory reset runs asynchronously, so the test waits 50 ms before reading.
    quor_delay_ms(50);
    OnMatterThread([&] {
      uint32_t count = 0;
      after_reset = config.GetRebootCount(count);
      char value[4];
      size_t read = 0;
      kvs_erased = PersistedStorage::KeyValueStoreMgrImpl()._Get("f/1/n", value, sizeof value, &read) ==
                   CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND;
      EXPECT_EQ(config.Init(), CHIP_NO_ERROR);
      config.GetRebootCount(after_next_boot);
    });
  });
  // Traced through the test: 41 stored, the first start counts 42, the second `Init` counts 43,
  // the factory reset clears the count so reading it fails, and the next `Init` starts again at 1.
  EXPECT_EQ(after_start, 42u);
  EXPECT_EQ(after_second, 43u);
  EXPECT_NE(after_reset, CHIP_NO_ERROR);  // cleared with the configuration range
  EXPECT_TRUE(kvs_erased);
  EXPECT_EQ(after_next_boot, 1u);
  // The unique id is 16 characters, all uppercase hex digits.
  ASSERT_EQ(unique_id.size(), 16u);
  EXPECT_EQ(unique_id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << unique_id;
  EXPECT_NE(talovar_test::Log().find("Performing factory reset"), std::string::npos);
}

TEST(ConfigurationManagerTest, PersistedCountersKeepClearOfTheMigrationNumberAndAMissingOneIsNotFound) {
  static uint32_t migration_before = 0, migration_after = 0, counters[3] = {};
  static CHIP_ERROR missing = CHIP_NO_ERROR;
  qel_test::on_device([] {
    StartStack();
    Nvm* nvm = static_cast<Nvm*>(quor_record_open(NVM_RECORD_NAME));
    nvm_read(nvm, SilabsConfig::kConfigKey_MigrationCounter, &migration_before, 4);
    OnMatterThread([] {
      ConfigurationManager& config = ConfigurationMgr();
      uint32_t value = 0;
      missing = config.ReadPersistedStorageValue(0x22, value);
      const ConfigurationManager::PersistedStorageKey keys[] = {3, 0x103, 4};
      // Values 100, 101 and 102 go to keys 3, 0x103 and 4. The write to 0x103 overwrites the 100
      // at index 3, giving 101, 101 and 102 when read back.
      for (uint32_t v = 0; v < 3; ++v) EXPECT_EQ(config.WritePersistedStorageValue(keys[v], 100 + v), CHIP_NO_ERROR);
      for (int i = 0; i < 3; ++i) EXPECT_EQ(config.ReadPersistedStorageValue(keys[i], counters[i]), CHIP_NO_ERROR);
    });
    nvm_read(nvm, SilabsConfig::kConfigKey_MigrationCounter, &migration_after, 4);
  });
  EXPECT_EQ(missing, CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND);
  EXPECT_NE(migration_before, 0u);
  // None of these writes may move the migration counter.
  EXPECT_EQ(migration_after, migration_before);
  // Keys 3 and 0x103 share index 3; key 4 is its own.
  EXPECT_EQ(counters[0], 101u);
  EXPECT_EQ(counters[1], 101u);
  EXPECT_EQ(counters[2], 102u);
}

TEST(ConfigurationManagerTest, FixedValuesAndTheMacAddressThatIsNotThere) {
  static uint32_t version = 0, reason = 7;
  static char text[8] = {};
  static CHIP_ERROR wifi_mac = CHIP_NO_ERROR, primary = CHIP_NO_ERROR, short_span = CHIP_NO_ERROR;
  qel_test::on_device([] {
    StartStack();
    OnMatterThread([] {
      ConfigurationManager& config = ConfigurationMgr();
      config.GetSoftwareVersion(version);
      config.GetSoftwareVersionString(text, sizeof text);
      config.GetBootReason(reason);
      uint8_t mac[6];
      wifi_mac = config.GetPrimaryWiFiMACAddress(mac);
      primary = config.GetPrimaryMACAddress(MutableByteSpan(mac, 6));
      short_span = config.GetPrimaryMACAddress(MutableByteSpan(mac, 5));
    });
  });
  // The fixed values: software version 3 and its string "3", and boot reason 0.
  EXPECT_EQ(version, 3u);
  EXPECT_STREQ(text, "3");
  EXPECT_EQ(reason, 0u);
  EXPECT_EQ(wifi_mac, CHIP_ERROR_UNSUPPORTED_CHIP_FEATURE);
  // With no MAC available, a 6-byte span gets `CHIP_ERROR_NO_MAC_ADDRESS` and a 5-byte span is
  // refused as an invalid argument.
  EXPECT_EQ(primary, CHIP_ERROR_NO_MAC_ADDRESS);
  EXPECT_EQ(short_span, CHIP_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(talovar_test::Log().find("Using WiFi MAC for hostname"), std::string::npos);
}

TEST(DiagnosticDataProviderTest, InterfacesComeFromTheIpStackAndTheCountersFromTheConfiguration) {
  static std::vector<std::string> names;
  static size_t hardware_length = 0;
  static uint8_t wifi_type = 0;
  static uint16_t reboots = 0;
  static CHIP_ERROR uptime = CHIP_NO_ERROR, heap = CHIP_NO_ERROR;
  qel_test::on_device([] {
    StartStack();
    OnMatterThread([] {
      DiagnosticDataProvider& diagnostics = GetDiagnosticDataProvider();
      NetworkInterface* list = nullptr;
      EXPECT_EQ(diagnostics.GetNetworkInterfaces(&list), CHIP_NO_ERROR);
      for (NetworkInterface* i = list; i != nullptr; i = i->Next) {
        names.push_back(i->Name);
        if (strncmp(i->Name, "WL", 2) == 0) {
          hardware_length = i->HardwareAddressLength;
          wifi_type = i->Type;
          EXPECT_TRUE(i->IsOperational);
        }
      }
      diagnostics.ReleaseNetworkInterfaces(list);
      diagnostics.GetRebootCount(reboots);
      uint64_t value = 0;
      uptime = diagnostics.GetUpTime(value);
      heap = diagnostics.GetCurrentHeapFree(value);
    });
  });
  ASSERT_FALSE(names.empty());
  // The Wi-Fi interface is "WL0". It has a 6-byte hardware address, is typed 1, and is
  // operational.
  EXPECT_NE(std::find(names.begin(), names.end(), std::string("WL0")), names.end()) << names[0];
  EXPECT_EQ(hardware_length, 6u);
  EXPECT_EQ(wifi_type, 1u);
  // A fresh device reports its first boot.
  EXPECT_EQ(reboots, 1u);
  // Up time and free heap are not provided on this platform.
  EXPECT_EQ(uptime, CHIP_ERROR_NOT_AVAILABLE);
  EXPECT_EQ(heap, CHIP_ERROR_UNSUPPORTED_CHIP_FEATURE);
}

TEST(PlatformManagerTest, TheStackStartInstallsAGuardedCurveRandomSource) {
  static int produced = 0;
  static bool differ = false;
  qel_test::on_device([] {
    StartStack();
    uECC_RNG_Function rng = uECC_get_rng();
    // The stack start installs the curve library's random source. Two 16-byte draws must both fill
    // and differ.
    ASSERT_NE(rng, nullptr);
    uint8_t a[16] = {}, b[16] = {};
    produced = rng(a, sizeof a);
    rng(b, sizeof b);
    differ = memcmp(a, b, sizeof a) != 0;
  });
  EXPECT_EQ(produced, 16);
  EXPECT_TRUE(differ);
}

}  // namespace

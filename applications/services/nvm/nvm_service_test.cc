// The storage service inside the whole firmware: its start-up hook, its operations as clients
// see them, the purge through the network processor, and what a restart finds.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "firmware_fixture.h"
#include "network/network.h"
#include "nvm/nvm.h"
#include "nvm3/nvm3.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_record.h"
#include "quor/core/quor_thread.h"
#include "sim/flash.h"
#include "sim/host_peer.h"
#include "sim/machine.h"
#include "sim/nwp.h"
#include "vantor/vantor_applications.h"

namespace {

using talovar_test::Boot;
using talovar_test::BootStage;

// Deterministic test data in which byte i is seed + 13·i modulo 256. For example, seed 3 gives 3,
// 16, 29, 42. Different seeds give different contents of the same size.
std::vector<uint8_t> bytes(size_t size, uint8_t seed) {
  std::vector<uint8_t> v(size);
  for (size_t i = 0; i < size; ++i) v[i] = static_cast<uint8_t>(seed + i * 13);
  return v;
}

// Reads the whole NVM3 area straight from the simulated chip, bypassing the store. It is true only
// when the peek succeeds and every byte is 0xFF.
bool area_erased() {
  std::vector<uint8_t> area(NVM3_AREA_SIZE);
  return sim::flash::chip().peek(NVM3_AREA_ADDRESS, area.data(), area.size()) &&
         std::all_of(area.begin(), area.end(), [](uint8_t b) { return b == 0xFF; });
}

// Boots the firmware with `body` in a thread of its own, given the published store. The host
// is on the line: the Wi-Fi service, and so the store, start only once the intercom is up.
void boot_with_store(std::function<void(Nvm*)> body) {
  // Runs the body in its own firmware thread. quor_record_open blocks until nvm_on_system_start
  // has published the store.
  Boot<BootStage::Firmware>([body = std::move(body)] {
    auto* nvm = static_cast<Nvm*>(quor_record_open(NVM_RECORD_NAME));
    body(nvm);
    quor_record_close(NVM_RECORD_NAME);
  });
  // Created once per process and attached at every boot. Without it, the Wi-Fi service never
  // starts, and the store waits on the record "wifi" forever.
  static sim::HostPeer* host = new sim::HostPeer();
  host->attach();
}


TEST(NvmServiceTest, StartsAfterTheNetworkProcessorAndLogsInitOk) {
  static bool nwp_running = false;
  static bool store_open = false;
  boot_with_store([](Nvm*) {
    // Any request handled by the simulated network processor shows it was running by the time the
    // store's record could be opened.
    nwp_running = sim::nwp::counters()["requests"] > 0;
    // The store answers rather than refusing as unopened.
    store_open = nvm3_getObjectInfo(nvm3_defaultHandle, 1, nullptr, nullptr) == ECODE_NVM3_ERR_KEY_NOT_FOUND;
  });
  talovar_test::RunToEnd(5 * sim::kSec);
  EXPECT_TRUE(nwp_running);
  EXPECT_TRUE(store_open);
  // Matches the exact log line, including the colour-reset escape and the CRLF ending.
  EXPECT_NE(talovar_test::Log().find("[I][Nvm] \033[0mInit OK\r\n"), std::string::npos) << talovar_test::Log();
}

// Reads the start-up table, not a boot. `at` keeps the value COUNT when the hook is missing, which
// the ASSERT_LT catches. If the network hook is missing, `network` also stays at COUNT and
// EXPECT_LT fails.
TEST(NvmServiceTest, TheHookRunsAfterTheNetworkStacksWithItsStack) {
  size_t at = VANTOR_ON_SYSTEM_START_COUNT;
  for (size_t i = 0; i < VANTOR_ON_SYSTEM_START_COUNT; ++i)
    if (VANTOR_ON_SYSTEM_START[i].callback == &nvm_on_system_start) at = i;
  ASSERT_LT(at, VANTOR_ON_SYSTEM_START_COUNT);
  EXPECT_EQ(VANTOR_ON_SYSTEM_START[at].stack_size, 2560u);
  size_t network = VANTOR_ON_SYSTEM_START_COUNT;
  for (size_t i = 0; i < VANTOR_ON_SYSTEM_START_COUNT; ++i)
    if (VANTOR_ON_SYSTEM_START[i].callback == &network_on_system_start) network = i;
  // The backup server's hook comes between them in the table.
  EXPECT_LT(network, at);
}

// One step of a client's session: what it does and whether the service must say true.
struct Step {
  const char* what;
  std::function<bool(Nvm*)> call;
  bool expected;
};

// The steps share one store and run in order, so each one relies on what the earlier steps left.
// The vectors are static so the capture-free lambdas can use them.
TEST(NvmServiceTest, OperationsAnswerAsTheStoreDoes) {
  static const std::vector<uint8_t> bond = bytes(116, 3);
  static const std::vector<uint8_t> largest = bytes(NVM_MAX_OBJECT_SIZE, 9);
  static const std::vector<uint8_t> too_large = bytes(NVM_MAX_OBJECT_SIZE + 1, 9);
  static const std::vector<Step> steps = {
      {"exists, never written", [](Nvm* n) { return nvm_exists(n, 0x10001, nullptr); }, false},
      {"read, never written", [](Nvm* n) { uint8_t b[4]; return nvm_read(n, 0x10001, b, sizeof b); }, false},
      {"write the bond", [](Nvm* n) { return nvm_write(n, 0x10001, bond.data(), bond.size()); }, true},
      {"exists without a length", [](Nvm* n) { return nvm_exists(n, 0x10001, nullptr); }, true},
      {"exists gives the size",
       [](Nvm* n) {
         size_t size = 0;
         return nvm_exists(n, 0x10001, &size) && size == 116;
       },
       true},
      {"read all of it",
       [](Nvm* n) {
         std::vector<uint8_t> back(116);
         return nvm_read(n, 0x10001, back.data(), back.size()) && back == bond;
       },
       true},
      {"read more than it holds", [](Nvm* n) { uint8_t b[117]; return nvm_read(n, 0x10001, b, sizeof b); }, false},
      {"read a part",
       [](Nvm* n) {
         uint8_t b[16];
         // Offset 100 plus 16 bytes ends exactly at the 116-byte size. The next step starts at
         // 101, which would need byte 116, so it fails.
         return nvm_read_partial(n, 0x10001, b, 100, 16) && std::memcmp(b, bond.data() + 100, 16) == 0;
       },
       true},
      {"read a part past the end", [](Nvm* n) { uint8_t b[16]; return nvm_read_partial(n, 0x10001, b, 101, 16); }, false},
      {"read data as a counter", [](Nvm* n) { uint32_t v; return nvm_read_counter(n, 0x10001, &v); }, false},
      {"write a counter", [](Nvm* n) { return nvm_write_counter(n, 7, 41); }, true},
      {"increment it to the value plus one",
       [](Nvm* n) {
         uint32_t v = 0;
         return nvm_increment_counter(n, 7, &v) && v == 42;
       },
       true},
      {"read it back",
       [](Nvm* n) {
         uint32_t v = 0;
         return nvm_read_counter(n, 7, &v) && v == 42;
       },
       true},
      {"a counter is 4 bytes",
       [](Nvm* n) {
         size_t size = 0;
         return nvm_exists(n, 7, &size) && size == 4;
       },
       true},
      {"increment a missing counter, no value asked", [](Nvm* n) { return nvm_increment_counter(n, 8, nullptr); }, true},
      {"which counted from 0",
       [](Nvm* n) {
         uint32_t v = 0;
         return nvm_read_counter(n, 8, &v) && v == 1;
       },
       true},
      {"read a counter as data", [](Nvm* n) { uint8_t b[4]; return nvm_read(n, 7, b, sizeof b); }, false},
      {"increment data", [](Nvm* n) { return nvm_increment_counter(n, 0x10001, nullptr); }, false},
      {"the largest object", [](Nvm* n) { return nvm_write(n, 0x20, largest.data(), largest.size()); }, true},
      {"one byte more", [](Nvm* n) { return nvm_write(n, 0x21, too_large.data(), too_large.size()); }, false},
      {"an empty object", [](Nvm* n) { return nvm_write(n, 0x22, bond.data(), 0); }, true},
      {"a key beyond the key space", [](Nvm* n) { return nvm_write(n, NVM_KEY_MAX + 1, bond.data(), 4); }, false},
      {"list them all",
       [](Nvm* n) {
         uint32_t keys[8] = {};
         // Five objects survive: 0x10001, 7, 8, 0x20 and 0x22, because the writes to 0x21 and to
         // NVM_KEY_MAX + 1 failed. The range 0x20..0x22 holds only 0x20 and 0x22. A capacity of 0
         // with null keys only counts.
         return nvm_list_keys(n, keys, 8, 0, NVM_KEY_MAX) == 5 && nvm_list_keys(n, nullptr, 0, 0x20, 0x22) == 2;
       },
       true},
      {"delete a missing object", [](Nvm* n) { return nvm_delete(n, 0x99); }, false},
      {"delete the bond", [](Nvm* n) { return nvm_delete(n, 0x10001); }, true},
      {"which is gone", [](Nvm* n) { return nvm_exists(n, 0x10001, nullptr); }, false},
      {"erase all", [](Nvm* n) { return nvm_erase_all(n); }, true},
      {"leaves nothing", [](Nvm* n) { return nvm_exists(n, 7, nullptr) || nvm_list_keys(n, nullptr, 0, 0, NVM_KEY_MAX) != 0; }, false},
      {"and takes writes at once", [](Nvm* n) { return nvm_write_counter(n, 7, 1); }, true},
  };
  boot_with_store([](Nvm* nvm) {
    // A failing step is named by its `what` text, and the loop goes on to the next step.
    for (const Step& step : steps) EXPECT_EQ(step.call(nvm), step.expected) << step.what;
  });
  talovar_test::RunToEnd(20 * sim::kSec);
}

TEST(NvmServiceTest, APurgeErasesTheAreaThroughTheNetworkProcessorLeavingCachedObjectsVisible) {
  static bool erased_after_purge = false;
  boot_with_store([](Nvm* nvm) {
    const std::vector<uint8_t> value = bytes(40, 1);
    ASSERT_TRUE(nvm_write(nvm, 1, value.data(), value.size()));
    ASSERT_TRUE(nvm_write_counter(nvm, 2, 5));
    // Read before the purge, so that exactly one more erase shows the purge was a single
    // network-processor command.
    const uint64_t erases = sim::nwp::counters()["flash_erases"];
    ASSERT_TRUE(nvm_purge_all(nvm));
    EXPECT_EQ(sim::nwp::counters()["flash_erases"], erases + 1);
    erased_after_purge = area_erased();
    // The store was not told: it still knows the objects, but their bytes are gone.
    size_t size = 0;
    EXPECT_TRUE(nvm_exists(nvm, 1, &size));
    EXPECT_EQ(size, 40u);
    uint8_t back[40];
    // The store still has the object in its cache, but its bytes are erased flash, so the read
    // fails.
    EXPECT_FALSE(nvm_read(nvm, 1, back, sizeof back));
    // The first change reopens the store over the erased area: nothing purged comes back.
    const uint8_t fresh[] = {1, 2, 3};
    // This is the first change after the purge. reopen_before_change makes it reinitialise the
    // store over the erased area before writing.
    EXPECT_TRUE(nvm_write(nvm, 3, fresh, sizeof fresh));
    // After the reopen the cache is rebuilt from the erased area, so both purged objects are gone
    // while key 3 remains.
    EXPECT_FALSE(nvm_exists(nvm, 1, nullptr));
    EXPECT_FALSE(nvm_exists(nvm, 2, nullptr));
    uint8_t read_back[3] = {};
    EXPECT_TRUE(nvm_read(nvm, 3, read_back, sizeof read_back));
    EXPECT_EQ(std::memcmp(read_back, fresh, sizeof fresh), 0);
  });
  talovar_test::RunToEnd(10 * sim::kSec);
  EXPECT_TRUE(erased_after_purge);
}

// --- Restarts: each boot a process of its own over the same state directory, as talovar-sim
// --state keeps it.

// Boots the firmware over `state_dir` in a child process and runs `body` with the store; the
// child's exit status is 0 when the body returned true and nothing crashed.
int boot_over(const std::string& state_dir, bool (*body)(Nvm*)) {
  // Each boot runs in a fresh child process, so the second boot starts from nothing but the flash
  // and network-processor state saved in `state_dir`.
  const pid_t pid = fork();
  if (pid == 0) {
    std::string error;
    if (!sim::flash::chip().persist_in(state_dir, error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      // Exit status 10 separates "the state directory could not be used" from a failed body (1).
      _exit(10);
    }
    sim::nwp::set_state_dir(state_dir);
    // Kept in statics so that the lambda handed to boot_with_store needs no capture.
    static bool (*run)(Nvm*) = body;
    static bool ok = false;
    boot_with_store([](Nvm* nvm) { ok = run(nvm); });
    // Halted is a crash. The log is printed so the parent's output shows why the child failed.
    const sim::StopReason reason = sim::Machine::instance().run_for(10 * sim::kSec);
    if (reason == sim::StopReason::Halted) std::fprintf(stderr, "%s\n", talovar_test::Log().c_str());
    _exit(ok && reason != sim::StopReason::Halted ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Returns 100 when the child did not exit normally, for example when it was killed by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

struct Restart {
  const char* name;
  bool (*before)(Nvm*);  // the first boot
  bool (*after)(Nvm*);   // the second boot finds
};

// The size is checked against strlen before reading, and `back` holds 32 bytes, so only texts of
// up to 32 characters can be checked. The text is stored without its terminator.
bool has(Nvm* nvm, uint32_t key, const char* text) {
  char back[32] = {};
  size_t size = 0;
  return nvm_exists(nvm, key, &size) && size == std::strlen(text) && nvm_read(nvm, key, back, size) &&
         std::memcmp(back, text, size) == 0;
}

// Stores the characters only; the terminating NUL is not written.
bool write_text(Nvm* nvm, uint32_t key, const char* text) { return nvm_write(nvm, key, text, std::strlen(text)); }

// Counting with capacity 0 over the whole key space; any object left makes it false.
bool nothing_stored(Nvm* nvm) { return nvm_list_keys(nvm, nullptr, 0, 0, NVM_KEY_MAX) == 0; }

// Another thread writes while the purge erases (ten sectors, 450 ms): it waits for the purge to
// end, and its object lands in the store as it is after the purge.
bool write_during_a_purge(Nvm* nvm) {
  // Statics because the racer's lambda has no captures, which lets it pass as a plain thread
  // function.
  static Nvm* shared = nvm;
  static bool racer_wrote = false;
  QuorThread* racer = quor_thread_alloc_ex("Racer", 2048,
                                           [](void*) -> int32_t {
                                             // Waits ten ticks before writing, which leaves the
                                             // main thread time to write key 1 and begin the
                                             // purge.
                                             quor_delay_tick(10);
                                             racer_wrote = write_text(shared, 5, "racer");
                                             return 0;
                                           },
                                           nullptr);
  quor_thread_start(racer);
  const bool ok = write_text(nvm, 1, "old") && nvm_purge_all(nvm);
  quor_thread_join(racer);
  quor_thread_free(racer);
  // The racer's object must survive and key 1 must not. A write that slipped into the purge would
  // instead have landed in the stale log.
  return ok && racer_wrote && has(nvm, 5, "racer") && !nvm_exists(nvm, 1, nullptr);
}

void PrintTo(const Restart& restart, std::ostream* out) { *out << restart.name; }

class NvmRestartTest : public testing::TestWithParam<Restart> {};

TEST_P(NvmRestartTest, TheSecondBootFindsWhatTheFirstLeft) {
  // A fresh directory per scenario, removed after both boots.
  char pattern[] = "/tmp/talovar-nvm-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  EXPECT_EQ(boot_over(dir, GetParam().before), 0) << "first boot";
  EXPECT_EQ(boot_over(dir, GetParam().after), 0) << "second boot";
  std::filesystem::remove_all(dir);
}

// The first scenario checks the counter: written as 5 and incremented once, the second boot must
// read 6. Deleted key 3 must stay deleted. In the purge scenario, key 1 is still visible in the
// first boot through the stale cache, but the second boot finds nothing.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, NvmRestartTest,
    testing::Values(
        Restart{"ObjectsCountersAndDeletions",
                [](Nvm* n) {
                  uint32_t v = 0;
                  return write_text(n, 0x10001, "bond") && write_text(n, 3, "gone") && nvm_write_counter(n, 2, 5) &&
                         nvm_increment_counter(n, 2, &v) && nvm_delete(n, 3);
                },
                [](Nvm* n) {
                  uint32_t v = 0;
                  return has(n, 0x10001, "bond") && nvm_read_counter(n, 2, &v) && v == 6 && !nvm_exists(n, 3, nullptr);
                }},
        Restart{"APurgeEmptiesTheStore",
                [](Nvm* n) { return write_text(n, 1, "old") && nvm_purge_all(n) && nvm_exists(n, 1, nullptr); },
                nothing_stored},
        Restart{"WritesAfterAPurgeAreKept",
                [](Nvm* n) { return write_text(n, 1, "old") && nvm_purge_all(n) && write_text(n, 2, "new"); },
                [](Nvm* n) { return !nvm_exists(n, 1, nullptr) && has(n, 2, "new"); }},
        Restart{"AWriteDuringAPurgeWaitsAndIsKept", write_during_a_purge,
                [](Nvm* n) { return !nvm_exists(n, 1, nullptr) && has(n, 5, "racer"); }},
        Restart{"AnEraseAllEmptiesTheStore",
                [](Nvm* n) { return write_text(n, 1, "old") && nvm_erase_all(n); }, nothing_stored}),
    [](const testing::TestParamInfo<Restart>& info) { return std::string(info.param.name); });

// Misuse stops the device with a failed check.
struct Misuse {
  const char* name;
  void (*call)(Nvm*);
};

void PrintTo(const Misuse& misuse, std::ostream* out) { *out << misuse.name; }

class NvmMisuseTest : public testing::TestWithParam<Misuse> {};

TEST_P(NvmMisuseTest, IsAFailedCheck) {
  // Static for the capture-free lambda. Each failing call must stop the device with the
  // "quor_check failed" message.
  static void (*call)(Nvm*) = GetParam().call;
  boot_with_store([](Nvm* nvm) { call(nvm); });
  talovar_test::RunExpectingCrash("quor_check failed");
}

// SecondStart fails because the lock already exists. NullReadBuffer and NullWriteData fail even
// with length 0, since the data pointer is checked before the store is called.
INSTANTIATE_TEST_SUITE_P(
    Calls, NvmMisuseTest,
    testing::Values(Misuse{"NullStore", [](Nvm*) { nvm_exists(nullptr, 1, nullptr); }},
                    Misuse{"NullStoreOnWrite", [](Nvm*) { nvm_write_counter(nullptr, 1, 1); }},
                    Misuse{"NullReadBuffer", [](Nvm* n) { nvm_read(n, 1, nullptr, 0); }},
                    Misuse{"NullWriteData", [](Nvm* n) { nvm_write(n, 1, nullptr, 0); }},
                    Misuse{"NullCounterOut", [](Nvm* n) { nvm_read_counter(n, 1, nullptr); }},
                    Misuse{"SecondStart", [](Nvm*) { nvm_on_system_start(); }}),
    [](const testing::TestParamInfo<Misuse>& info) { return std::string(info.param.name); });

}  // namespace

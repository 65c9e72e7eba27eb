/*
 * Checks three things about network_on_system_start. First, threads that open the record "network"
 * stay blocked until lwIP's thread is running. Second, starting the stack takes a bounded share of
 * the heap. Third, the firmware boot starts the stack next to everything else. The first two tests
 * drive the start-up hook directly in a bare boot. The third boots the whole firmware and reads
 * its captured log.
 */
#include "network/network.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cli_test_support.h"
#include "firmware_fixture.h"
#include "firmware_test.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_memmgr.h"
#include "quor/core/quor_record.h"
#include "quor/core/quor_thread.h"
#include "quor/core/quor_thread_list.h"

namespace {

// Set by the opener thread only after quor_record_open("network") has returned, so it stays false
// for as long as the record is unpublished.
bool opened = false;

int32_t OpenNetwork(void*) {
  quor_record_open("network");
  opened = true;
  quor_record_close("network");
  return 0;
}

// Takes a snapshot of every thread and compares each name with `name`. Once a match is found, the
// || skips the remaining string compares.
bool ThreadExists(const char* name) {
  QuorThreadList* list = quor_thread_list_alloc();
  quor_thread_enumerate(list);
  bool found = false;
  for (size_t i = 0; i < quor_thread_list_size(list); ++i) {
    found = found || std::string(quor_thread_list_get_at(list, i)->name) == name;
  }
  quor_thread_list_free(list);
  return found;
}

TEST(NetworkOnSystemStartTest, OpenersWaitUntilTheStacksThreadRuns) {
  cli_test::Boot([] {
    QuorThread* opener = quor_thread_alloc_ex("Opener", 2048, OpenNetwork, nullptr);
    quor_thread_start(opener);
    // Five seconds is long enough for the opener to reach quor_record_open. With no record yet, it
    // must still be blocked there.
    quor_delay_ms(5000);
    EXPECT_FALSE(opened) << "the record exists before the stack was started";
    EXPECT_FALSE(ThreadExists("tcpip_thread"));

    // Returns only after tcpip_started has released the semaphore from lwIP's thread. Only then is
    // the record created, which lets the opener finish and the join return.
    network_on_system_start();
    quor_thread_join(opener);
    EXPECT_TRUE(opened);
    EXPECT_TRUE(ThreadExists("tcpip_thread"));
    quor_thread_free(opener);
    network_init_current_thread();
  });
  cli_test::RunToEnd();
}

TEST(NetworkOnSystemStartTest, TakesAFixedShareOfTheHeapAndReturnsTheRest) {
  // Static so that the capture-free lambda can write them and the test body can read them after
  // RunToEnd.
  static size_t before, after;
  cli_test::Boot([] {
    before = memmgr_get_free_heap();
    network_on_system_start();
    quor_delay_ms(100);
    after = memmgr_get_free_heap();
  });
  cli_test::RunToEnd();
  // lwIP's heap (16 KiB and its margin), its thread's stack (3 KiB) and record, the mailbox and
  // the stack's mutexes; the start-up semaphore was given back.
  RecordProperty("lwip_heap_bytes", std::to_string(before - after));
  // The lower bound is 16384 + 3072 = 19456 bytes. The upper bound adds 2048 bytes for the record,
  // the mailbox, the mutexes and the heap margin, giving 21504.
  EXPECT_GT(before - after, 16384u + 3072u);
  EXPECT_LT(before - after, 16384u + 3072u + 2048u);
}

TEST(NetworkFirmwareTest, TheBootingFirmwareStartsTheStackBesideEverythingElse) {
  static bool network_open = false;
  static size_t heap_used = 0;
  auto& machine = talovar_test::Boot<talovar_test::BootStage::Firmware>([] {
    // Blocks until the network hook has published the record, so the lwIP thread must already
    // exist by the time it is looked for.
    quor_record_open("network");
    network_open = ThreadExists("tcpip_thread");
    quor_record_close("network");
    quor_delay_ms(1000);
    heap_used = memmgr_get_total_heap() - memmgr_get_free_heap();
  });
  // Runs three simulated seconds. Halted means the machine stopped on a crash, and the stop report
  // explains why.
  ASSERT_NE(machine.run_for(3 * sim::kSec), sim::StopReason::Halted) << machine.stop_report();
  EXPECT_TRUE(network_open);
  const std::string log = talovar_test_log_captured();
  EXPECT_NE(log.find("Startup complete"), std::string::npos) << log;
  // Any line logged at error level under the Lwip tag fails the test.
  EXPECT_EQ(log.find("[E][Lwip]"), std::string::npos) << log;
  EXPECT_EQ(log.find("CRASH"), std::string::npos) << log;
  RecordProperty("heap_used_after_start", std::to_string(heap_used));
  std::printf("firmware heap in use after start: %zu of %zu bytes\n", heap_used,
              static_cast<size_t>(204956));
}

}  // namespace

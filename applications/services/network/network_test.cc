#include "network/network.h"

#include <gtest/gtest.h>

#include "cli_test_support.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_memmgr.h"
#include "quor/core/quor_record.h"
#include "quor/core/quor_thread.h"
#include "quor/core/quor_thread_list.h"

namespace {

bool opened = false;

int32_t OpenNetwork(void*) {
  quor_record_open("network");
  opened = true;
  quor_record_close("network");
  return 0;
}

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
    quor_delay_ms(5000);
    EXPECT_FALSE(opened) << "the record exists before the stack was started";
    EXPECT_FALSE(ThreadExists("tcpip_thread"));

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
  EXPECT_GT(before - after, 16384u + 3072u);
  EXPECT_LT(before - after, 16384u + 3072u + 2048u);
}

}  // namespace

// lwIP's system layer on the core runtime, through the calls lwIP itself makes.
#include <gtest/gtest.h>

#include <string>

#include "cli_test_support.h"
#include "lwip_probe.h"
#include "network/network.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_memmgr.h"
#include "quor/core/quor_thread.h"

namespace {

// Only the addresses of these variables are used, as distinct message pointers. Their values are
// never read.
int token_a, token_b, token_c;

// Shared by the test body and the fetcher thread. `message` starts at `&token_c`, so a fetch that
// delivers `&token_a` is visible as a change.
struct Fetch {
  void* mbox = nullptr;
  uint32_t timeout = 0;
  uint32_t result = 0;
  void* message = &token_c;
  uint32_t done_at = 0;
  bool done = false;
};

// The fetcher thread's body: it records the result and the tick at which the fetch returned.
int32_t FetchOnce(void* context) {
  auto* fetch = static_cast<Fetch*>(context);
  fetch->result = lwip_probe_mbox_fetch(&fetch->mbox, &fetch->message, fetch->timeout);
  fetch->done_at = quor_get_tick();
  fetch->done = true;
  return 0;
}

// With timeout 0 the fetcher must still be blocked after 10 simulated minutes (600000 ms). It must
// then wake on the same tick as the post.
TEST(LwipMailboxTest, FetchWithTimeoutZeroWaitsForAMessageHoweverLong) {
  // Static, so the captureless lambda given to Boot can reach it.
  static Fetch fetch;
  cli_test::Boot([] {
    lwip_probe_mbox_new(&fetch.mbox, 1);
    QuorThread* fetcher = quor_thread_alloc_ex("Fetcher", 2048, FetchOnce, &fetch);
    quor_thread_start(fetcher);
    quor_delay_ms(10 * 60 * 1000);
    EXPECT_FALSE(fetch.done) << "timeout 0 must mean no limit";
    const uint32_t posted_at = quor_get_tick();
    lwip_probe_mbox_post(&fetch.mbox, &token_a);
    quor_thread_join(fetcher);
    quor_thread_free(fetcher);
    EXPECT_TRUE(fetch.done);
    EXPECT_NE(fetch.result, lwip_probe_timeout_value());
    EXPECT_EQ(fetch.message, &token_a);
    EXPECT_EQ(fetch.done_at, posted_at);
    lwip_probe_mbox_free(&fetch.mbox);
  });
  // The run span is 20 simulated minutes, enough to cover the 10-minute wait.
  cli_test::RunToEnd(20 * 60 * sim::kSec);
}

TEST(LwipMailboxTest, FetchTimesOutWithNullAndTheAllOnesValue) {
  cli_test::Boot([] {
    void* mbox = nullptr;
    lwip_probe_mbox_new(&mbox, 4);
    EXPECT_EQ(lwip_probe_timeout_value(), 0xFFFFFFFFu);
    void* message = &token_a;
    const uint32_t start = lwip_probe_now();
    EXPECT_EQ(lwip_probe_mbox_fetch(&mbox, &message, 250), 0xFFFFFFFFu);
    EXPECT_EQ(message, nullptr);
    // Time is simulated, so exactly 250 ticks pass.
    EXPECT_EQ(lwip_probe_now() - start, 250u);
    EXPECT_EQ(lwip_probe_now(), quor_get_tick());

    // A message arriving within the time is taken at once; a null destination discards it.
    lwip_probe_mbox_post(&mbox, &token_b);
    EXPECT_NE(lwip_probe_mbox_fetch(&mbox, nullptr, 250), 0xFFFFFFFFu);
    // The message was already waiting, so the fetch returned without waiting and the elapsed time
    // stays at 250.
    EXPECT_EQ(lwip_probe_now() - start, 250u);
    message = &token_a;
    // A 1 ms fetch on the box now times out, which shows the discarded token_b was taken out.
    EXPECT_EQ(lwip_probe_mbox_fetch(&mbox, &message, 1), 0xFFFFFFFFu) << "discarded, not kept";
    EXPECT_EQ(message, nullptr);
    lwip_probe_mbox_free(&mbox);
  });
  cli_test::RunToEnd();
}

TEST(LwipMailboxTest, TrypostOnAFullMailboxFailsAndCountsOneError) {
  cli_test::Boot([] {
    void* mbox = nullptr;
    lwip_probe_mbox_new(&mbox, 2);
    // The counter is global and may carry errors from earlier tests, so only the difference is
    // checked.
    const uint32_t errors = lwip_probe_mbox_errors();
    EXPECT_EQ(lwip_probe_mbox_trypost(&mbox, &token_a), 0);
    EXPECT_EQ(lwip_probe_mbox_trypost(&mbox, &token_b), 0);
    EXPECT_EQ(lwip_probe_mbox_errors(), errors);
    EXPECT_EQ(lwip_probe_mbox_trypost(&mbox, &token_c), lwip_probe_err_mem());
    EXPECT_EQ(lwip_probe_mbox_errors(), errors + 1);

    // The refused message is not in the box; the others come out in order, and room again
    // means success again.
    void* message = nullptr;
    EXPECT_NE(lwip_probe_mbox_fetch(&mbox, &message, 10), 0xFFFFFFFFu);
    EXPECT_EQ(message, &token_a);
    // The fetch freed one slot, so token_c is accepted behind token_b.
    EXPECT_EQ(lwip_probe_mbox_trypost(&mbox, &token_c), 0);
    EXPECT_NE(lwip_probe_mbox_fetch(&mbox, &message, 10), 0xFFFFFFFFu);
    EXPECT_EQ(message, &token_b);
    EXPECT_NE(lwip_probe_mbox_fetch(&mbox, &message, 10), 0xFFFFFFFFu);
    EXPECT_EQ(message, &token_c);
    EXPECT_EQ(lwip_probe_mbox_errors(), errors + 1);
    lwip_probe_mbox_free(&mbox);
  });
  cli_test::RunToEnd();
}

// Written by the lwIP thread and read on the host after RunToEnd returns.
void* thread_argument = nullptr;
void RecordArgument(void* argument) { thread_argument = argument; }

TEST(LwipThreadTest, RunsTheFunctionWithItsArgumentAndReleasesEverythingAfter) {
  static size_t before, after;
  cli_test::Boot([] {
    before = memmgr_get_free_heap();
    lwip_probe_thread_new("lwip_worker", RecordArgument, &token_b, 1024);
    // 100 ms gives the thread time to run and exit before the heap is read again.
    quor_delay_ms(100);
    after = memmgr_get_free_heap();
  });
  cli_test::RunToEnd();
  EXPECT_EQ(thread_argument, &token_b);
  EXPECT_EQ(after, before) << "thread record, stack or start record leaked";
}

// The locked bind succeeds first, so the crash can only come from the unlocked create that
// follows.
TEST(LwipCoreLockTest, CallingTheStackWithoutTheCoreLockStopsTheSystem) {
  cli_test::Boot([] {
    network_on_system_start();
    lwip_probe_udp_bind(nullptr, 5540);  // with the lock: fine
    lwip_probe_udp_new_unlocked();
  });
  cli_test::RunExpectingCrash("lwIP called without its core lock");
}

// Misuse of the system layer is a programming error in the stack or its port: it stops the
// device instead of running on with a second lock or an unusable mailbox.
struct Misuse {
  const char* name;
  // Runs as the booted firmware body and must trip a quor_check.
  void (*body)();
};

class LwipMisuseTest : public testing::TestWithParam<Misuse> {};

TEST_P(LwipMisuseTest, StopsTheSystemWithAFailedCheck) {
  // Static, because the lambda passed to Boot captures nothing.
  static void (*body)();
  body = GetParam().body;
  cli_test::Boot([] { body(); });
  cli_test::RunExpectingCrash("quor_check failed");
}

INSTANTIATE_TEST_SUITE_P(
    Table, LwipMisuseTest,
    testing::Values(
        // The stack initialises the system layer once, in tcpip_init.
        Misuse{"SecondSysInit", [] { network_on_system_start(); lwip_probe_sys_init(); }},
        Misuse{"SameMutexCreatedTwice",
               [] {
                 void* mutex = nullptr;
                 lwip_probe_mutex_new(&mutex);
                 // A second create on a handle that already holds a mutex.
                 lwip_probe_mutex_new(&mutex);
               }},
        Misuse{"MailboxOfNoEntries",
               [] {
                 void* mbox = nullptr;
                 // A mailbox of size 0.
                 lwip_probe_mbox_new(&mbox, 0);
               }}),
    [](const testing::TestParamInfo<Misuse>& info) { return std::string(info.param.name); });

}  // namespace

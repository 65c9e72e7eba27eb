// Records, publish/subscribe hubs and observable state.
#include "quor/core/quor_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "quor/core/quor_kernel.h"
#include "quor/core/quor_pubsub.h"
#include "quor/core/quor_state.h"
#include "quor/core/quor_thread.h"
#include "quor_thread_test_device.h"

namespace {

using quor_test::Boot;
using talovar_test::RunExpectingCrash;
using talovar_test::RunToEnd;

// Records one successful open: which thread opened the record, the data it got, and the tick at
// which the open returned. The defaulted == lets whole vectors of these be compared.
struct Opened {
  std::string opener;
  void* data;
  uint32_t tick;
  bool operator==(const Opened&) const = default;
};

// Lets gtest print Opened values when an EXPECT_EQ fails.
std::ostream& operator<<(std::ostream& out, const Opened& opened) {
  return out << "{" << opened.opener << " " << opened.data << " @" << opened.tick << "}";
}

std::vector<Opened> opened;
int wifi_object = 0;

// Thread body that receives its thread's name as its argument. It blocks in quor_record_open until
// "wifi" exists, logs the result, then closes the record at once.
int32_t OpenWifi(void* name) {
  void* data = quor_record_open("wifi");
  opened.push_back({static_cast<const char*>(name), data, quor_get_tick()});
  quor_record_close("wifi");
  return 0;
}

QuorThread* StartOpener(const char* name) {
  QuorThread* thread = quor_thread_alloc_ex(name, 1024, OpenWifi, const_cast<char*>(name));
  quor_thread_start(thread);
  return thread;
}

// --- Records -------------------------------------------------------------------------------------

TEST(QuorRecordTest, OpenersWaitingForANameAreAllReleasedByItsCreation) {
  static uint32_t late_asked_at = 0;
  Boot([] {
    QuorThread* first = StartOpener("first");
    QuorThread* second = StartOpener("second");
    QuorThread* third = StartOpener("third");
    // For these 20 ticks the three openers stay blocked, since nothing has created "wifi" yet.
    quor_delay_tick(20);
    EXPECT_TRUE(opened.empty());
    // Built at run time: names compare by content, not by address.
    static char name[] = "wifi";
    // One create sets the ready flag without clearing it, so all three waiters return at tick 20.
    quor_record_create(name, &wifi_object);
    for (QuorThread* thread : {first, second, third}) {
      // Joining first puts the three early entries in opened before the late one.
      quor_thread_join(thread);
      quor_thread_free(thread);
    }
    // Once published, an open returns at once.
    late_asked_at = quor_get_tick();
    OpenWifi(const_cast<char*>("late"));
  });
  RunToEnd();
  EXPECT_EQ(opened, (std::vector<Opened>{{"first", &wifi_object, 20},
                                         {"second", &wifi_object, 20},
                                         {"third", &wifi_object, 20},
                                         {"late", &wifi_object, late_asked_at}}));
}

TEST(QuorRecordTest, CreatingANameTwiceStopsTheSystem) {
  Boot([] {
    quor_record_create("input", &wifi_object);
    // The second create finds the data already set, and its check fails.
    quor_record_create("input", &wifi_object);
  });
  RunExpectingCrash("quor_check failed");
}

TEST(QuorRecordTest, ClosingANameNeverUsedStopsTheSystem) {
  // Close looks the name up without creating it, so an unknown name fails the check.
  Boot([] { quor_record_close("nothing"); });
  RunExpectingCrash("quor_check failed");
}

// --- Publish/subscribe ---------------------------------------------------------------------------

std::vector<std::string> heard;

void Hear(const void* message, void* name) {
  heard.push_back(std::string(static_cast<const char*>(name)) + ":" +
                  static_cast<const char*>(message));
}

TEST(QuorPubSubTest, SubscribersAreCalledNewestFirstUntilTheyUnsubscribe) {
  Boot([] {
    QuorPubSub* hub = quor_pubsub_alloc();
    QuorPubSubSubscription* a = quor_pubsub_subscribe(hub, Hear, const_cast<char*>("A"));
    quor_pubsub_subscribe(hub, Hear, const_cast<char*>("B"));
    quor_pubsub_subscribe(hub, Hear, const_cast<char*>("C"));
    static char first[] = "1";
    quor_pubsub_publish(hub, first);
    quor_pubsub_unsubscribe(hub, a);
    static char second[] = "2";
    quor_pubsub_publish(hub, second);
  });
  RunToEnd();
  // The three subscribers are pushed at the head, so "1" reaches C, B, A; once A is removed, "2"
  // reaches only C and B.
  EXPECT_EQ(heard, (std::vector<std::string>{"C:1", "B:1", "A:1", "C:2", "B:2"}));
}

TEST(QuorPubSubTest, UnsubscribingASubscriptionOfAnotherHubStopsTheSystem) {
  Boot([] {
    QuorPubSub* one = quor_pubsub_alloc();
    QuorPubSub* other = quor_pubsub_alloc();
    quor_pubsub_subscribe(one, Hear, nullptr);
    // The subscription sits on other's list, so the walk of one's list reaches null.
    quor_pubsub_unsubscribe(one, quor_pubsub_subscribe(other, Hear, nullptr));
  });
  RunExpectingCrash("quor_check failed");
}

// --- Observable state ----------------------------------------------------------------------------

struct Link {
  uint32_t status;
  uint32_t errors;
};

std::vector<std::string> seen;

void See(const void* item, void* name) {
  const auto* link = static_cast<const Link*>(item);
  seen.push_back(std::string(static_cast<const char*>(name)) + ":" +
                 std::to_string(link->status) + "/" + std::to_string(link->errors));
}

TEST(QuorStateTest, SubscribersHearTheCurrentValueAtOnceAndThenEveryReleaseOldestFirst) {
  static Link copy = {};
  Boot([] {
    QuorState* state = quor_state_alloc(sizeof(Link));
    quor_state_subscribe(state, See, const_cast<char*>("A"));
    static_cast<Link*>(quor_state_acquire(state))->status = 1;
    quor_state_release(state);
    QuorStateSub* b = quor_state_subscribe(state, See, const_cast<char*>("B"));
    // Nothing changed, and still everybody hears it.
    quor_state_acquire(state);
    quor_state_release(state);
    quor_state_unsubscribe(b);
    static_cast<Link*>(quor_state_acquire(state))->errors = 2;
    quor_state_release(state);
    quor_state_get(state, &copy);
  });
  RunToEnd();
  // Trace: A subscribing hears the zeroed value 0/0; the release after status=1 gives A:1/0; B
  // subscribing gives B:1/0; the empty acquire and release gives A then B; after B leaves,
  // errors=2 gives A:1/2.
  EXPECT_EQ(seen, (std::vector<std::string>{"A:0/0", "A:1/0", "B:1/0", "A:1/0", "B:1/0",
                                            "A:1/2"}));
  EXPECT_EQ(copy.status, 1u);
  EXPECT_EQ(copy.errors, 2u);
}

TEST(QuorStateTest, ALockHeldLongerThanFiveSecondsStopsTheSystem) {
  static QuorState* state = nullptr;
  auto& machine = Boot([] {
    state = quor_state_alloc(sizeof(Link));
    // The forbidden pattern: a subscriber reading the state it is told about, which waits for
    // the lock its own notification holds.
    quor_state_subscribe(state, [](const void*, void*) {
      Link link;
      quor_state_get(state, &link);
    }, nullptr);
  });
  // Just short of the limit the system must still be running.
  ASSERT_NE(machine.run_for(4990 * sim::kMs), sim::StopReason::Halted) << talovar_test::Log();
  RunExpectingCrash("quor_check failed");
  // A crash at tick 5000 or later shows that the crash came from the lock limit.
  EXPECT_GE(machine.tick(), 5000u);
}

TEST(QuorStateTest, ReleasingAStateThatIsNotLockedStopsTheSystem) {
  // A fresh state's mutex has no holder, so release's owner check fails.
  Boot([] { quor_state_release(quor_state_alloc(4)); });
  RunExpectingCrash("quor_check failed");
}

}  // namespace

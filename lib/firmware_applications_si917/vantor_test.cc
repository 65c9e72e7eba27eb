/*
 * Boots a simulated device, captures its log and checks it against strings built in the log's own
 * format, with the tick prefix of each line removed. One test follows a full firmware boot and
 * checks the start-up messages appear in order. Two more print a null record and a filled record,
 * clean and dirty. The last runs two hooks from a local table and checks from a second thread that
 * both ran, left no "Hook thread" behind and returned the heap to its earlier size.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "firmware_fixture.h"
#include "firmware_test.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_memmgr.h"
#include "quor/core/quor_thread.h"
#include "quor/core/quor_thread_list.h"
#include "quor/quor.h"
#include "sim/machine.h"
#include "vantor/vantor.h"


namespace {

using talovar_test::Boot;
using talovar_test::BootStage;

using sim::StopReason;

// Runs until the device halts, has nothing left that could ever run (Deadlock), or the span
// has passed.
StopReason run() { return sim::Machine::instance().run_for(sim::kSec); }

std::string without_ticks(const std::string& log) {
  // Removes digits plus one space only at the start of the text or right after a newline, so "123
  // \033[0;32m..." becomes "\033[0;32m..."; version lines that start with a tab are untouched.
  static const std::regex tick_at_line_start("(^|\n)[0-9]+ ");
  return std::regex_replace(log, tick_at_line_start, "$1");
}

std::string info(const char* tag, const std::string& message) {
  // Info lines look like this: green "[I][tag] ", a colour reset, the message, then CRLF.
  return std::string("\033[0;32m[I][") + tag + "] \033[0m" + message + "\r\n";
}

// The branch number comes from version_get_gitbranchnum(nullptr), as in the block test, and is not
// read from `v`.
std::string version_block(const char* target, const Version& v) {
  return "\r\n\t" + std::string(target) + " version:\t" + v.version + "\r\n\tBuild date:\t\t" +
         v.build_date + "\r\n\tGit Commit:\t\t" + v.git_hash + " (" +
         version_get_gitbranchnum(nullptr) + ")" + (v.build_is_dirty ? " (dirty)" : "") +
         "\r\n\tGit Branch:\t\t" + v.git_branch;
}

// Each of `pieces` occurs in `text`, in this order.
void expect_in_order(const std::string& text, const std::vector<std::string>& pieces) {
  size_t from = 0;
  for (const std::string& piece : pieces) {
    // Each search starts after the end of the last match, so pieces must not overlap; with text
    // "abcab" and pieces {"ab","ab"}, the second is found at 3.
    const size_t at = text.find(piece, from);
    ASSERT_NE(at, std::string::npos) << "missing, or out of order: " << piece << "\nin:\n" << text;
    from = at + piece.size();
  }
}

TEST(VantorStartupTest, LogShowsVersionBootModeServicesHooksAndCompletionInOrder) {
  auto& machine = Boot<BootStage::Firmware>({});
  // Any stop other than a halt passes, since the firmware never stops on its own within a second.
  ASSERT_NE(machine.run_for(sim::kSec), StopReason::Halted) << machine.stop_report();

  const std::string log = without_ticks(talovar_test_log_captured());
  // Nothing logged before the log output is attached reaches it.
  EXPECT_EQ(log.rfind(info("QuorHalInterrupt", "Init OK"), 0), 0u) << log;
  std::vector<std::string> expected = {
      info("QuorHalResources", "Init OK"),
      info("Vantor", version_block("Firmware", *version_get())),
      info("Vantor", "Boot mode 0"),
      info("SvcStartup", "Starting " + std::to_string(VANTOR_SERVICES_COUNT) + " services"),
  };
  for (size_t i = 0; i < VANTOR_SERVICES_COUNT; ++i) {
    // Debug lines use a blue "[D]" prefix; one is expected per service, in table order.
    expected.push_back(std::string("\033[0;34m[D][SvcStartup] \033[0mStarting service ") +
                       VANTOR_SERVICES[i].name + "\r\n");
  }
  expected.push_back(info(
      "SvcStartup", "Running " + std::to_string(VANTOR_ON_SYSTEM_START_COUNT) + " startup hooks"));
  // The hooks' own output is not checked, only that the completion line follows the hook count.
  expected.push_back(info("Vantor", "Startup complete"));
  expect_in_order(log, expected);
}

TEST(VantorVersionTest, NullRecordHasNoBuildInfo) {
  // The lambda runs in a thread named "Init", as the functions under test require.
  Boot<BootStage::CoreRuntime>([] { vantor_print_version("Firmware", nullptr); },
                               {.thread_name = "Init"});
  ASSERT_NE(run(), StopReason::Halted) << talovar_test_log_captured();
  // The whole log must equal this single line, so nothing else may be printed.
  EXPECT_EQ(without_ticks(talovar_test_log_captured()),
            info("Vantor", "No build info for Firmware"));
}

class VantorVersionBlockTest : public testing::TestWithParam<bool> {};

TEST_P(VantorVersionBlockTest, BlockListsTheRecordsFields) {
  // Static because the captureless lambda cannot capture it, and it must outlive the thread that
  // prints it.
  static Version record;
  record = Version{VERSION_MAGIC, VERSION_MAJOR,   VERSION_MINOR,  "0badc0de", "feature/lights",
                   "2024-02-29",  "talovar-917-rc1", 1, GetParam(), "Talovar", "local"};
  Boot<BootStage::CoreRuntime>([] { vantor_print_version("Firmware", &record); },
                               {.thread_name = "Init"});
  ASSERT_NE(run(), StopReason::Halted) << talovar_test_log_captured();
  EXPECT_EQ(without_ticks(talovar_test_log_captured()),
            info("Vantor", std::string("\r\n\tFirmware version:\ttalovar-917-rc1"
                                       "\r\n\tBuild date:\t\t2024-02-29"
                                       "\r\n\tGit Commit:\t\t0badc0de (") +
                               version_get_gitbranchnum(nullptr) + ")" +
                               (GetParam() ? " (dirty)" : "") +
                               "\r\n\tGit Branch:\t\tfeature/lights"));
}

// Runs the block test once with the dirty flag false and once with it true.
INSTANTIATE_TEST_SUITE_P(DirtyAndClean, VantorVersionBlockTest, testing::Bool());

// Start-up hooks with a row list of the test's own.
int hooks_run = 0;
void count_hook() { ++hooks_run; }
// Two rows with different stacks, so both hooks must run for hooks_run to reach 2.
const VantorInternalOnStartHook kHooks[] = {{count_hook, 1024}, {count_hook, 2048}};

struct HookCheck {
  size_t heap_before = 0;
  size_t heap_after = 0;
  // -1 shows the checker never ran; the test expects 0.
  int hook_threads_left = -1;
};

int32_t check_after_hooks(void* context) {
  auto* check = static_cast<HookCheck*>(context);
  // Gives both hook threads time to run, stop and be freed before anything is measured.
  quor_delay_tick(100);
  // Read before the thread list is allocated, so the list's own memory is not counted.
  check->heap_after = memmgr_get_free_heap();
  QuorThreadList* list = quor_thread_list_alloc();
  quor_thread_enumerate(list);
  check->hook_threads_left = 0;
  for (size_t i = 0; i < quor_thread_list_size(list); ++i) {
    if (std::string(quor_thread_list_get_at(list, i)->name) == "Hook thread") {
      ++check->hook_threads_left;
    }
  }
  quor_thread_list_free(list);
  return 0;
}

TEST(VantorHookTest, HookThreadsRunTheirHookAndReleaseThemselves) {
  static HookCheck check;
  Boot<BootStage::CoreRuntime>([] {
    // The checker is allocated before heap_before is read, so its memory is on both sides of the
    // comparison.
    quor_thread_start(quor_thread_alloc_ex("Checker", 4096, check_after_hooks, &check));
    check.heap_before = memmgr_get_free_heap();
    for (const VantorInternalOnStartHook& hook : kHooks) run_startup_hook(&hook);
    // The Init thread becomes the reaper here; without it no hook thread would be freed.
    quor_background();
  }, {.thread_name = "Init"});
  ASSERT_NE(run(), StopReason::Halted) << talovar_test_log_captured();
  EXPECT_EQ(hooks_run, 2);
  EXPECT_EQ(check.hook_threads_left, 0);
  // An unchanged heap means both hook threads were released.
  EXPECT_EQ(check.heap_after, check.heap_before);
}

}  // namespace

/*
 * Tests the registry through its public functions. The cases are: replacing a name, exact lookup,
 * run semaphores of Exclusive commands shared across lookups, iteration over a grown table, and
 * heap accounting after freeing. A parameterised suite checks that each kind of misuse crashes
 * with a quor_check failure. Every test body runs through cli_test::Boot, followed by
 * cli_test::RunToEnd or cli_test::RunExpectingCrash.
 */
#include "cli/cli_registry.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cli_test_support.h"
#include "quor/core/quor_memmgr.h"

namespace {

// Two distinct callbacks, so a test can tell which registration is stored by comparing pointers.
void First(PipeSide*, QuorString*, void*) {}
void Second(PipeSide*, QuorString*, void*) {}

// The caller frees the returned string.
QuorString* Name(const char* text) { return quor_string_alloc_set_str(text); }

TEST(CliRegistryTest, RegisteringANameTwiceKeepsOnlyTheSecond) {
  cli_test::Boot([] {
    // Static, so the captureless lambda can take its address.
    static int context;
    CliRegistry* registry = cli_registry_alloc();
    cli_registry_add_command(registry, "cmd", CliCommandFlagDefault, First, nullptr);
    // Every field differs from the first registration, so each check below shows that the old
    // entry was wholly overwritten.
    cli_registry_add_command_ex(registry, "cmd", CliCommandFlagParallelSafe, Second, &context,
                                1024);
    QuorString* name = Name("cmd");
    CliRegistryCommand command = {};
    ASSERT_TRUE(cli_registry_get_command(registry, name, &command));
    EXPECT_EQ(command.execute_callback, &Second);
    EXPECT_EQ(command.context, &context);
    EXPECT_EQ(command.flags, CliCommandFlagParallelSafe);
    EXPECT_EQ(command.stack_depth, 1024u);
    // The new flags lack Exclusive, so no semaphore is stored.
    EXPECT_EQ(command.run_semaphore, nullptr);
    // Locked as the header requires for reading the dictionary.
    cli_registry_lock(registry);
    // Replacing a name does not add an entry.
    EXPECT_EQ(cli_registry_command_dict_size(cli_registry_get_commands(registry)), 1u);
    cli_registry_unlock(registry);
    quor_string_free(name);
    cli_registry_free(registry);
  });
  cli_test::RunToEnd();
}

TEST(CliRegistryTest, LookupIsExactAndLeavesTheResultAloneWhenNothingMatches) {
  cli_test::Boot([] {
    CliRegistry* registry = cli_registry_alloc();
    cli_registry_add_command(registry, "Echo", CliCommandFlagDefault, First, nullptr);
    CliRegistryCommand command = {};
    // A sentinel value that proves the misses below leave `result` untouched.
    command.stack_depth = 77;
    // Wrong case, a prefix, a longer name and the empty string must all miss.
    for (const char* miss : {"echo", "Ech", "Echo2", ""}) {
      QuorString* name = Name(miss);
      EXPECT_FALSE(cli_registry_get_command(registry, name, &command)) << miss;
      quor_string_free(name);
    }
    EXPECT_EQ(command.stack_depth, 77u);
    QuorString* hit = Name("Echo");
    EXPECT_TRUE(cli_registry_get_command(registry, hit, &command));
    // The hit overwrites the sentinel; cli_registry_add_command registered with the default stack
    // size.
    EXPECT_EQ(command.stack_depth, CLI_COMMAND_DEFAULT_STACK_SIZE);
    quor_string_free(hit);
    cli_registry_free(registry);
  });
  cli_test::RunToEnd();
}

TEST(CliRegistryTest, ExclusiveCommandsGetOneRunTokenSharedByEveryLookup) {
  cli_test::Boot([] {
    CliRegistry* registry = cli_registry_alloc();
    cli_registry_add_command(registry, "solo", CliCommandFlagExclusive, First, nullptr);
    QuorString* name = Name("solo");
    CliRegistryCommand a = {}, b = {};
    ASSERT_TRUE(cli_registry_get_command(registry, name, &a));
    ASSERT_TRUE(cli_registry_get_command(registry, name, &b));
    ASSERT_NE(a.run_semaphore, nullptr);
    // Lookups copy the command, but both copies point at the one semaphore the registry owns.
    EXPECT_EQ(a.run_semaphore, b.run_semaphore);
    // Allocated with quor_semaphore_alloc(1, 1), so its one token is free while nothing runs.
    EXPECT_EQ(quor_semaphore_get_count(a.run_semaphore), 1u);
    quor_string_free(name);
    cli_registry_free(registry);
  });
  cli_test::RunToEnd();
}

TEST(CliRegistryTest, IterationVisitsEveryCommandOnceAndFreeingReturnsAllMemory) {
  cli_test::Boot([] {
    // One alloc and free cycle is done before measuring, so anything allocated on a registry's
    // first use and then kept does not count as a leak.
    CliRegistry* warm_up = cli_registry_alloc();
    cli_registry_free(warm_up);
    const size_t heap_before = memmgr_get_free_heap();
    CliRegistry* registry = cli_registry_alloc();
    std::set<std::string> expected;
    // The table grows at the 13th insert (16 to 32), the 25th (32 to 64) and the 49th (64 to 128).
    // The names with i = 0, 7, ..., 49 are Exclusive, which gives 8 semaphores.
    for (int i = 0; i < 50; ++i) {  // enough to grow the table a few times
      const std::string name = "command_" + std::to_string(i);
      expected.insert(name);
      cli_registry_add_command(registry, name.c_str(),
                               i % 7 == 0 ? CliCommandFlagExclusive : CliCommandFlagDefault,
                               First, nullptr);
    }
    // command_0 was Exclusive, so its semaphore is retired. The heap check below then also covers
    // the retired list.
    cli_registry_add_command(registry, "command_0", CliCommandFlagDefault, Second, nullptr);
    std::set<std::string> seen;
    size_t visits = 0;
    cli_registry_lock(registry);
    const CliRegistryCommandDict* commands = cli_registry_get_commands(registry);
    size_t cursor = 0;
    const QuorString* name = nullptr;
    const CliRegistryCommand* command = nullptr;
    while (cli_registry_command_dict_next(commands, &cursor, &name, &command)) {
      seen.insert(quor_string_get_cstr(name));
      ++visits;
      EXPECT_EQ(command->execute_callback,
                std::string(quor_string_get_cstr(name)) == "command_0" ? &Second : &First);
    }
    cli_registry_unlock(registry);
    // 50 visits, not 51: the replacement reused its slot.
    EXPECT_EQ(visits, 50u);
    EXPECT_EQ(seen, expected);
    cli_registry_free(registry);
    // Every name, table, live semaphore and retired semaphore has been returned.
    EXPECT_EQ(memmgr_get_free_heap(), heap_before);
  });
  cli_test::RunToEnd();
}

struct MisuseCase {
  const char* name;
  void (*misuse)(CliRegistry* registry);
};

class CliRegistryMisuseTest : public testing::TestWithParam<MisuseCase> {};

TEST_P(CliRegistryMisuseTest, Crashes) {
  // Static, so the captureless lambda given to Boot can read it.
  static MisuseCase param;
  param = GetParam();
  // The registry is never freed because the call is expected to crash.
  cli_test::Boot([] { param.misuse(cli_registry_alloc()); });
  cli_test::RunExpectingCrash("quor_check failed");
}

INSTANTIATE_TEST_SUITE_P(
    Registration, CliRegistryMisuseTest,
    testing::Values(
        MisuseCase{"SpaceInName",
                   [](CliRegistry* r) {
                     // Rejected by the space check made after the name is copied.
                     cli_registry_add_command(r, "two words", CliCommandFlagDefault, First,
                                              nullptr);
                   }},
        MisuseCase{"NullName",
                   [](CliRegistry* r) {
                     cli_registry_add_command(r, nullptr, CliCommandFlagDefault, First, nullptr);
                   }},
        MisuseCase{"NullCallback",
                   [](CliRegistry* r) {
                     cli_registry_add_command(r, "x", CliCommandFlagDefault, nullptr, nullptr);
                   }},
        MisuseCase{"ShellThreadWithoutStdio",
                   [](CliRegistry* r) {
                     // UseShellThread together with DontAttachStdio fails the flag check.
                     cli_registry_add_command(r, "x",
                                              static_cast<CliCommandFlag>(
                                                  CliCommandFlagUseShellThread |
                                                  CliCommandFlagDontAttachStdio),
                                              First, nullptr);
                   }}),
    [](const auto& info) { return info.param.name; });

}  // namespace

/*
 * Checks the CLI set-up, each test inside cli_test::Boot and then RunToEnd. The start-up hook
 * publishes a registry whose entries match device_info and every table row by callback, stack,
 * flags and null context. The table holds the expected general commands in order, and the hook is
 * the first start-up entry. The message of the day prints the banner and the version line. A shell
 * built on the published registry runs echo.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli_si917/cli_commands.h"
#include "cli_si917/cli_main_shell.h"
#include "cli_test_support.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_record.h"
#include "quor/core/quor_thread.h"
#include "vantor/vantor_applications.h"
#include "version/version.h"

namespace {

// Runs on its own thread, started before the record exists, so quor_record_open has to block until
// cli_on_system_start creates it.
int32_t OpenAndCheckRegistry(void*) {
  // Waits until the hook published the record.
  auto* registry = static_cast<CliRegistry*>(quor_record_open(RECORD_CLI));
  EXPECT_NE(registry, nullptr);
  // The lock is held only while the command dictionary is read directly. The later lookups go
  // through cli_registry_get_command.
  cli_registry_lock(registry);
  // The table's rows and device_info, registered on its own.
  EXPECT_EQ(cli_registry_command_dict_size(cli_registry_get_commands(registry)),
            VANTOR_CLI_COMMANDS_COUNT + 1);
  cli_registry_unlock(registry);
  QuorString* device_info = quor_string_alloc_set_str("device_info");
  CliRegistryCommand info = {};
  EXPECT_TRUE(cli_registry_get_command(registry, device_info, &info));
  EXPECT_EQ(info.execute_callback, cli_command_device_info);
  EXPECT_EQ(info.flags, CliCommandFlagParallelSafe);
  // 4096 is the stack the header gives device_info, which is registered without an explicit size.
  EXPECT_EQ(info.stack_depth, 4096u);
  quor_string_free(device_info);
  for (size_t i = 0; i < VANTOR_CLI_COMMANDS_COUNT; ++i) {
    const VantorInternalCommandApplication& row = VANTOR_CLI_COMMANDS[i];
    QuorString* name = quor_string_alloc_set_str(row.name);
    CliRegistryCommand command = {};
    EXPECT_TRUE(cli_registry_get_command(registry, name, &command)) << row.name;
    EXPECT_EQ(command.execute_callback, row.callback) << row.name;
    EXPECT_EQ(command.stack_depth, row.stack_size) << row.name;
    EXPECT_EQ(command.flags, row.flags) << row.name;
    EXPECT_EQ(command.context, nullptr) << row.name;
    quor_string_free(name);
  }
  // Balances the quor_record_open above.
  quor_record_close(RECORD_CLI);
  return 0;
}

TEST(CliOnSystemStartTest, PublishesTheRegistryWithEveryRowOfTheCommandTable) {
  // Static so that the capture-free lambda handed to Boot can reach it.
  static QuorThread* reader;
  cli_test::Boot([] {
    reader = quor_thread_alloc_ex("Reader", 4096, OpenAndCheckRegistry, nullptr);
    quor_thread_start(reader);
    // The delay gives the reader time to block on the missing record before the hook runs.
    quor_delay_tick(10);  // the reader is waiting for the record by now
    cli_on_system_start();
    // Joined before being freed; its EXPECTs report from the reader thread.
    quor_thread_join(reader);
    quor_thread_free(reader);
  });
  cli_test::RunToEnd();
}

TEST(CliOnSystemStartTest, TheTableHoldsTheGeneralCommandsWithTheirStacks) {
  cli_test::Boot([] {
    std::string names;
    for (size_t i = 0; i < VANTOR_CLI_COMMANDS_COUNT; ++i) {
      names += std::string(VANTOR_CLI_COMMANDS[i].name) + " ";
      // The key storage's command makes keys and requests with mbedTLS: 4096 bytes.
      EXPECT_EQ(VANTOR_CLI_COMMANDS[i].stack_size, i == 0 ? 4096u : 2048u);
      EXPECT_EQ(VANTOR_CLI_COMMANDS[i].flags, CliCommandFlagDefault);
    }
    EXPECT_EQ(names, "crypto netstat echo nvm_test log free uptime free_blocks top crash ");
    ASSERT_GE(VANTOR_ON_SYSTEM_START_COUNT, 1u);
    // The CLI hook must be the first start-up entry, with the 512-byte stack its header states.
    EXPECT_EQ(VANTOR_ON_SYSTEM_START[0].callback, &cli_on_system_start);
    EXPECT_EQ(VANTOR_ON_SYSTEM_START[0].stack_size, 512u);
  });
  cli_test::RunToEnd();
}

// Stdout callback: appends each chunk to the std::string passed as context.
void Append(const char* data, size_t size, void* context) {
  static_cast<std::string*>(context)->append(data, size);
}

TEST(CliMainMotdTest, WelcomesAndNamesTheFirmwareVersion) {
  static std::string printed;
  cli_test::Boot([] {
    quor_thread_set_stdout_callback(Append, &printed);
    cli_main_motd(nullptr);
    // Flushed before the callback is removed, so buffered output still reaches `printed`.
    quor_thread_stdout_flush();
    quor_thread_set_stdout_callback(nullptr, nullptr);
  });
  cli_test::RunToEnd();
  const Version* v = version_get();
  ASSERT_NE(v, nullptr);
  // The version part follows the format in cli_main_shell.h. "-dirty" appears only when
  // build_is_dirty is set.
  EXPECT_EQ(printed,
            "\033[38;2;255;130;0m\r\n\033[97mWelcome to Talovar \033[93m917\033[97m Command Line "
            "Interface!\r\nRead the manual: [insert docs link here]\r\nRun `help` or `?` to list "
            "available commands\r\n\r\n\033[0mFirmware version: " +
                std::string(v->git_branch) + " " + v->version + " (" + v->git_hash +
                (v->build_is_dirty ? "-dirty" : "") + " built on " + v->build_date + ")\r\n");
}

TEST(CliMainShellTest, TheDeviceShellRunsTheGlobalCommands) {
  cli_test::Boot([] {
    cli_on_system_start();
    auto* registry = static_cast<CliRegistry*>(quor_record_open(RECORD_CLI));
    cli_test::ShellSession session(registry);
    // Enter returns what the terminal shows: the echoed input, the command's output, a blank line
    // and the "917>: " prompt.
    EXPECT_EQ(session.terminal().Enter("echo over the pipe\r"),
              "echo over the pipe\r\nover the pipe\r\n\r\n917>: ");
  });
  cli_test::RunToEnd();
}

}  // namespace

/*
 * Runs `crash` in a shell and expects the run to end in a crash carrying its message. Reaching
 * ADD_FAILURE means the command returned.
 */
#include "crash/crash_cli.h"

#include <gtest/gtest.h>

#include "cli_test_support.h"

namespace {

TEST(CrashCliCommandTest, HaltsTheDeviceWithItsCrashMessage) {
  cli_test::Boot([] {
    CliRegistry* registry = cli_registry_alloc();
    cli_test::AddCommand(registry, "crash", crash_cli_command);
    // A static pointer that is never deleted. The crash ends the run, so nothing after Enter tears
    // the session down.
    static cli_test::ShellSession* session = new cli_test::ShellSession(registry);
    session->terminal().Enter("crash\r");
    ADD_FAILURE() << "the device kept running";
  });
  cli_test::RunExpectingCrash("Crash CLI command invoked");
}

}  // namespace

// The `nvm_test` command in a shell, over the storage service of the running firmware.
#include "nvm/nvm_test_cli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_test_support.h"
#include "firmware_fixture.h"
#include "nvm/nvm.h"
#include "quor/core/quor_record.h"
#include "sim/host_peer.h"

namespace {

using cli_test::ShellSession;

// The shell's prompt, which run_line expects at the very end of each reply; its leading CRLF
// belongs to the prompt, so it is stripped along with it.
const std::string kPrompt = "\r\n917>: ";
// Printed for no verb, an unknown verb, a wrong argument count, a key above 0xFFFFF, a malformed
// key or a negative counter value, as the session below checks case by case.
const std::string kUsage =
    "Usage: nvm_test <command> [arguments]\r\n"
    "  list                    list every object\r\n"
    "  read KEY                print an object\r\n"
    "  write KEY TEXT          store TEXT as a data object\r\n"
    "  write_hex KEY HEX       store bytes given in hex\r\n"
    "  counter KEY VALUE       store a counter\r\n"
    "  increment KEY           add one to a counter\r\n"
    "  delete KEY              remove an object\r\n"
    "  erase_all               erase every object\r\n"
    "  purge_all               erase the store's flash through the network processor\r\n"
    "KEY is hexadecimal, at most 0xFFFFF\r\n";
// Printed for an odd number of digits ("0FF") or a non-hex digit ("0G"); an empty HEX is accepted
// and stores zero bytes, as "write_hex 21" shows.
const std::string kHexError = "Error: HEX must be an even number of hex digits, at most 4092 bytes\r\n";

// What the command printed: between the echoed line and the next prompt.
std::string run_line(ShellSession& session, const std::string& line) {
  // A purge erases ten sectors, 45 ms each.
  const std::string terminal = session.terminal().Enter(line + "\r", 1000);
  // The terminal echoes the typed line, with its carriage return shown as CRLF.
  const std::string head = line + "\r\n";
  // rfind(head, 0) only matches at position 0, so this checks that the reply starts with the echo.
  EXPECT_EQ(terminal.rfind(head, 0), 0u) << terminal;
  // Too short to hold echo and prompt: returned whole so the caller's comparison fails showing the
  // raw text, instead of substr going out of range.
  if (terminal.size() < head.size() + kPrompt.size()) return terminal;
  EXPECT_EQ(terminal.substr(terminal.size() - kPrompt.size()), kPrompt) << terminal;
  // Example: "nvm_test list\r\n0 objects\r\n" followed by kPrompt yields "0 objects\r\n".
  return terminal.substr(head.size(), terminal.size() - head.size() - kPrompt.size());
}

// One typed line and the exact text expected between its echo and the next prompt.
struct Exchange {
  std::string line;
  std::string printed;
};

// One session, in order: each line sees what the ones before it left.
const std::vector<Exchange> kSession = {
    {"nvm_test", kUsage},
    {"nvm_test bogus", kUsage},
    {"nvm_test list", "0 objects\r\n"},
    {"nvm_test read 10001", "Error: no object 0x10001\r\n"},
    {"nvm_test write 10001 hello world", "OK\r\n"},
    {"nvm_test read 0x10001", "0x10001 data 11 bytes\r\n0000: 68656C6C6F20776F726C64  \"hello world\"\r\n"},
    {"nvm_test write_hex 20 00ff10", "OK\r\n"},
    {"nvm_test read 20", "0x00020 data 3 bytes\r\n0000: 00FF10\r\n"},
    {"nvm_test write_hex 20 0FF", kHexError},
    {"nvm_test write_hex 20 0G", kHexError},
    {"nvm_test write_hex 21", "OK\r\n"},
    {"nvm_test read 21", "0x00021 data 0 bytes\r\n"},
    {"nvm_test counter 7 41", "OK\r\n"},
    {"nvm_test increment 7", "42\r\n"},
    {"nvm_test increment 20", "Error: increment 0x00020 failed\r\n"},
    {"nvm_test counter 7", kUsage},
    {"nvm_test counter 7 -1", kUsage},
    {"nvm_test list",
     "0x00007 counter 42\r\n0x00020 data 3 bytes\r\n0x00021 data 0 bytes\r\n0x10001 data 11 bytes\r\n4 objects\r\n"},
    {"nvm_test delete 20", "OK\r\n"},
    {"nvm_test delete 20", "Error: delete 0x00020 failed\r\n"},
    {"nvm_test read 100000", kUsage},
    {"nvm_test read 12x", kUsage},
    {"nvm_test read", kUsage},
    {"nvm_test read 7 8", kUsage},
    {"nvm_test list extra", kUsage},
    {"nvm_test erase_all", "OK\r\n"},
    {"nvm_test list", "0 objects\r\n"},
    {"nvm_test write 1 a", "OK\r\n"},
    {"nvm_test purge_all", "OK\r\n"},
    // The store was not told of the purge: it still knows the object, whose bytes are gone.
    {"nvm_test read 1", "0x00001 data 1 bytes\r\nError: read 0x00001 failed\r\n"},
    {"nvm_test write 2 b", "OK\r\n"},
    {"nvm_test read 1", "Error: no object 0x00001\r\n"},
    {"nvm_test list", "0x00002 data 1 bytes\r\n1 objects\r\n"},
};

// Runs the whole of kSession through one shell, with the firmware's storage service behind the
// command.
TEST(NvmTestCommandTest, VerbsReadWriteListAndRemoveObjects) {
  talovar_test::Boot<talovar_test::BootStage::Firmware>([] {
    // Once the store is ready.
    quor_record_open(NVM_RECORD_NAME);
    // Closed at once: the test itself never uses the store directly, only through the command.
    quor_record_close(NVM_RECORD_NAME);
    CliRegistry* registry = cli_registry_alloc();
    // Registered under the name every session line starts with.
    cli_test::AddCommand(registry, "nvm_test", nvm_test_cli_command);
    {
      // Scoped so the session ends before the registry it uses is freed.
      ShellSession session(registry);
      // The lines share one store, so their order matters: the second "delete 20" fails only
      // because the first removed the object.
      for (const Exchange& exchange : kSession) EXPECT_EQ(run_line(session, exchange.line), exchange.printed) << exchange.line;
    }
    cli_registry_free(registry);
  });
  // The store starts once the intercom is up.
  sim::HostPeer host;
  // Attached before the run starts, so the link can come up and the store can start.
  host.attach();
  // Drives the simulated machine for up to 120 s of device time, enough for link sync, store
  // start-up and the purge's sector erases.
  talovar_test::RunToEnd(120 * sim::kSec);
}

}  // namespace

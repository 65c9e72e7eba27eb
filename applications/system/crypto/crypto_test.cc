// The `crypto` command in a shell of the running firmware, over the key storage in the network
// processor's flash: what a person or a provisioning tool reads, line by line.
#include "crypto/crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_registry.h"
#include "cli_test_support.h"
#include "firmware_fixture.h"
#include "quor/core/quor_record.h"
#include "sim/host_peer.h"
#include "wifi/wifi.h"

namespace {

using cli_test::ShellSession;

// Printed after each command's output; run_line strips it from the end.
const std::string kPrompt = "\r\n917>: ";
// What a bare "crypto" or an unknown subcommand prints.
const std::string kUsage =
    "Usage:\r\n"
    "crypto <cmd> <args>\r\n"
    "Cmd list:\r\n"
    "\tcrypto wipe <partition> Clear crypto storage.\r\n"
    "\tcrypto dump Dump crypto storage.\r\n"
    "\tcrypto read <partition> <type> <id: in HEX> Read key from NWP flash.\r\n"
    "\tcrypto write <partition> <type> <id: in HEX> <wrap: 0 or 1> <size> <data: in Byte> Write key to NWP flash\r\n"
    "\tcrypto gen <partition> <type> <id: in HEX> <wrap: 0 or 1> Generate key from NWP flash\r\n"
    "\tcrypto gen_csr <partition> <id: in HEX> <reserved: in HEX> <subject_name> Generate CSR from NWP flash\r\n"
    "\tcrypto list <partition> List keys from NWP flash\r\n"
    "\t\t<partition> 0-partition_main, 1-partition_user.\r\n";
// The usage that bad_arguments gets when the partition is refused.
const std::string kPartition = "<partition> 0-partition_main, 1-partition_user\r\n";
// Every failed write, and a write without arguments, ends with this usage after its own result
// lines.
const std::string kWriteUsage =
    "usage: crypto write <partition> <type> <id: in HEX> <wrap: 0 or 1> <size> <data: in byte>\r\nRET: 1\r\n";
// 16 bytes as 32 hex digits, the AES-128 size; substr(0, 30) gives 15 bytes and substr(0, 31) an
// odd digit count.
const std::string kAes = "000102030405060708090a0b0c0d0e0f";

// For example, illegal("crypto wipe", "2", kPartition) gives "crypto wipe: illegal option --
// 2\r\nusage: crypto wipe <partition> 0-partition_main, 1-partition_user\r\nRET: 1\r\n"; arg is
// the whole rest of the line, as "3 0 11" shows.
std::string illegal(const std::string& command, const std::string& arg, const std::string& usage) {
  return command + ": illegal option -- " + arg + "\r\nusage: " + command + " " + usage + "RET: 1\r\n";
}

// What the command printed: between the echoed line and the next prompt.
std::string run_line(ShellSession& session, const std::string& line) {
  const std::string terminal = session.terminal().Enter(line + "\r", 5000);
  const std::string head = line + "\r\n";
  // rfind(head, 0) is 0 only when the output begins with the echoed line.
  EXPECT_EQ(terminal.rfind(head, 0), 0u) << terminal;
  // Output too short to hold the echo and the prompt is returned whole, so the comparison in
  // run_session shows it.
  if (terminal.size() < head.size() + kPrompt.size()) return terminal;
  EXPECT_EQ(terminal.substr(terminal.size() - kPrompt.size()), kPrompt) << terminal;
  // For "crypto wipe 0" this returns "Wipe NWP flash partition_main\r\nRET: 0\r\n", the part
  // between "crypto wipe 0\r\n" and the prompt.
  return terminal.substr(head.size(), terminal.size() - head.size() - kPrompt.size());
}

// The CRC changes with every byte of the slot; the rest of a read is fixed.
std::string without_crc(std::string printed) {
  const size_t at = printed.find("key_crc32: 0x");
  // 13 is the length of "key_crc32: 0x"; the 8 hex digits after it become "########", as the
  // expected read text has them.
  if (at != std::string::npos) printed.replace(at + 13, 8, "########");
  return printed;
}

// One command line and exactly what it must print.
struct Exchange {
  std::string line;
  std::string printed;
};

// Runs `exchanges` in one shell session, in order, once the network processor runs.
void run_session(std::vector<Exchange> exchanges) {
  // Static because the lambda handed to Boot captures nothing; the lines are moved in before the
  // boot.
  static std::vector<Exchange> session_lines;
  session_lines = std::move(exchanges);
  talovar_test::Boot<talovar_test::BootStage::Firmware>([] {
    // Opening and closing the "wifi" record before registering the command holds the session back
    // until the network processor runs.
    quor_record_open(RECORD_WIFI);
    quor_record_close(RECORD_WIFI);
    CliRegistry* registry = cli_registry_alloc();
    // The same 4096-byte stack the command is documented to run with.
    cli_registry_add_command_ex(registry, "crypto", CliCommandFlagDefault, crypto_command, nullptr, 4096);
    {
      // The session is scoped so it ends before the registry is freed.
      ShellSession session(registry);
      for (const Exchange& e : session_lines) EXPECT_EQ(without_crc(run_line(session, e.line)), e.printed) << e.line;
    }
    cli_registry_free(registry);
  });
  sim::HostPeer host;
  host.attach();
  // The host peer gives the shell its terminal; 300 simulated seconds covers every line of a
  // session.
  talovar_test::RunToEnd(300 * sim::kSec);
}

TEST(CryptoCommandTest, ArgumentsStorageStatusesAndResultLines) {
  // Order matters: the wipes leave both partitions empty before the first list; 256 is refused
  // rather than wrapping to partition 0; a duplicate id is refused only within one partition,
  // since id 11 is accepted again in partition 1; "0x2A" is accepted as an id and printed as 2A;
  // the final list shows only the two keys in partition 0.
  run_session({
      {"crypto", kUsage},
      {"crypto bogus 0", kUsage},
      {"crypto wipe 2", illegal("crypto wipe", "2", kPartition)},
      {"crypto wipe 256", illegal("crypto wipe", "256", kPartition)},
      {"crypto read 3 0 11", illegal("crypto read", "3 0 11", kPartition)},
      {"crypto read 0 x", illegal("crypto read", "0 x", "<partition> <type> <id: in HEX> Read key from NWP flash.\r\n")},
      {"crypto list", illegal("crypto list", "", "<partition> List keys from NWP flash.\r\n")},
      {"crypto wipe 0", "Wipe NWP flash partition_main\r\nRET: 0\r\n"},
      {"crypto wipe 1", "Wipe NWP flash partition_user\r\nRET: 0\r\n"},
      {"crypto list 0", "\t<part>\t<type>\t<id>\r\nRET: 0\r\n"},
      {"crypto write 0 0 11 0 16 " + kAes, "Key 0:0:11 write SUCCESS\r\nRET: 0\r\n"},
      {"crypto write 0 0 11 0 16 " + kAes, "Key 0:0:11 write ERROR: Duplicate key\r\nRET: 1\r\n" + kWriteUsage},
      {"crypto write 1 0 11 0 16 " + kAes, "Key 1:0:11 write SUCCESS\r\nRET: 0\r\n"},
      {"crypto write 0 0 12 0 15 " + kAes.substr(0, 30), "Invalid data length for selected key type\r\n" + kWriteUsage},
      {"crypto write 0 0 12 0 997 00", "Invalid data length\r\n" + kWriteUsage},
      {"crypto write 0 0 12 0 16 " + kAes.substr(0, 31), kWriteUsage},
      {"crypto write 0 16 12 0 16 " + kAes, "Invalid data length for selected key type\r\n" + kWriteUsage},
      {"crypto write", kWriteUsage},
      {"crypto write 0 14 0x2A 0 3 abcdef", "Key 0:14:2A write SUCCESS\r\nRET: 0\r\n"},
      {"crypto read 0 0 11",
       "partition: 0\r\nmagic_number: 0x56414e54\r\nkey_reserved: 0xFFFF\r\nkey_size: 16\r\nkey_type: 0\r\n"
       "key_type_name: QuorHalCryptoKeyTypeAes128\r\nkey_flags: 0x00000000\r\nkey_id: 0x00000011\r\n"
       "key_reserved1: 0xFFFFFFFF\r\nkey_crc32: 0x########\r\nkey_data:\r\n"
       "00000000: 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f \r\nKey 0:0:11 read SUCCESS\r\nRET: 0\r\n"},
      {"crypto read 0 0 99", "Key 0:0:99 read ERROR: Key not found\r\nRET: 1\r\n"},
      {"crypto list 0", "\t<part>\t<type>\t<id>\r\nkey:\t0\t0\t0x00000011\r\nkey:\t0\t14\t0x0000002A\r\nRET: 0\r\n"},
      {"crypto gen 0 9 5 0", "Error: Unsupported key type: 9\r\nRET: 1\r\n"},
  });
}

// A P-256 key pair made on the device with its private key wrapped, and a request for it.
TEST(CryptoCommandTest, GenAndGenCsrStoreTheirKeysUnderOneId) {
  // Generating type 8 under id 20 lists as two entries, types 10 and 8; gen_csr without a subject
  // uses the default and stores types 10, 11 and 8 under id 1, so the list shows five keys.
  run_session({
      {"crypto gen 0 8 20 1",
       "Generated public key successfully\r\nGenerated private key successfully\r\nKey 0:8:20 write SUCCESS\r\nRET: 0\r\n"},
      {"crypto gen_csr 0 1 0",
       "Warning: Subject name is required for CSR generation\r\n"
       "Using default subject name: CN=Default Subject, O=Default Org, C=Default Country\r\n"
       "Key 0:10:1 write pub key SUCCESS\r\nRET: 0\r\nGenerated public key successfully\r\n"
       "Key 0:11:1 write CSR SUCCESS\r\nRET: 0\r\nGenerated CSR successfully\r\n"
       "Generated private key successfully\r\nKey 0:8:1 write private key SUCCESS\r\nRET: 0\r\n"},
      {"crypto list 0",
       "\t<part>\t<type>\t<id>\r\nkey:\t0\t10\t0x00000020\r\nkey:\t0\t8\t0x00000020\r\nkey:\t0\t10\t0x00000001\r\n"
       "key:\t0\t11\t0x00000001\r\nkey:\t0\t8\t0x00000001\r\nRET: 0\r\n"},
  });
}

TEST(CryptoCommandTest, DumpOfAnErasedAreaShowsEveryByteAsFf) {
  // Builds what dump prints for an erased area: 0x5000 / 1024 = 20 headers, each followed by 32
  // lines of 32 "ff "; no wipe runs first, so this relies on the freshly booted simulated area
  // being erased.
  std::string lines;
  for (unsigned long block = 0; block < 0x5000; block += 1024) {
    char head[64];
    snprintf(head, sizeof head, "Read data from NWP flash address:: 0x%08lx\r\n", block);
    lines += head;
    for (unsigned long line = block; line < block + 1024; line += 32) {
      snprintf(head, sizeof head, "%08lx: ", line);
      lines += head;
      for (int i = 0; i < 32; ++i) lines += "ff ";
      lines += "\r\n";
    }
  }
  run_session({{"crypto dump", lines + "RET: 0\r\n"}});
}

}  // namespace

// netstat's rows for the control blocks the stack holds.
#include <gtest/gtest.h>

#include <string>

#include "cli_test_support.h"
#include "lwip_probe.h"
#include "network/netstat_cli.h"
#include "network/network.h"

namespace {

const std::string kPrompt = "\r\n917>: ";

std::string Netstat() {
  CliRegistry* registry = cli_registry_alloc();
  cli_test::AddCommand(registry, "netstat", netstat_cli_command);
  cli_test::ShellSession session(registry);
  const std::string terminal = session.terminal().Enter("netstat\r", 50);
  const std::string head = "netstat\r\n";
  EXPECT_EQ(terminal.rfind(head, 0), 0u) << terminal;
  EXPECT_EQ(terminal.substr(terminal.size() - kPrompt.size()), kPrompt) << terminal;
  return terminal.substr(head.size(), terminal.size() - head.size() - kPrompt.size());
}

TEST(NetstatRowsTest, ListenersBoundBlocksAndUdpInListOrder) {
  static std::string output;
  cli_test::Boot([] {
    network_on_system_start();
    lwip_probe_udp_bind(nullptr, 5540);
    lwip_probe_tcp_listen(nullptr, 8080);
    lwip_probe_tcp_bind("2001:db8::17", 5541);
    lwip_probe_udp_bind("fd00::917", 5542);
    output = Netstat();
  });
  cli_test::RunToEnd();
  EXPECT_EQ(output,
            "Proto  Recv-Q Send-Q Local Address          Foreign Address        State\033[0K\r\n"
            "TCP    0      0      *:8080                 *:*                    LISTEN\033[0K\r\n"
            "TCP    0      0      2001:DB8::17:5541      *:*                    CLOSED\033[0K\r\n"
            // lwIP puts the newest UDP block first; its address text is upper case.
            "UDP    0      0      FD00::917:5542         *:*                   \033[0K\r\n"
            "UDP    0      0      *:5540                 *:*                   \033[0K\r\n")
      << output;
}

}  // namespace

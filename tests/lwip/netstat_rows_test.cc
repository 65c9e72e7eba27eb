// netstat's rows for the control blocks the stack holds.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "cli_test_support.h"
#include "lwip_probe.h"
#include "network/netstat_cli.h"
#include "network/network.h"
#include "quor/core/quor_kernel.h"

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

TEST(NetstatRowsTest, ConnectionsShowRefusedDataAndUnacknowledgedBytes) {
  static std::string connected, sent;
  cli_test::Boot([] {
    network_on_system_start();
    lwip_probe_loop_connect("fd00::1", 7000, 6000);
    quor_delay_ms(100);
    // Delivered and acknowledged, but the server's application refuses it: its receive queue.
    lwip_probe_loop_send(300, false);
    quor_delay_ms(500);  // past the delayed acknowledgement
    connected = Netstat();
    // Lost on the way: 200 bytes wait for their acknowledgement in the client's send queue.
    lwip_probe_loop_send(200, true);
    quor_delay_ms(100);
    sent = Netstat();
  });
  cli_test::RunToEnd();
  const std::string head =
      "Proto  Recv-Q Send-Q Local Address          Foreign Address        State\033[0K\r\n"
      "TCP    0      0      FD00::1:7000           *:*                    LISTEN\033[0K\r\n";
  const std::string server =
      "TCP    300    0      FD00::1:7000           FD00::1:6000           ESTABLISHED\033[0K\r\n";
  const std::string client =
      "TCP    0      0      FD00::1:6000           FD00::1:7000           ESTABLISHED\033[0K\r\n";
  const std::string waiting_client =
      "TCP    0      200    FD00::1:6000           FD00::1:7000           ESTABLISHED\033[0K\r\n";
  // lwIP moves the block that last received to the front of the active list, so the two
  // connections may come in either order.
  for (const auto& [output, expected_client] :
       {std::pair{connected, client}, std::pair{sent, waiting_client}}) {
    EXPECT_TRUE(output == head + server + expected_client || output == head + expected_client + server)
        << output;
  }
}

}  // namespace

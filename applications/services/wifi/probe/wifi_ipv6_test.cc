// The interface's IPv6 start-up when the link-local address never becomes valid: the stack's
// side is held back by a probe in a test image.
#include <cstdlib>
#include <string>

#include "../wifi_test_support.h"
#include "quor/core/quor_record.h"
#include "wifi_probe.h"

namespace {

using namespace wifi_test;

// The tick a log line containing `text` starts with; -1 when there is none.
long TickOf(const std::string& text) {
  const std::string log = talovar_test::Log();
  const size_t at = log.find(text);
  if (at == std::string::npos) return -1;
  const size_t line = log.rfind('\n', at);
  return std::strtol(log.c_str() + (line == std::string::npos ? 0 : line + 1), nullptr, 10);
}

TEST_F(WifiTest, WithoutAValidAddressTheConnectGoesOnAfterFiveSecondsWithTheWarning) {
  Start(sim::nwp::default_world(), [] {
    quor_record_open("network");
    wifi_probe_keep_address_tentative();
  });
  const WifiResponse response = Connect("Workshop", "correct horse", WifiSecurityModeWpa2);
  EXPECT_EQ(response.status, WifiStatusOk);
  const long tentative = TickOf("Netif ipv6 addr status changed: 0x08");
  const long warned = TickOf("IPv6 configuration failed in 5000 ms, continuing anyway");
  ASSERT_GE(tentative, 0) << talovar_test::Log();
  ASSERT_GE(warned, 0) << talovar_test::Log();
  EXPECT_GE(warned - tentative, 5000);
  EXPECT_LE(warned - tentative, 5010);
  EXPECT_EQ(Count("IPv6 address is valid"), 0u);
  EXPECT_GE(TickOf(std::string("IPv6 link-local addr: ") + kDeviceLinkLocal), warned) << "the address is still printed";
}

}  // namespace

// The information hook on the simulated board: what the host's side of channel SlInfo receives
// after the link came up.
#include <gtest/gtest.h>
#include <wire/sl_info.h>

#include <cstdint>
#include <string>
#include <vector>

#include "firmware_fixture.h"
#include "host/sl_info_client.h"
#include "sim/host_peer.h"
#include "sim/machine.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Advances the simulated machine by span; a halt fails the test and prints the stop report and the
// device log.
void run(uint64_t span) {
  const sim::StopReason reason = sim::Machine::instance().run_for(span);
  ASSERT_NE(reason, sim::StopReason::Halted) << sim::Machine::instance().stop_report() << "\n" << talovar_test::Log();
}

class SlInfoTest : public testing::Test {
 protected:
  void SetUp() override {
    // Boots to the firmware stage with no callback of its own; attaching the peer then lets the
    // link sync.
    talovar_test::Boot<talovar_test::BootStage::Firmware>({});
    peer_.attach();
  }

  void open_channel() {
    // Each frame the device sends on the channel is kept raw and also fed to the host-side client
    // that rebuilds the report.
    peer_.open_channel(IntercomChannelIdSlInfo, [this](std::span<const uint8_t> payload) {
      messages_.emplace_back(payload.begin(), payload.end());
      client_.receive(payload);
    });
  }

  sim::HostPeer peer_;
  std::vector<Bytes> messages_;
  talovar::host::SlInfoClient client_;
};

TEST_F(SlInfoTest, TheReportArrivesOnePropertyPerFrameWithOnlyTheLastMarked) {
  open_channel();
  run(2 * sim::kSec);
  ASSERT_TRUE(peer_.status().ok()) << peer_.status().describe();
  // One frame per property of the report: 26 in all.
  ASSERT_EQ(messages_.size(), 26u);
  for (size_t i = 0; i < messages_.size(); ++i) {
    ASSERT_EQ(sl_info_frame_check(messages_[i].data(), messages_[i].size()), SlInfoFrameCheckOk) << i;
    // Byte 258, the last of the 259-byte frame, is the last-property mark: 1 only on the final
    // frame, index 25.
    EXPECT_EQ(messages_[i][258], i + 1 == messages_.size() ? 1 : 0) << i;
  }
  ASSERT_TRUE(client_.complete());
  const auto report = *client_.report();
  EXPECT_EQ(report.front().key, "sl_firmware_commit");
  // The eleventh property, at index 10.
  EXPECT_EQ(report[10], (talovar::host::InfoProperty{"sl_wifi_mac", "02:17:00:00:00:01"}));
  EXPECT_EQ(report.back(), (talovar::host::InfoProperty{"sl_mbr_variant", "01"}));
  const std::string log = talovar_test::Log();
  // The log line carries the tag and a colour escape before the text; "Info sent" must appear
  // after "Sending info ...".
  const size_t sending = log.find("[SlInfo] \033[0mSending info ...");
  EXPECT_NE(sending, std::string::npos) << log;
  EXPECT_NE(log.find("[SlInfo] \033[0mInfo sent", sending), std::string::npos) << log;
}

// The device keeps the report until the host opens the channel, however late.
TEST_F(SlInfoTest, TheReportWaitsForTheHostToOpenTheChannel) {
  // Twenty seconds with the link up but the channel never opened: no frames may arrive.
  run(20 * sim::kSec);
  ASSERT_TRUE(peer_.status().ok()) << peer_.status().describe();
  EXPECT_TRUE(messages_.empty());
  open_channel();
  run(sim::kSec);
  EXPECT_EQ(messages_.size(), 26u);
  EXPECT_TRUE(client_.complete());
  // Every frame was accepted by the client.
  EXPECT_EQ(client_.refused(), 0u);
}

}  // namespace

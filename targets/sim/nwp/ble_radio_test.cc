// The network processor's radio on its own timeline: value writes that notify a subscribed phone,
// with the answers held while the air is behind.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

#include "ble_link.h"
#include "ble_radio.h"
#include "ble_timeline.h"

namespace {

using sim::nwp::ble::Radio;

constexpr uint64_t kMs = 1'000'000;

using sim::nwp::ble::Timeline;

class RadioTest : public ::testing::Test {
 protected:
  // Runs may nest: an answer to the driver raises an interrupt, and the thread it wakes spends
  // CPU time during which later events of the model fall due.
  RadioTest() {
    port_.clock = timeline_.clock();
    port_.respond = [this](uint32_t sequence, uint16_t, uint32_t status, std::vector<uint8_t>) {
      ++answers_[sequence];
      statuses_[sequence] = status;
      if (on_answer_) on_answer_();
    };
    port_.event = [](uint16_t, uint32_t, std::vector<uint8_t>) {};
    radio_ = std::make_unique<Radio>(port_, world_);
  }

  uint32_t command(uint16_t code, const std::vector<uint8_t>& bytes) {
    radio_->request(++sequence_, code, bytes);
    return sequence_;
  }

  // One service with a notifying characteristic (value handle 12, its configuration 13), a phone
  // connected and subscribed.
  void connect_subscribed_phone() {
    command(SIM_NWP_CMD_BLE_ADD_SERVICE, {2, 0, 0, 0, 0x0F, 0x18, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    attribute(11, 0x2803, 0x02, {0x10, 0, 12, 0, 0x1A, 0x2A});
    attribute(12, 0x2A1A, 0x10, {0});
    attribute(13, 0x2902, 0x0A, {0, 0});
    const SimNwpBleAdvertise advertise{1, 0x80, 0, 0, 0, {}, 7, 0x100, 0x200};
    std::vector<uint8_t> params(sizeof advertise);
    std::memcpy(params.data(), &advertise, sizeof advertise);
    command(SIM_NWP_CMD_BLE_START_ADV, params);
    radio_->phone_command(nlohmann::json{{"action", "connect"}});
    timeline_.run_until(timeline_.now + 2000 * kMs);
    ASSERT_TRUE(radio_->phone_send_raw(sim::nwp::ble::kAttChannel, {0x52, 13, 0, 1, 0}));  // write command
    timeline_.run_until(timeline_.now + 200 * kMs);
  }

  void attribute(uint16_t handle, uint16_t type, uint8_t properties, std::vector<uint8_t> value) {
    command(SIM_NWP_CMD_BLE_ADD_ATTRIBUTE, sim::nwp::ble::attribute_request(handle, type, properties, value));
  }


  std::vector<uint8_t> value_write(uint16_t handle, std::vector<uint8_t> value) {
    SimNwpBleValue header{};
    header.handle = handle;
    header.length = static_cast<uint16_t>(value.size());
    std::vector<uint8_t> bytes(sizeof header);
    std::memcpy(bytes.data(), &header, sizeof header);
    bytes.insert(bytes.end(), value.begin(), value.end());
    return bytes;
  }

  Timeline timeline_;
  Radio::Port port_;
  sim::nwp::World world_;
  std::unique_ptr<Radio> radio_;
  uint32_t sequence_ = 0;
  std::map<uint32_t, int> answers_;
  std::map<uint32_t, uint32_t> statuses_;
  std::function<void()> on_answer_;
};

TEST_F(RadioTest, ValueWritesQueuedBehindTheAirAreEachAnsweredOnceWhileAnswersLetTimePass) {
  connect_subscribed_phone();
  // As on the board: the interrupt of an answer lets the driver's thread run, whose CPU time
  // brings the next PDUs of the air due before the model's call has returned.
  on_answer_ = [this] { timeline_.run_until(timeline_.now + 2 * kMs); };
  const uint64_t sent_before = radio_->counters()["ble_notifications"];
  std::vector<uint32_t> writes;
  for (int i = 0; i < 40; ++i) writes.push_back(command(SIM_NWP_CMD_BLE_SET_LOCAL_VALUE, value_write(12, {static_cast<uint8_t>(i)})));
  timeline_.run_until(timeline_.now + 5000 * kMs);
  for (uint32_t sequence : writes) {
    EXPECT_EQ(answers_[sequence], 1) << "write " << sequence;
    EXPECT_EQ(statuses_[sequence], 0u) << "write " << sequence;
  }
  EXPECT_EQ(radio_->counters()["ble_notifications"] - sent_before, 40u);
}

}  // namespace

/*
 * Drives a BleClient the way the device would. The fixture records every message the client sends
 * and decodes the last one back into header and entries, while device_sends builds Nordic UART
 * service frames and feeds them to receive(). The tests trace one characteristic's sequence
 * numbers through Init, updates, a phone write and a refusal. They also check that out-of-range
 * calls send nothing and that bad frames are counted, and that a SetStatus frame yields status and
 * address.
 */
#include "host/ble_client.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace talovar::host {
namespace {

struct Sent {
  BleIntercomFrameHeader header;
  std::vector<BlePackEntry> entries;
};

class BleClientTest : public testing::Test {
 protected:
  BleClientTest() {
    client_.set_value_handler([this](std::uint16_t service, std::uint16_t index, const Bytes& value) {
      values_.push_back({service, index, value});
    });
    client_.set_service_handler(
        [this](std::uint16_t, std::uint8_t command, bool result) { answers_.push_back({command, result}); });
  }

  // Reads data_size bytes after the header of the newest sent message; service frames are unpacked
  // with that service's characteristic count, and an unpack failure fails the test.
  Sent last() const {
    Sent s{};
    std::memcpy(&s.header, sent_.back().data(), sizeof s.header);
    const std::span<const std::uint8_t> data(sent_.back().data() + sizeof s.header, s.header.data_size);
    if (s.header.source == BleIntercomFrameSourceService) {
      EXPECT_TRUE(ble_unpack(data, ble_service_char_count(s.header.service_index), &s.entries));
    }
    return s;
  }

  // A frame from the device for the Nordic UART service.
  void device_sends(std::uint8_t command, std::uint8_t frame_type, const std::vector<BlePackEntry>& entries,
                    std::uint8_t result = 1) {
    BleIntercomFrameHeader h{};
    h.result = result;
    h.command = command;
    h.service_index = BleServiceIndexNordicUart;
    h.source = BleIntercomFrameSourceService;
    h.frame_type = frame_type;
    // A refusal carries no pack, matching what receive_service expects for result 0.
    const Bytes pack = result != 0 ? ble_pack(entries) : Bytes{};
    client_.receive(ble_frame(h, pack));
  }

  struct Value {
    std::uint16_t service;
    std::uint16_t index;
    Bytes value;
  };
  std::vector<Bytes> sent_;
  std::vector<Value> values_;
  std::vector<std::pair<std::uint8_t, bool>> answers_;
  // Declared after sent_, values_ and answers_, so the vectors the send callback and handlers fill
  // exist before the client can use them; every message is reported as fully sent.
  BleClient client_{[this](std::span<const std::uint8_t> m) {
    sent_.emplace_back(m.begin(), m.end());
    return true;
  }};
};

TEST_F(BleClientTest, ExchangesCountOnTheSameSequenceNumbersAsTheDevice) {
  ASSERT_TRUE(client_.init_service(BleServiceIndexNordicUart, {{0}, {0}, {0, 0, 0, 0}}));
  Sent init = last();
  EXPECT_EQ(init.header.command, BleServiceCommandInit);
  ASSERT_EQ(init.entries.size(), 3u);
  EXPECT_EQ(init.entries[2], (BlePackEntry{2, BleIntercomFrameTypeRequest, 0, {0, 0, 0, 0}}));
  // These acknowledgements of sequence 0 must be taken as responses: a phone write would be
  // acknowledged instead and skip the service handler, failing the next check.
  device_sends(BleServiceCommandInit, BleIntercomFrameTypeResponse, {{0, 2, 0, {}}, {1, 2, 0, {}}, {2, 2, 0, {}}});
  EXPECT_EQ(answers_.back(), (std::pair<std::uint8_t, bool>{BleServiceCommandInit, true}));

  const Bytes hello = {'h', 'e', 'l', 'l', 'o'};
  ASSERT_TRUE(client_.update(BleServiceIndexNordicUart, BleNordicUartTx, hello));
  // Index 1 with sequence 1: the Init acknowledgement moved Tx's count from 0 to 1.
  EXPECT_EQ(last().entries[0], (BlePackEntry{1, BleIntercomFrameTypeRequest, 1, hello}));
  EXPECT_TRUE(client_.update_pending(BleServiceIndexNordicUart, BleNordicUartTx));
  EXPECT_FALSE(client_.update(BleServiceIndexNordicUart, BleNordicUartTx, hello)) << "one value in flight";
  // Acknowledging sequence 1 frees Tx and moves its count to 2, which the following update
  // carries.
  device_sends(BleServiceCommandUpdate, BleIntercomFrameTypeResponse, {{1, 2, 1, {}}});
  EXPECT_FALSE(client_.update_pending(BleServiceIndexNordicUart, BleNordicUartTx));
  ASSERT_TRUE(client_.update(BleServiceIndexNordicUart, BleNordicUartTx, hello));
  EXPECT_EQ(last().entries[0].seq_num, 2u);

  // The phone wrote: the value is handed on and acknowledged with the device's number.
  const size_t before = sent_.size();
  // Index 0 (Rx) at sequence 1: handed to the value handler and answered with exactly one
  // acknowledgement frame.
  device_sends(BleServiceCommandUpdate, BleIntercomFrameTypeRequest, {{0, 1, 1, {'h', 'i'}}});
  ASSERT_EQ(values_.size(), 1u);
  EXPECT_EQ(values_[0].index, BleNordicUartRx);
  EXPECT_EQ(values_[0].value, (Bytes{'h', 'i'}));
  ASSERT_EQ(sent_.size(), before + 1);
  const Sent ack = last();
  EXPECT_EQ(ack.header.command, BleServiceCommandUpdate);
  EXPECT_EQ(ack.header.frame_type, BleIntercomFrameTypeResponse);
  EXPECT_EQ(ack.entries, (std::vector<BlePackEntry>{{0, BleIntercomFrameTypeResponse, 1, {}}}));

  // A refusal (result 0) frees the characteristic for the next value.
  device_sends(BleServiceCommandUpdate, BleIntercomFrameTypeResponse, {}, 0);
  EXPECT_EQ(answers_.back(), (std::pair<std::uint8_t, bool>{BleServiceCommandUpdate, false}));
  EXPECT_FALSE(client_.update_pending(BleServiceIndexNordicUart, BleNordicUartTx));
}

TEST_F(BleClientTest, RefusesValuesAndFramesOutsideTheLimits) {
  // Index 3 is past Nordic UART's three characteristics; the next lines try an unknown service, an
  // empty value, a 256-byte value, a one-value Init for the battery service and a NUL inside a
  // name.
  EXPECT_FALSE(client_.update(BleServiceIndexNordicUart, 3, Bytes{1}));
  EXPECT_FALSE(client_.update(BleServiceIndexCount, 0, Bytes{1}));
  EXPECT_FALSE(client_.update(BleServiceIndexNordicUart, 1, Bytes{}));
  EXPECT_FALSE(client_.update(BleServiceIndexNordicUart, 1, Bytes(256, 1)));
  EXPECT_FALSE(client_.init_service(BleServiceIndexBattery, {{1}}));
  EXPECT_FALSE(client_.set_name(std::string("a\0b", 3)));
  EXPECT_TRUE(sent_.empty());

  // Three malformed inputs follow: three bytes fail the frame check, an 18-byte status misses the
  // 19 required, and index 7 breaks the pack limits of a three-characteristic service.
  client_.receive(Bytes{1, 2, 3});
  Bytes short_status = ble_system_message(BleCommandSetStatus, Bytes(18, 0));
  client_.receive(short_status);
  device_sends(BleServiceCommandUpdate, BleIntercomFrameTypeRequest, {{7, 1, 0, {1}}});
  EXPECT_EQ(client_.malformed(), 3u);
  EXPECT_TRUE(values_.empty());
}

TEST(BleClientSystem, StatusFramesCarryStatusAndAddress) {
  std::vector<BleSystemAnswer> answers;
  BleClient client([](std::span<const std::uint8_t>) { return true; });
  client.set_system_handler([&](const BleSystemAnswer& a) { answers.push_back(a); });
  BleState state{};
  state.status = BleServiceStatusConnected;
  // 18 bytes copies the address with its NUL, so strnlen stops at the end of the text.
  std::memcpy(state.remote_address, "5A:11:22:33:44:C5", 18);
  Bytes data(sizeof state);
  std::memcpy(data.data(), &state, sizeof state);
  client.receive(ble_system_message(BleCommandSetStatus, data));
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].has_state);
  EXPECT_STREQ(ble_status_name(answers[0].status), "connected");
  EXPECT_EQ(answers[0].address, "5A:11:22:33:44:C5");
}

}  // namespace
}  // namespace talovar::host

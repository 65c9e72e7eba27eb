// The GATT model's pieces on the core runtime: a characteristic's exchange with the host and the
// advertising data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "firmware_fixture.h"
#include "service/ble_characteristic.h"
#include "service/ble_service_config.h"
#include "worker/ble_advertise.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs `body` on a firmware thread and expects it to finish without a crash.
void on_firmware(std::function<void()> body) {
  // Boots to the core runtime stage with body as the firmware thread's work, then runs the machine
  // until it ends.
  talovar_test::Boot<talovar_test::BootStage::CoreRuntime>(std::move(body));
  talovar_test::RunToEnd();
}

// An encoded characteristic frame, split into its header and the value bytes after it.
struct Encoded {
  BleCharacteristicDataHeader header;
  Bytes value;
};

Encoded encode(BleCharacteristicObject* ch) {
  // Room for a header and the largest value; aligned because it is read through a
  // BleCharacteristicData pointer.
  alignas(4) uint8_t buffer[BleCharacteristicDataHeaderSize + BleCharacteristicValueSizeMax] = {};
  const size_t size = ble_characteristic_encode(ch, reinterpret_cast<BleCharacteristicData*>(buffer));
  Encoded out{};
  memcpy(&out.header, buffer, sizeof out.header);
  // The returned size counts the header, so the value is the bytes between the header's end and
  // size.
  out.value.assign(buffer + sizeof out.header, buffer + size);
  return out;
}

// Plays a host frame: a header with the given type, sequence number and value size, with the value
// behind it, decoded as the characteristic would receive it.
bool decode(BleCharacteristicObject* ch, uint8_t frame_type, uint32_t seq, const Bytes& value = {}) {
  alignas(4) uint8_t buffer[BleCharacteristicDataHeaderSize + BleCharacteristicValueSizeMax] = {};
  BleCharacteristicDataHeader header{};
  header.frame_type = frame_type;
  header.seq_num = seq;
  header.data_size = static_cast<uint16_t>(value.size());
  memcpy(buffer, &header, sizeof header);
  if (!value.empty()) memcpy(buffer + sizeof header, value.data(), value.size());
  return ble_characteristic_decode(ch, reinterpret_cast<const BleCharacteristicData*>(buffer));
}

// Phone-to-host exchange: set_data marks the value modified, and encode sends it as a Request with
// seq 0 and waits. Only a Response completes it, which calls tx_done once, frees the lock and
// moves seq to 1.
TEST(BleCharacteristic, PhoneWriteWaitsForTheHostsAcknowledgementWhichCompletesIt) {
  on_firmware([] {
    // "Uart Rx": the phone writes, the host acknowledges.
    BleCharacteristicObject* ch = ble_characteristic_alloc(&ble_service_config_nordic_uart.char_descriptors[0], nullptr);
    int done = 0;
    ble_characteristic_register_tx_done_callback(ch, [](void* c) { ++*static_cast<int*>(c); }, &done);
    const Bytes hi = {'h', 'i', '\r'};
    EXPECT_TRUE(ble_characteristic_set_data(ch, hi.data(), hi.size()));
    EXPECT_TRUE(ble_characteristic_is_modified(ch));
    const Encoded sent = encode(ch);
    EXPECT_EQ(sent.header.frame_type, BleIntercomFrameTypeRequest);
    EXPECT_EQ(sent.header.seq_num, 0u);
    EXPECT_EQ(sent.value, hi);
    EXPECT_EQ(ch->state, BleCharacteristicStateWaitResponse);
    // While the host has not answered, a host Request is refused and the value stays locked.
    EXPECT_FALSE(decode(ch, BleIntercomFrameTypeRequest, 0, {'x'}));
    // A count of 0 means the value is still locked by the pending exchange.
    EXPECT_EQ(quor_semaphore_get_count(ch->lock), 0u);
    EXPECT_TRUE(decode(ch, BleIntercomFrameTypeResponse, 0));
    EXPECT_EQ(done, 1);
    EXPECT_EQ(ch->state, BleCharacteristicStateIdle);
    EXPECT_EQ(ch->sequence_num, 1u);
    EXPECT_EQ(quor_semaphore_get_count(ch->lock), 1u);
    // A second acknowledgement has nothing to complete.
    EXPECT_FALSE(decode(ch, BleIntercomFrameTypeResponse, 1));
    ble_characteristic_free(ch);
  });
  EXPECT_NE(talovar_test::Log().find("Uart Rx - DECODE_ERROR!"), std::string::npos);
}

// Host-to-phone exchange: a host Request is handed to the update callback and leaves the
// characteristic ModifiedRemote. The next encode is its acknowledgement, a Response with the
// incoming seq 0 and no value, after which seq is 1 and the lock is free.
TEST(BleCharacteristic, HostValueIsForwardedThenAcknowledgedWithTheSequenceItCameWith) {
  on_firmware([] {
    BleCharacteristicObject* ch = ble_characteristic_alloc(&ble_service_config_battery.char_descriptors[0], nullptr);
    Bytes forwarded;
    ble_characteristic_register_update_callback(
        ch,
        [](size_t size, void* data, void* c) {
          auto* out = static_cast<Bytes*>(c);
          out->assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &forwarded);
    EXPECT_EQ(ble_characteristic_get_data_size(ch), 1u) << "Battery Level has its byte from creation";
    EXPECT_TRUE(decode(ch, BleIntercomFrameTypeRequest, 0, {77}));
    EXPECT_EQ(forwarded, Bytes{77});
    EXPECT_EQ(ch->state, BleCharacteristicStateModifiedRemote);
    const Encoded ack = encode(ch);
    EXPECT_EQ(ack.header.frame_type, BleIntercomFrameTypeResponse);
    EXPECT_EQ(ack.header.seq_num, 0u);
    EXPECT_TRUE(ack.value.empty());
    EXPECT_EQ(ch->sequence_num, 1u);
    EXPECT_EQ(ch->state, BleCharacteristicStateIdle);
    EXPECT_EQ(quor_semaphore_get_count(ch->lock), 1u);
    ble_characteristic_free(ch);
  });
}

// Before the first value the reported capacity is 255. The first set_data sizes it to that value,
// 4 bytes, and a 5-byte value is then refused without touching the data.
TEST(BleCharacteristic, FirstValueSizesABufferlessCharacteristic) {
  on_firmware([] {
    // "Serial Number" has no buffer until its first value.
    BleCharacteristicObject* ch =
        ble_characteristic_alloc(&ble_service_config_device_info.char_descriptors[0], nullptr);
    EXPECT_EQ(ble_characteristic_get_data(ch), nullptr);
    EXPECT_EQ(ble_characteristic_get_capacity(ch), 255u);
    const Bytes serial = {'S', 'N', '4', '2'};
    EXPECT_TRUE(ble_characteristic_set_data(ch, serial.data(), serial.size()));
    EXPECT_EQ(ble_characteristic_get_capacity(ch), 4u);
    // Completes the exchange started by set_data, so the lock is free for the next try.
    encode(ch);
    decode(ch, BleIntercomFrameTypeResponse, 0);
    const Bytes longer = {'S', 'N', '4', '2', '0'};
    EXPECT_FALSE(ble_characteristic_set_data(ch, longer.data(), longer.size()));
    EXPECT_EQ(Bytes(ble_characteristic_get_data(ch), ble_characteristic_get_data(ch) + 4), serial);
    EXPECT_EQ(quor_semaphore_get_count(ch->lock), 1u) << "a refused value leaves the lock free";
    ble_characteristic_free(ch);
  });
}

// Advertising data is a fixed 17-byte head followed by the name. Names of up to 14 characters are
// kept; longer ones are cut to 11 plus "...". For example, "Fifteen chars!!" gives "Fifteen
// cha..." and 31 bytes, and the empty name gives 17 bytes.
TEST(BleAdvertise, DataHoldsTheTemplateAndTheNameCutToFourteen) {
  on_firmware([] {
    BleAdvertiseContext* ctx = ble_advertise_alloc();
    struct Case {
      const char* name;
      const char* shown;
    };
    const Case cases[] = {{"Talovar", "Talovar"}, {"", ""}, {"Exactly14Chars", "Exactly14Chars"},
                          {"Fifteen chars!!", "Fifteen cha..."}};
    for (const Case& c : cases) {
      ble_advertise_set_name(ctx, c.name);
      uint8_t data[BleAdvertiseDataSizeMax];
      const size_t size = ble_advertise_copy_data(ctx, data);
      const size_t n = strlen(c.shown);
      EXPECT_EQ(size, 17 + n) << c.name;
      // Only the sixteenth byte depends on the name: it is n + 1, e.g. 8 for Talovar and 1 for the
      // empty name.
      const Bytes head = {0x02, 0x01, 0x06, 0x03, 0x19, 0x80, 0x08, 0x03, 0xFF, 0xFF, 0xFF, 0x03, 0x02, 0x8A, 0x30,
                          static_cast<uint8_t>(n + 1), 0x09};
      EXPECT_EQ(Bytes(data, data + 17), head) << c.name;
      EXPECT_EQ(std::string(reinterpret_cast<char*>(data) + 17, n), c.shown);
    }
    ble_advertise_free(ctx);
  });
}

}  // namespace

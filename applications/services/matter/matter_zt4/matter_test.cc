// The Matter service on the simulated board, driven from the host's side of channel Matter:
// the 5000 ms wait for Initialization, the first frames and their order, the pairing codes of
// the provisioned setup data, frames the host gets wrong, the manual code's hyphens.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "firmware_fixture.h"
#include "matter/matter.h"
#include "platform/qel/CryptoStorage.h"
#include "quor/core/quor_record.h"
#include "quor/core/quor_thread.h"
#include "quor_hal/quor_hal_crypto.h"
#include "quor_hal/quor_hal_crypto_storage.h"
#include "setup_payload/ManualSetupPayloadGenerator.h"
#include "setup_payload/QRCodeSetupPayloadGenerator.h"
#include "sim/host_peer.h"
#include "sim/machine.h"
#include "wire/matter.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace chip::DeviceLayer::QEL;

constexpr uint64_t kLinkUp = sim::kSec;

void run(uint64_t span) {
  const sim::StopReason reason = sim::Machine::instance().run_for(span);
  ASSERT_NE(reason, sim::StopReason::Halted) << sim::Machine::instance().stop_report() << "\n" << talovar_test::Log();
}

void store(QuorHalCryptoKeyType type, uint32_t id, const Bytes& data) {
  QuorHalCryptoKey* key = nullptr;
  ASSERT_EQ(quor_hal_crypto_key_init_raw(&key, type, data.data(), data.size()), QuorHalCryptoStatusOk);
  ASSERT_EQ(quor_hal_crypto_storage_write_ex(key, QuorHalCryptoPartitionMain, id, nullptr), QuorHalCryptoStatusOk);
  quor_hal_crypto_key_free(key);
}

Bytes frame(MatterIntercomFrameType type, uint8_t first = 0) {
  Bytes bytes(MatterIntercomFrameSize, 0);
  bytes[0] = type;
  bytes[2] = first;
  return bytes;
}

Bytes initialization(const std::string& declaration = "", unsigned cd_length = 0) {
  Bytes bytes = frame(MatterIntercomFrameTypeInitialization, 7);
  memcpy(&bytes[3], "rev B", 5);
  memcpy(&bytes[24], declaration.data(), declaration.size());
  bytes[536] = static_cast<uint8_t>(cd_length);
  bytes[537] = static_cast<uint8_t>(cd_length >> 8);
  return bytes;
}

class MatterServiceTest : public testing::Test {
 protected:
  // The firmware with setup data provisioned (passcode 20202021, discriminator 3840, vendor
  // 0xFFF1, product 0x8001) and the host on channel Matter, recording what it hears.
  void SetUp() override {
    talovar_test::Boot<talovar_test::BootStage::Firmware>([] {
      // The service as its table row starts it (the row joins the table once the other
      // firmware tests expect the Matter stack beside them).
      quor_thread_start(quor_thread_alloc_ex("MatterSrv", 8192, matter_srv, nullptr));
      quor_record_open("wifi");  // the key storage answers once the network processor runs
      const QuorHalCryptoKeyType setup = QuorHalCryptoKeyTypeMatterSetup, info = QuorHalCryptoKeyTypeMatterDeviceInfo;
      store(setup, SetupDiscriminator, {0x00, 0x0F});
      store(setup, SetupPasscode, {0x25, 0x42, 0x34, 0x01});  // 20202021
      store(info, VendorId, {0xF1, 0xFF});
      store(info, ProductId, {0x01, 0x80});
    });
    peer_.open_channel(IntercomChannelIdMatter, [this](std::span<const uint8_t> m) { heard_.emplace_back(m.begin(), m.end()); });
    peer_.attach();
    run(kLinkUp);
    ASSERT_TRUE(peer_.channel_ready(IntercomChannelIdMatter));
  }

  void send(const Bytes& bytes) { peer_.send(IntercomChannelIdMatter, bytes); }

  std::vector<uint8_t> types() const {
    std::vector<uint8_t> out;
    for (const Bytes& m : heard_) out.push_back(m.empty() ? 0xFF : m[0]);
    return out;
  }

  sim::HostPeer peer_;
  std::vector<Bytes> heard_;
};

TEST_F(MatterServiceTest, ASilentHostFailsTheStartWithTimeoutAndHearsNoBackendReady) {
  run(6 * sim::kSec);
  EXPECT_NE(talovar_test::Log().find("Failed to start: 0x32"), std::string::npos) << talovar_test::Log();
  EXPECT_TRUE(heard_.empty());
  // The rest of the system keeps running.
  run(sim::kSec);
}

TEST_F(MatterServiceTest, InitializationIsAnsweredWithSwitchStateFabricCountThenBackendReady) {
  send(initialization("CD", 2));
  run(sim::kSec);
  ASSERT_EQ(types(), (std::vector<uint8_t>{MatterIntercomFrameTypeSwitchState, MatterIntercomFrameTypeFabricCountUpdate,
                                           MatterIntercomFrameTypeBackendReady}));
  for (const Bytes& m : heard_) ASSERT_EQ(m.size(), MatterIntercomFrameSize);
  EXPECT_EQ(heard_[0][2], MatterSwitchStateOff);  // a fresh light is off
  EXPECT_EQ(heard_[1][2], 0);  // no fabric yet
  EXPECT_EQ(talovar_test::Log().find("Failed to start"), std::string::npos);
}

TEST_F(MatterServiceTest, CommissionAnswersWithCodesOfTheProvisionedPasscodeAndDiscriminator) {
  send(initialization());
  run(sim::kSec);
  heard_.clear();
  send(frame(MatterIntercomFrameTypeCommission));
  run(sim::kSec);
  ASSERT_EQ(types(), std::vector<uint8_t>{MatterIntercomFrameTypePairingCodes});
  const Bytes& codes = heard_[0];
  const std::string qr(reinterpret_cast<const char*>(&codes[2]));
  const std::string manual(reinterpret_cast<const char*>(&codes[258]));
  // 11 digits as 4-3-4.
  ASSERT_EQ(manual.size(), 13u) << manual;
  EXPECT_EQ(manual[4], '-');
  EXPECT_EQ(manual[8], '-');
  std::string digits = manual;
  digits.erase(std::remove(digits.begin(), digits.end(), '-'), digits.end());
  chip::SetupPayload from_manual, from_qr;
  ASSERT_EQ(chip::ManualSetupPayloadParser(chip::CharSpan(digits.data(), digits.size())).populatePayload(from_manual),
            CHIP_NO_ERROR);
  EXPECT_EQ(from_manual.setUpPINCode, 20202021u);
  EXPECT_EQ(from_manual.discriminator.GetShortValue(), 3840 >> 8);
  ASSERT_EQ(chip::QRCodeSetupPayloadParser(chip::CharSpan(qr.data(), qr.size())).populatePayload(from_qr), CHIP_NO_ERROR) << qr;
  EXPECT_EQ(from_qr.setUpPINCode, 20202021u);
  EXPECT_EQ(from_qr.discriminator.GetLongValue(), 3840);
  EXPECT_EQ(from_qr.vendorID, 0xFFF1);
  EXPECT_EQ(from_qr.productID, 0x8001);
  ASSERT_TRUE(from_qr.rendezvousInformation.has_value());
  EXPECT_TRUE(from_qr.rendezvousInformation->Has(chip::RendezvousInformationFlag::kOnNetwork));
}

TEST_F(MatterServiceTest, FramesTheHostGetsWrongAreRefusedAndLoggedWithoutHaltingTheDevice) {
  Bytes shorter = frame(MatterIntercomFrameTypeCommission);
  shorter.pop_back();
  send(shorter);
  send(initialization("", 513));  // a declaration longer than its field
  for (int type : {int{MatterIntercomFrameTypePairingCodes}, int{MatterIntercomFrameTypeFabricCountUpdate}, 200}) {
    send(frame(static_cast<MatterIntercomFrameType>(type)));
  }
  run(2 * sim::kSec);
  const std::string log = talovar_test::Log();
  EXPECT_NE(log.find("Refused a frame from the host: size is not 538 bytes"), std::string::npos) << log;
  EXPECT_NE(log.find("Other side is using a different Intercom protocol version"), std::string::npos) << log;
  EXPECT_TRUE(heard_.empty());
  // The refused Initialization released nothing; a good one still starts the node.
  send(initialization());
  run(sim::kSec);
  EXPECT_EQ(types(), (std::vector<uint8_t>{MatterIntercomFrameTypeSwitchState, MatterIntercomFrameTypeFabricCountUpdate,
                                           MatterIntercomFrameTypeBackendReady}));
}

// The host's switch frames set endpoint 1's On/Off attribute, and each change comes back as a
// SwitchState frame through the attribute-change hook; Unknown switches off.
TEST_F(MatterServiceTest, SwitchStateFramesSwitchTheLightAndEachChangeIsEchoed) {
  send(initialization());
  run(sim::kSec);
  heard_.clear();
  const struct {
    uint8_t sent;
    std::vector<uint8_t> echoed;
  } steps[] = {
      {MatterSwitchStateOn, {MatterSwitchStateOn}},
      {MatterSwitchStateOn, {}},  // no change, no echo
      {MatterSwitchStateUnknown, {MatterSwitchStateOff}},
      {MatterSwitchStateOn, {MatterSwitchStateOn}},
      {MatterSwitchStateOff, {MatterSwitchStateOff}},
  };
  for (const auto& step : steps) {
    heard_.clear();
    send(frame(MatterIntercomFrameTypeSwitchState, step.sent));
    run(200 * sim::kMs);
    std::vector<uint8_t> echoed;
    for (const Bytes& m : heard_) {
      EXPECT_EQ(m[0], MatterIntercomFrameTypeSwitchState);
      echoed.push_back(m[2]);
    }
    EXPECT_EQ(echoed, step.echoed) << "sent " << int(step.sent);
  }
}

TEST(MatterHyphenation, GroupsOfFourAndThreeDigitsAlternating) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"", ""},
      {"34970112332", "3497-011-2332"},
      {"749701123365521327694", "7497-011-2336-552-1327-694"},
      {"1234567890", "1234567890"},  // not a code the generator makes: left as it is
  };
  for (const Case& c : cases) {
    char buffer[MatterManualCodeSize] = {};
    strncpy(buffer, c.in, sizeof buffer - 1);
    matter_hyphenate_manual_code(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, c.out) << c.in;
  }
}

}  // namespace

// The backup server on the simulated board: what the host's side of channel CryptoBackup gets
// for each command, and what the key storage area holds after it.
#include <gtest/gtest.h>
#include <wire/crypto_backup.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "firmware_fixture.h"
#include "host/crypto_backup_client.h"
#include "sim/host_peer.h"
#include "sim/machine.h"
#include "sim/nwp.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A message from the device with the simulated time it arrived.
struct Received {
  uint64_t time_ns;
  CryptoBackupEvent event;
};

// Builds a command of `size` bytes: smaller than the event cuts it short, larger pads it with
// zeros, for the malformed cases.
Bytes message(uint32_t cmd, uint32_t address = 0, Bytes data = {}, size_t size = CryptoBackupEventSize) {
  CryptoBackupEvent event;
  crypto_backup_event_init(&event, cmd);
  event.address = address;
  event.data_size = static_cast<uint32_t>(data.size());
  if (!data.empty()) std::memcpy(event.data, data.data(), data.size());
  const auto* p = reinterpret_cast<const uint8_t*>(&event);
  Bytes bytes(p, p + sizeof event);
  bytes.resize(size);
  return bytes;
}

// Reproducible contents that differ from block to block.
Bytes pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  // For example, with seed 3, byte 0 is 3 and byte 512 is (3584 + 3 + 1) & 0xFF = 4; the i / 512
  // term makes each 512-byte block differ.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + seed + i / 512) & 0xFF);
  return bytes;
}

// The key storage area as the simulated network processor now holds it.
Bytes area() { return sim::nwp::common_flash(0, CryptoBackupAreaSize); }

class CryptoBackupServerTest : public testing::Test {
 protected:
  void SetUp() override {
    // Boots the firmware without a test body; the peer then attaches and opens channel
    // CryptoBackup.
    talovar_test::Boot<talovar_test::BootStage::Firmware>({});
    peer_.attach();
    // Each message from the device is recorded with its arrival time and also handed to client_,
    // so tests can check either.
    peer_.open_channel(IntercomChannelIdCryptoBackup, [this](std::span<const uint8_t> payload) {
      ASSERT_EQ(payload.size(), sizeof(CryptoBackupEvent));
      Received r{sim::Machine::instance().now_ns(), {}};
      std::memcpy(&r.event, payload.data(), sizeof r.event);
      received_.push_back(r);
      client_.receive(payload);
    });
    // Two simulated seconds let the server open its side; the channel must be ready before any
    // command.
    run(2 * sim::kSec);
    ASSERT_TRUE(peer_.channel_ready(IntercomChannelIdCryptoBackup)) << talovar_test::Log();
    // Fills the area with a known pattern, so unchanged contents can be checked byte for byte.
    ASSERT_TRUE(sim::nwp::common_flash_part().poke(0, pattern(CryptoBackupAreaSize, 3).data(), CryptoBackupAreaSize));
  }

  void run(uint64_t span) {
    const sim::StopReason reason = sim::Machine::instance().run_for(span);
    // A halted machine fails the test with its stop report and the firmware log.
    ASSERT_NE(reason, sim::StopReason::Halted) << sim::Machine::instance().stop_report() << "\n" << talovar_test::Log();
  }

  // Sends and lets the device answer.
  void send(const Bytes& bytes, uint64_t then = 100 * sim::kMs) {
    peer_.send(IntercomChannelIdCryptoBackup, bytes);
    run(then);
  }

  std::vector<uint32_t> commands() const {
    std::vector<uint32_t> out;
    for (const Received& r : received_) out.push_back(r.event.cmd);
    return out;
  }

  uint64_t flash_changes() {
    const auto counters = sim::nwp::counters();
    // Writes plus erases counted by the simulated network processor; an unchanged sum means no
    // flash was touched.
    return counters.at("flash_writes") + counters.at("flash_erases");
  }

  sim::HostPeer peer_;
  std::vector<Received> received_;
  // The client sends through the peer and waits by advancing the simulation 1 ms at a time until
  // ready() holds or the timeout passes.
  talovar::host::CryptoBackupClient client_{
      [this](std::span<const uint8_t> m) {
        peer_.send(IntercomChannelIdCryptoBackup, Bytes(m.begin(), m.end()));
        return true;
      },
      [this](std::chrono::milliseconds timeout, const std::function<bool()>& ready) {
        const uint64_t end = sim::Machine::instance().now_ns() + static_cast<uint64_t>(timeout.count()) * sim::kMs;
        while (!ready() && sim::Machine::instance().now_ns() < end) run(sim::kMs);
        return ready();
      }};
};

TEST_F(CryptoBackupServerTest, ReadSendsAnAskThenTheWholeAreaIn40BlocksTenMillisecondsApart) {
  send(message(CryptoBackupCmdRead), sim::kSec);
  // One Ask followed by 40 blocks of 512 bytes covers the whole area.
  ASSERT_EQ(received_.size(), 41u) << talovar_test::Log();
  EXPECT_EQ(received_[0].event.cmd, CryptoBackupCmdAsk);
  EXPECT_EQ(received_[0].event.data_size, 0u);
  Bytes image;
  for (size_t i = 1; i < received_.size(); ++i) {
    const CryptoBackupEvent& e = received_[i].event;
    EXPECT_EQ(e.cmd, CryptoBackupCmdRead) << i;
    EXPECT_EQ(e.address, 0u) << i;
    ASSERT_EQ(e.data_size, 512u) << i;
    image.insert(image.end(), e.data, e.data + 512);
    const uint64_t gap = received_[i].time_ns - received_[i - 1].time_ns;
    // Blocks are at least the 10 ms interval apart and less than 15 ms.
    EXPECT_GE(gap, 10 * sim::kMs) << i;
    EXPECT_LT(gap, 15 * sim::kMs) << i;
  }
  EXPECT_EQ(image, pattern(CryptoBackupAreaSize, 3));
}

TEST_F(CryptoBackupServerTest, WipeThenReadGivesFortyErasedBlocks) {
  send(message(CryptoBackupCmdUserDataWipe), sim::kSec);
  // A wipe gets one Ask and no data.
  ASSERT_EQ(commands(), std::vector<uint32_t>{CryptoBackupCmdAsk});
  EXPECT_NE(talovar_test::Log().find("Wiped NWP flash"), std::string::npos);
  const auto image = client_.save();
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(*image, Bytes(CryptoBackupAreaSize, 0xFF));
  // Only the area: the common flash beyond it is not the key storage's.
  EXPECT_EQ(sim::nwp::common_flash(CryptoBackupAreaSize, 1), Bytes{0xFF});
}

TEST_F(CryptoBackupServerTest, AnswersThatChangeNothing) {
  struct Case {
    uint32_t cmd;
    CryptoBackupCmd answer;
  };
  // None of these writes or erases flash, even though each message carries 16 data bytes at 0x100.
  const Case cases[] = {{CryptoBackupCmdNwpInit, CryptoBackupCmdAsk},
                        {CryptoBackupCmdNwpDeinit, CryptoBackupCmdAsk},
                        {CryptoBackupCmdMax, CryptoBackupCmdError},
                        {CryptoBackupCmdAsk, CryptoBackupCmdError},
                        {0x12345678, CryptoBackupCmdError}};
  const uint64_t changes = flash_changes();
  for (const Case& c : cases) {
    received_.clear();
    send(message(c.cmd, 0x100, Bytes(16, 0)));
    ASSERT_EQ(received_.size(), 1u) << c.cmd;
    EXPECT_EQ(received_[0].event.cmd, static_cast<uint32_t>(c.answer)) << c.cmd;
    EXPECT_EQ(received_[0].event.data_size, 0u) << c.cmd;
    EXPECT_EQ(received_[0].event.address, 0u) << c.cmd;
  }
  EXPECT_EQ(flash_changes(), changes);
  EXPECT_EQ(area(), pattern(CryptoBackupAreaSize, 3));
  // An unknown command number is named in the log.
  EXPECT_NE(talovar_test::Log().find("Unknown command: 7"), std::string::npos);
}

// Flash bits are only cleared by a write: over an erased area it lands as sent.
TEST_F(CryptoBackupServerTest, WriteStoresItsBytesAndANackTellsOfAFailedFlash) {
  send(message(CryptoBackupCmdUserDataWipe), sim::kSec);
  received_.clear();
  // 0x4F00 + 256 = 0x5000, so the write ends exactly at the area's end.
  send(message(CryptoBackupCmdWrite, 0x4F00, pattern(256, 9)));
  EXPECT_EQ(commands(), std::vector<uint32_t>{CryptoBackupCmdAsk});
  EXPECT_EQ(sim::nwp::common_flash(0x4F00, 256), pattern(256, 9));

  received_.clear();
  // Makes the next flash write request fail once; the server answers with Nack.
  sim::nwp::fail_requests(SIM_NWP_CMD_FLASH_WRITE, 0x21, 1);
  send(message(CryptoBackupCmdWrite, 0, pattern(512, 1)));
  EXPECT_EQ(commands(), std::vector<uint32_t>{CryptoBackupCmdNack});
  EXPECT_NE(talovar_test::Log().find("Failed to write to NWP flash: 0x"), std::string::npos);

  received_.clear();
  // The same for the next erase, which a wipe makes.
  sim::nwp::fail_requests(SIM_NWP_CMD_FLASH_ERASE, 0x21, 1);
  send(message(CryptoBackupCmdUserDataWipe), sim::kSec);
  EXPECT_EQ(commands(), std::vector<uint32_t>{CryptoBackupCmdNack});
  EXPECT_NE(talovar_test::Log().find("Failed to wipe NWP flash: 0x"), std::string::npos);
}

TEST_F(CryptoBackupServerTest, AReadErrorEndsTheBlocksAndTheHostSeesTheShortBackup) {
  // The first block read fails, so only the Ask arrives.
  sim::nwp::fail_requests(SIM_NWP_CMD_FLASH_READ, 0x21, 1);
  const auto image = client_.save();
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error(), "only 0 of 40 blocks arrived");
  EXPECT_NE(talovar_test::Log().find("Failed to read from NWP flash: 0x"), std::string::npos);
  // The server is free again.
  EXPECT_TRUE(client_.save());
}

// What the format cannot carry is refused with a Nack, logged once a second at most, and
// never reaches the flash; the server serves the next good command.
TEST_F(CryptoBackupServerTest, MalformedCommandsAreRefusedWithNack) {
  // In order: too short to be an event; cut to 12 bytes; 523 and 600 bytes, neither the event
  // size; a data_size of 513; an address at the area's end; 0x4F01 + 512 running one byte past it;
  // 0xFFFFFF00 + 512 overflowing 32 bits.
  const std::vector<Bytes> bad = {
      Bytes(5, 0),
      message(CryptoBackupCmdWrite, 0, {}, 12),
      message(CryptoBackupCmdWrite, 0, pattern(16, 0), 523),
      message(CryptoBackupCmdWrite, 0, pattern(16, 0), 600),
      [] {
        Bytes m = message(CryptoBackupCmdWrite, 0, pattern(16, 0));
        // Bytes 8 and 9 are the low bytes of data_size: 0x01 + 0x02 * 256 = 513.
        m[8] = 0x01, m[9] = 0x02;  // data_size 513
        return m;
      }(),
      message(CryptoBackupCmdWrite, 0x5000, pattern(1, 0)),
      message(CryptoBackupCmdWrite, 0x4F01, pattern(512, 0)),
      message(CryptoBackupCmdWrite, 0xFFFFFF00, pattern(512, 0)),
  };
  const uint64_t changes = flash_changes();
  // Sent 5 ms apart, well inside the warning limit, so one warning covers them all.
  for (const Bytes& m : bad) send(m, 5 * sim::kMs);
  run(100 * sim::kMs);
  EXPECT_EQ(commands(), std::vector<uint32_t>(bad.size(), CryptoBackupCmdNack));
  EXPECT_EQ(flash_changes(), changes);
  EXPECT_EQ(area(), pattern(CryptoBackupAreaSize, 3));
  const std::string log = talovar_test::Log();
  size_t warnings = 0;
  for (size_t at = log.find("Refused a command from the host"); at != std::string::npos;
       at = log.find("Refused a command from the host", at + 1)) {
    ++warnings;
  }
  // Only the first refusal is logged.
  EXPECT_EQ(warnings, 1u) << log;

  received_.clear();
  send(message(CryptoBackupCmdNwpInit));
  EXPECT_EQ(commands(), std::vector<uint32_t>{CryptoBackupCmdAsk});
}

// The receive thread waits for a running command only a little: the newcomer gets a Nack and
// the running Read goes on to its end.
TEST_F(CryptoBackupServerTest, ACommandWhileOneRunsIsRefusedWithoutHoldingUpTheRead) {
  // 50 ms into the Read, the Wipe arrives while blocks are still being sent.
  send(message(CryptoBackupCmdRead), 50 * sim::kMs);
  send(message(CryptoBackupCmdUserDataWipe), sim::kSec);
  // Ask, 40 blocks and one Nack: 42 messages, the Nack somewhere among the blocks.
  std::vector<uint32_t> expected(42, CryptoBackupCmdRead);
  expected[0] = CryptoBackupCmdAsk;
  // The Nack goes out once the bounded wait is over, between two blocks.
  size_t nack = 0;
  for (size_t i = 0; i < received_.size(); ++i) nack = received_[i].event.cmd == CryptoBackupCmdNack ? i : nack;
  ASSERT_GT(nack, 0u);
  expected[nack] = CryptoBackupCmdNack;
  EXPECT_EQ(commands(), expected);
  // The refused wipe never ran.
  EXPECT_EQ(area(), pattern(CryptoBackupAreaSize, 3));
}

// A host that sends its next command as soon as the last block is in does not get a Nack for
// the pause that follows it.
TEST_F(CryptoBackupServerTest, TheCommandAfterTheLastBlockIsServed) {
  ASSERT_TRUE(client_.save());
  // Sent right after the last block, during the pause the worker still holds.
  const auto answer = client_.command(CryptoBackupCmdNwpDeinit);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->cmd, CryptoBackupCmdAsk);
}

TEST_F(CryptoBackupServerTest, BackupWipeRestoreLeavesTheAreaByteIdentical) {
  const Bytes before = area();
  const auto image = client_.save();
  ASSERT_TRUE(image) << image.error();
  ASSERT_EQ(*image, before);
  ASSERT_EQ(client_.wipe(), "");
  ASSERT_EQ(area(), Bytes(CryptoBackupAreaSize, 0xFF));
  unsigned progress = 0;
  // A restore reports progress per block; all 40 are written.
  ASSERT_EQ(client_.restore(*image, [&](unsigned done) { progress = done; }), "");
  EXPECT_EQ(progress, 40u);
  EXPECT_EQ(area(), before);
  // The client got nothing it could not parse.
  EXPECT_EQ(client_.malformed(), 0u);
}

}  // namespace

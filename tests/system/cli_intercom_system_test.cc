// The device's shell over the intercom: the whole firmware on the simulated board, the host
// library's Cli client typing into it from the in-process peer on USART0.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "device.h"
#include "firmware_fixture.h"
#include "host/cli_client.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_log.h"
#include "sim/board.h"
#include "sim/host_peer.h"
#include "sim/machine.h"

namespace {

using talovar_test::Boot;
using talovar_test::BootStage;

using talovar::host::cli_message;
using talovar::host::CliClient;
using Bytes = std::vector<uint8_t>;

constexpr uint64_t kLinkUp = sim::kSec;
// Far more than a command and its output take on the line; nothing here waits for a deadline.
constexpr uint64_t kSettle = 500 * sim::kMs;

const std::string kPrompt = "\r\n917>: ";
const std::string kWelcome =
    "\033[38;2;255;130;0m\r\n\033[97mWelcome to Talovar \033[93m917\033[97m Command Line "
    "Interface!\r\n";

// A device whose link failed may have nothing left to do (a deadlock report): only a halt is
// a failure here.
void run(uint64_t span) {
  const sim::StopReason reason = sim::Machine::instance().run_for(span);
  ASSERT_NE(reason, sim::StopReason::Halted)
      << sim::to_string(reason) << ": " << sim::Machine::instance().stop_report() << "\n"
      << talovar_test::Log();
}

std::string log_line(char level, const char* tag, const std::string& message) {
  return std::string("[") + level + "][" + tag + "] \033[0m" + message + "\r\n";
}

size_t count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

Bytes data_message(std::string_view keys) {
  return cli_message(CliIntercomMessageTypeData,
                     std::span(reinterpret_cast<const uint8_t*>(keys.data()), keys.size()));
}

// The host MCU's side: the peer on the line and a Cli client per connection. Keeps every
// message the device sent on channel Cli.
class CliIntercomTest : public testing::Test {
 protected:
  // A thread of the test's own beside the firmware's, if any.
  virtual std::function<void()> device_body() { return {}; }

  void SetUp() override {
    Boot<BootStage::Firmware>(device_body());
    peer_.open_channel(IntercomChannelIdCli, [this](std::span<const uint8_t> message) {
      from_device_.emplace_back(message.begin(), message.end());
      client_->receive(message);
    });
    new_client();
    peer_.attach();
    run(kLinkUp);
    ASSERT_TRUE(peer_.status().ok()) << peer_.status().describe();
  }

  void TearDown() override {
    for (const Bytes& message : from_device_) {
      ASSERT_EQ(cli_intercom_message_check(message.data(), message.size()),
                CliIntercomMessageCheckOk);
      // The device never sends an empty Data message, nor a Spawn.
      const uint8_t type = cli_intercom_status_type(message[0]);
      EXPECT_NE(type, CliIntercomMessageTypeSpawn);
      if (type == CliIntercomMessageTypeData) {
        EXPECT_GE(message.size(), 2u);
      }
    }
  }

  // A fresh client for the next connection.
  void new_client() {
    output_.clear();
    client_ = std::make_unique<CliClient>([this](std::span<const uint8_t> message) {
      peer_.send(IntercomChannelIdCli, Bytes(message.begin(), message.end()));
      return true;
    });
    client_->set_output_handler([this](std::span<const uint8_t> bytes) {
      output_.append(bytes.begin(), bytes.end());
    });
  }

  // Spawns and waits until the message of the day and the prompt are there; clears the output.
  void connect() {
    ASSERT_TRUE(client_->spawn());
    run(kSettle);
    ASSERT_TRUE(output_.starts_with(kWelcome)) << output_;
    ASSERT_TRUE(output_.ends_with(kPrompt)) << output_;
    output_.clear();
    from_device_.clear();
  }

  std::string enter(std::string_view line) {
    output_.clear();
    EXPECT_TRUE(client_->type(std::string(line) + "\r"));
    run(kSettle);
    return output_;
  }

  void send_raw(Bytes message) { peer_.send(IntercomChannelIdCli, std::move(message)); }

  // Payload sizes of the Data messages received since the last clear.
  std::vector<size_t> data_sizes() const {
    std::vector<size_t> sizes;
    for (const Bytes& message : from_device_) {
      if (cli_intercom_status_type(message[0]) == CliIntercomMessageTypeData) {
        sizes.push_back(message.size() - 1);
      }
    }
    return sizes;
  }

  sim::HostPeer peer_;
  std::unique_ptr<CliClient> client_;
  std::vector<Bytes> from_device_;
  std::string output_;
};

TEST_F(CliIntercomTest, NothingComesBeforeSpawnThenTheMessageOfTheDayAndThePrompt) {
  run(kSettle);
  EXPECT_TRUE(from_device_.empty());
  ASSERT_TRUE(client_->spawn());
  run(kSettle);
  EXPECT_TRUE(output_.starts_with(kWelcome)) << output_;
  EXPECT_NE(output_.find("Firmware version: "), std::string::npos) << output_;
  EXPECT_TRUE(output_.ends_with(kPrompt)) << output_;
  EXPECT_NE(talovar_test::Log().find(log_line('D', "CliIntercom", "ProtocolSpawn")),
            std::string::npos);
}

TEST_F(CliIntercomTest, EchoHelloPrintsHello) {
  connect();
  EXPECT_EQ(enter("echo hello"), "echo hello\r\nhello\r\n" + kPrompt);
}

// The report with the built-in world: keys padded to 30 columns, one line each, the boot record's
// row last.
TEST_F(CliIntercomTest, DeviceInfoPrintsTheReportOneAlignedLinePerProperty) {
  connect();
  const std::string printed = enter("device_info");
  ASSERT_TRUE(printed.starts_with("device_info\r\nsl_firmware_commit            : ")) << printed;
  EXPECT_NE(printed.find("\r\nsl_wifi_mac                   : 02:17:00:00:00:01\r\n"), std::string::npos);
  EXPECT_NE(printed.find("\r\nsl_ble_mac                    : 02:17:00:00:00:02\r\n"), std::string::npos);
  EXPECT_NE(printed.find("\r\nsl_nwp_firmware               : 9117.2.12.1.3.0.1\r\n"), std::string::npos);
  EXPECT_TRUE(printed.ends_with("\r\nsl_mbr_variant                : 01\r\n" + kPrompt)) << printed;
  EXPECT_EQ(count(printed, "\r\n"), 1u + 26u + 1u);
}

TEST_F(CliIntercomTest, UnknownCommandIsReported) {
  connect();
  EXPECT_EQ(enter("nope"),
            "nope\r\n\033[31mcould not find command `nope`, try `help`\033[0m" + kPrompt);
}

TEST_F(CliIntercomTest, TwoHundredBytesOfOutputGoInMessagesOfSixtyThree) {
  connect();
  // echo adds "\r\n": 198 + 2 bytes of output, printed at once.
  const std::string text(198, 'w');
  client_->type("echo " + text);
  run(kSettle);
  from_device_.clear();
  output_.clear();
  client_->type("\r");
  run(kSettle);
  ASSERT_EQ(output_, "\r\n" + text + "\r\n" + kPrompt);
  // The line end, the 200 bytes and the prompt (210 bytes) go in messages of 63 bytes. The
  // echoed line end may leave on its own first: the command's thread takes CPU time to print,
  // and the transmit thread may wake in between.
  std::vector<size_t> sizes = data_sizes();
  if (!sizes.empty() && sizes.front() == 2) sizes.erase(sizes.begin());
  const std::vector<size_t> expected =
      data_sizes().front() == 2 ? std::vector<size_t>{63, 63, 63, 19} : std::vector<size_t>{63, 63, 63, 21};
  EXPECT_EQ(sizes, expected);
}

TEST_F(CliIntercomTest, ExitIsAnsweredWithDisconnectAndANewSpawnStartsAFreshShell) {
  connect();
  enter("exit");
  ASSERT_FALSE(from_device_.empty());
  EXPECT_EQ(from_device_.back(), Bytes{0x40});
  EXPECT_EQ(client_->state(), CliClient::State::Ended);
  EXPECT_EQ(count(talovar_test::Log(), log_line('D', "CliShell", "Stopped")), 1u);

  new_client();
  connect();
  EXPECT_EQ(enter("echo again"), "echo again\r\nagain\r\n" + kPrompt);
}

TEST_F(CliIntercomTest, InputSentBeforeSpawnIsTheShellsFirstInput) {
  send_raw(data_message("echo early\r"));
  run(kSettle);
  EXPECT_TRUE(from_device_.empty());
  ASSERT_TRUE(client_->spawn());
  run(kSettle);
  const size_t prompt = output_.find(kPrompt);
  ASSERT_TRUE(output_.starts_with(kWelcome)) << output_;
  ASSERT_NE(prompt, std::string::npos) << output_;
  EXPECT_EQ(output_.substr(prompt + kPrompt.size()), "echo early\r\nearly\r\n" + kPrompt);
}

TEST_F(CliIntercomTest, DisconnectWhileIdleDropsBufferedInputAndIsNotAnswered) {
  send_raw(data_message("echo lost\r"));
  send_raw(cli_message(CliIntercomMessageTypeDisconnect));
  run(kSettle);
  EXPECT_TRUE(from_device_.empty());
  connect();
  EXPECT_EQ(enter("echo kept"), "echo kept\r\nkept\r\n" + kPrompt);
}

TEST_F(CliIntercomTest, HostDisconnectDuringLogEndsTheCommandAndTheShell) {
  connect();
  client_->type("log\r");
  run(kSettle);
  ASSERT_NE(output_.find("Press CTRL+C to stop...\r\n"), std::string::npos) << output_;
  ASSERT_TRUE(client_->disconnect());
  run(kSettle);
  ASSERT_FALSE(from_device_.empty());
  EXPECT_EQ(from_device_.back(), Bytes{0x40});
  EXPECT_EQ(client_->state(), CliClient::State::Ended);
  const std::string log = talovar_test::Log();
  EXPECT_NE(log.find(log_line('D', "CliIntercom", "ProtocolDisconnect")), std::string::npos);
  EXPECT_EQ(count(log, log_line('D', "CliShell", "Stopped")), 1u) << log;

  // The service is idle again: the next connection is a fresh shell.
  new_client();
  connect();
  EXPECT_EQ(enter("echo back"), "echo back\r\nback\r\n" + kPrompt);
}

TEST_F(CliIntercomTest, LinkLossClosesTheConnection) {
  connect();
  sim::board::intercom_corrupt_next_byte();
  client_->type("x");
  run(3 * sim::kSec);
  const std::string log = talovar_test::Log();
  EXPECT_NE(log.find(log_line('W', "CliIntercom", "Intercom lost sync, signaling death")),
            std::string::npos)
      << log;
  EXPECT_EQ(count(log, log_line('D', "CliShell", "Stopped")), 1u) << log;
}

// A thread that logs a line every millisecond once told to, counting its lines.
std::atomic<bool> flood_on{false};
std::atomic<uint32_t> flood_lines{0};

class CliIntercomFloodTest : public CliIntercomTest {
 protected:
  std::function<void()> device_body() override {
    return [] {
      while (!flood_on.load()) quor_delay_tick(10);
      for (;;) {
        QUOR_LOG_I("Flood", "line %lu of a steady stream",
                   static_cast<unsigned long>(flood_lines.load()));
        ++flood_lines;
        quor_delay_tick(1);
      }
    };
  }
};

TEST_F(CliIntercomFloodTest, LinkLostWhileLogStreamsLeavesTheDeviceRunning) {
  connect();
  client_->type("log\r");
  flood_on = true;
  run(kSettle);
  ASSERT_NE(output_.find("[Flood]"), std::string::npos) << output_;
  // The host stops reading: the device's frames stay on the line, the pipe to it fills up and
  // every thread that logs writes into that pipe.
  sim::board::intercom_stop_reading(true);
  run(5 * sim::kSec);
  const uint32_t lines = flood_lines;
  run(sim::kSec);
  EXPECT_GT(flood_lines.load(), lines) << "logging is stuck";
  const std::string log = talovar_test::Log();
  EXPECT_NE(log.find(log_line('W', "CliIntercom", "Intercom lost sync, signaling death")),
            std::string::npos);
  // That warning itself waited for room in the full pipe, so the transmit thread's 2 s limit
  // ended the connection first.
  EXPECT_NE(log.find(log_line('E', "CliIntercom", "TX failed, disconnecting")), std::string::npos);
  EXPECT_EQ(count(log, log_line('D', "CliShell", "Stopped")), 1u);
}

// --- A careless host --------------------------------------------------------------------------

// Payloads of the Data messages the device sent after its first Disconnect, joined.
std::string output_after_first_disconnect(const std::vector<Bytes>& messages) {
  std::string text;
  bool after = false;
  for (const Bytes& message : messages) {
    const uint8_t type = cli_intercom_status_type(message[0]);
    if (type == CliIntercomMessageTypeDisconnect) after = true;
    if (after && type == CliIntercomMessageTypeData) text.append(message.begin() + 1, message.end());
  }
  return text;
}

TEST_F(CliIntercomTest, DisconnectSpawnAndDataBackToBackKeepTheDataForTheNewConnection) {
  connect();
  send_raw(cli_message(CliIntercomMessageTypeDisconnect));
  send_raw(cli_message(CliIntercomMessageTypeSpawn));
  send_raw(data_message("echo kept\r"));
  run(kSettle);
  const std::string second = output_after_first_disconnect(from_device_);
  ASSERT_TRUE(second.starts_with(kWelcome)) << second;
  EXPECT_TRUE(second.ends_with(kPrompt + "echo kept\r\nkept\r\n" + kPrompt)) << second;
}

TEST_F(CliIntercomTest, InputTypedIntoAShellThatExitedGoesNowhereButTheNextConnectionGetsItsOwn) {
  connect();
  client_->type("exit\r");
  client_->type("echo stale\r");  // before the host learns that the shell is gone
  run(kSettle);
  ASSERT_EQ(client_->state(), CliClient::State::Ended);
  new_client();
  ASSERT_TRUE(client_->spawn());
  client_->type("echo fresh\r");  // right behind the Spawn
  run(kSettle);
  EXPECT_TRUE(output_.ends_with(kPrompt + "echo fresh\r\nfresh\r\n" + kPrompt)) << output_;
}

// Sum of the bytes the device reported as dropped input.
size_t dropped_reported(const std::string& log) {
  static const std::regex report("Input buffer full, ([0-9]+) bytes dropped");
  size_t total = 0;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), report); it != std::sregex_iterator();
       ++it) {
    total += std::stoul((*it)[1]);
  }
  return total;
}

// A device-side echo on channel Debug stands for every other channel the receive thread serves.
class CliIntercomPasteTest : public CliIntercomTest {
 protected:
  std::function<void()> device_body() override {
    return [] { system_test::run_echo(1u << IntercomChannelIdDebug); };
  }
  void SetUp() override {
    peer_.open_channel(IntercomChannelIdDebug);
    CliIntercomTest::SetUp();
  }
  // Sends `size` bytes of 'x' as Data messages of 63.
  void paste(size_t size) {
    for (size_t at = 0; at < size; at += 63) {
      send_raw(data_message(std::string(std::min<size_t>(63, size - at), 'x')));
    }
  }
};

TEST_F(CliIntercomPasteTest, APasteWithNoShellOpenNeverHoldsUpTheLinkOrTheOtherChannels) {
  paste(4410);  // more than the device can hold for a shell that is not there
  ASSERT_TRUE(client_->spawn());
  peer_.send(IntercomChannelIdDebug, {1, 2, 3, 4});
  run(kSettle);
  EXPECT_EQ(peer_.received(IntercomChannelIdDebug), (Bytes{1, 2, 3, 4}));
  EXPECT_TRUE(output_.starts_with(kWelcome)) << output_;
  EXPECT_NE(output_.find(kPrompt), std::string::npos) << output_;
  // Reported, at most once a second.
  run(sim::kSec);
  const std::string log = talovar_test::Log();
  EXPECT_EQ(dropped_reported(log), 314u) << log;
  EXPECT_LE(count(log, "Input buffer full"), 2u) << log;
}

TEST_F(CliIntercomPasteTest, CtrlCAfterAPasteIntoLogStopsItPromptly) {
  connect();
  client_->type("log\r");
  run(kSettle);
  ASSERT_NE(output_.find("Press CTRL+C to stop...\r\n"), std::string::npos) << output_;
  output_.clear();
  paste(6000);
  client_->type("\x03");
  run(sim::kSec);
  EXPECT_TRUE(output_.ends_with(kPrompt)) << output_;
  // The shell is usable again straight away.
  EXPECT_EQ(enter("echo ok"), "echo ok\r\nok\r\n" + kPrompt);
}

struct Malformed {
  const char* name;
  Bytes message;
  std::string log;  // the line's message text; empty: accepted, and nothing to log
};

class CliIntercomMalformedTest : public CliIntercomTest,
                                 public testing::WithParamInterface<Malformed> {};

TEST_P(CliIntercomMalformedTest, IsNeitherInputNorASecondConnection) {
  connect();
  send_raw(GetParam().message);
  run(kSettle);
  EXPECT_EQ(output_, "");
  // The connection carries on as if nothing had come.
  EXPECT_EQ(enter("echo ok"), "echo ok\r\nok\r\n" + kPrompt);
  const std::string log = talovar_test::Log();
  EXPECT_EQ(count(log, log_line('D', "CliShell", "Started")), 1u) << log;
  if (GetParam().log.empty()) {
    EXPECT_EQ(count(log, "][CliIntercom]"), 1u) << log;  // ProtocolSpawn only
  } else {
    EXPECT_EQ(count(log, "][CliIntercom] \033[0m" + GetParam().log), 1u) << log;
  }
}

Bytes long_message() {
  Bytes message(70, 'x');
  message[0] = 0xBF;
  return message;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliIntercomMalformedTest,
    testing::Values(
        Malformed{"LengthAboveSize", {0x85, 'x', 'x'},
                  "Message dropped (size does not match the length): status 0x85, 3 bytes"},
        Malformed{"SizeAboveLength", {0x81, 'x', 'x'},
                  "Message dropped (size does not match the length): status 0x81, 3 bytes"},
        Malformed{"LongerThanAnyMessage", long_message(),
                  "Message dropped (size does not match the length): status 0xbf, 70 bytes"},
        Malformed{"SpawnWithALength", {0x01, 'x'},
                  "Message dropped (control message with a payload): status 0x01, 2 bytes"},
        Malformed{"DisconnectWithALength", {0x41, 'x'},
                  "Message dropped (control message with a payload): status 0x41, 2 bytes"},
        Malformed{"TypeThree", {0xC1, 'x'},
                  "Message dropped (invalid type): status 0xc1, 2 bytes"},
        Malformed{"SpawnWhileConnected", {0x00}, "Spawn while a shell is connected, dropped"},
        Malformed{"EmptyData", {0x80}, ""}),
    [](const testing::TestParamInfo<Malformed>& info) { return info.param.name; });

}  // namespace

/*
 * Checks CliClient and CliCommandCapture. For CliClient, the tests compare the exact wire bytes it
 * sends, how its state moves through Open, Closing and Ended, and how it treats received messages.
 * In the status byte the low six bits give the payload length and the top two give the type: 0x83
 * carries three bytes, 0xBF carries 63, and 0xC1 is marked as type 3. For CliCommandCapture, the
 * tests feed device text split at any point and check when the command is typed and which lines
 * count as its output.
 */
#include "host/cli_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace talovar::host {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds one message: the status byte followed by the payload bytes. An empty payload gives a
// one-byte message.
Bytes with_status(std::uint8_t status, std::string_view payload = {}) {
  // Sized up front: growing a one-byte vector trips a false -Warray-bounds in GCC 12 at -O2.
  Bytes message(1 + payload.size());
  message[0] = status;
  std::copy(payload.begin(), payload.end(), message.begin() + 1);
  return message;
}

// A client whose messages are recorded, and whose output and end are collected.
struct Recorder {
  // Every message the client asked to send, in order. It is recorded even when the send is then
  // reported as failed.
  std::vector<Bytes> sent;
  // Sets what the send callback returns, so a test can make sending fail part way through.
  bool send_works = true;
  std::string output;
  // Counts calls to the end handler, so a test can check the end is reported exactly once.
  int ended = 0;
  // Declared after the fields it captures so they already exist when the client is built.
  CliClient client{[this](std::span<const std::uint8_t> message) {
    sent.emplace_back(message.begin(), message.end());
    return send_works;
  }};

  Recorder() {
    client.set_output_handler([this](std::span<const std::uint8_t> data) {
      output.append(data.begin(), data.end());
    });
    client.set_end_handler([this] { ++ended; });
  }
};

TEST(CliClient, SpawnTypeDisconnectProduceTheWireBytes) {
  Recorder r;
  ASSERT_TRUE(r.client.spawn());
  ASSERT_TRUE(r.client.type("ls\r"));
  ASSERT_TRUE(r.client.disconnect());
  // Spawn and Disconnect carry no payload. "ls\r" is three bytes, so its status is 0x83.
  EXPECT_EQ(r.sent, (std::vector<Bytes>{{0x00}, with_status(0x83, "ls\r"), {0x40}}));
  EXPECT_EQ(r.client.state(), CliClient::State::Closing);
}

// 130 bytes split as 63 + 63 + 4. The two full pieces get status 0xBF, and the 4-byte rest gets
// 0x84. The Spawn message is sent[0].
TEST(CliClient, LongInputIsCutIntoMessagesOfSixtyThreeBytes) {
  Recorder r;
  r.client.spawn();
  const std::string keys(130, 'k');
  ASSERT_TRUE(r.client.type(keys));
  ASSERT_EQ(r.sent.size(), 4u);
  EXPECT_EQ(r.sent[1], with_status(0xBF, keys.substr(0, 63)));
  EXPECT_EQ(r.sent[2], with_status(0xBF, keys.substr(63, 63)));
  EXPECT_EQ(r.sent[3], with_status(0x84, keys.substr(126)));
}

TEST(CliClient, NothingIsTypedBeforeSpawnOrAfterDisconnect) {
  Recorder r;
  EXPECT_FALSE(r.client.type("x"));
  EXPECT_FALSE(r.client.disconnect());
  r.client.spawn();
  EXPECT_FALSE(r.client.spawn());
  r.client.disconnect();
  EXPECT_FALSE(r.client.type("x"));
  // Only the one accepted Spawn and the one accepted Disconnect reach the wire; each refused call
  // sends nothing.
  EXPECT_EQ(r.sent, (std::vector<Bytes>{{0x00}, {0x40}}));
}

TEST(CliClient, DataIsOutputAndDisconnectEndsOnce) {
  Recorder r;
  r.client.spawn();
  // 0x85 carries "hello" (5 bytes). 0x80 is a data message of length zero and adds nothing. 0x82
  // carries "\r\n". The second Disconnect must not end the client again.
  r.client.receive(with_status(0x85, "hello"));
  r.client.receive(with_status(0x80));
  r.client.receive(with_status(0x82, "\r\n"));
  r.client.receive(Bytes{0x40});
  r.client.receive(Bytes{0x40});
  EXPECT_EQ(r.output, "hello\r\n");
  EXPECT_EQ(r.ended, 1);
  EXPECT_EQ(r.client.state(), CliClient::State::Ended);
  EXPECT_EQ(r.client.malformed(), 0u);
}

TEST(CliClient, MalformedMessagesAreCountedNeverOutput) {
  const std::vector<Bytes> malformed = {
      {},                       // empty
      with_status(0x85, "ab"),  // shorter than its length
      with_status(0xC1, "x"),   // type 3
      with_status(0x41, "x"),   // Disconnect with a payload
      {0x00},                   // Spawn, which only the host sends
  };
  Recorder r;
  r.client.spawn();
  for (const Bytes& message : malformed) r.client.receive(message);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.ended, 0);
  EXPECT_EQ(r.client.malformed(), malformed.size());
  // last_problem keeps only the text of the latest malformed message, which here is the Spawn.
  EXPECT_EQ(r.client.last_problem(), "spawn from the device");
  // Malformed input is counted but never changes the state.
  EXPECT_EQ(r.client.state(), CliClient::State::Open);
}

TEST(CliClient, AFailedSendEndsTheConnection) {
  Recorder r;
  r.client.spawn();
  // A failed send moves the client straight to Ended and calls the end handler, with no Closing
  // step.
  r.send_works = false;
  EXPECT_FALSE(r.client.type("x"));
  EXPECT_EQ(r.client.state(), CliClient::State::Ended);
  EXPECT_EQ(r.ended, 1);
}

// The prompt "917>: " comes after a colour reset and a blank line. The tests treat it as the
// marker that the device is ready.
const std::string kGreeting = "\033[97mWelcome\r\n\033[0mFirmware version: x\r\n\r\n917>: ";

TEST(CliCommandCapture, TypesTheCommandOnceThePromptShows) {
  CliCommandCapture capture("echo hello");
  // The greeting minus its last three characters, ">: ", is not yet a prompt, so nothing is typed.
  // The full prompt has to arrive before the command goes out with a "\r".
  EXPECT_EQ(capture.feed(kGreeting.substr(0, kGreeting.size() - 3)), "");
  EXPECT_EQ(capture.feed(kGreeting.substr(kGreeting.size() - 3)), "echo hello\r");
  EXPECT_FALSE(capture.done());
}

TEST(CliCommandCapture, CollectsOutputUpToThePromptSplitAnywhere) {
  const std::string after_typing = "echo hello\r\nhello\r\n\r\n917>: ";
  // Tries every split of the reply into two feeds, from 1 to size-1 bytes. The capture must not
  // finish before the prompt's last byte arrives, and the result must be the same at every cut.
  for (size_t cut = 1; cut < after_typing.size(); ++cut) {
    CliCommandCapture capture("echo hello");
    capture.feed(kGreeting);
    capture.feed(after_typing.substr(0, cut));
    EXPECT_FALSE(capture.done()) << cut;
    capture.feed(after_typing.substr(cut));
    ASSERT_TRUE(capture.done()) << cut;
    // The echoed command line is dropped, "\r\n" becomes "\n", and the blank line before the
    // prompt is not part of the output.
    EXPECT_EQ(capture.output(), "hello\n") << cut;
  }
}

struct OutputCase {
  const char* what;
  std::string after_typing;
  std::string output;
};

TEST(CliCommandCapture, OutputTakesTheLinesBetweenEchoAndPrompt) {
  const OutputCase cases[] = {
      {"no output", "uptime\r\n\r\n917>: ", ""},
      {"no final line end", "uptime\r\nUptime: 00d\r\n917>: ", "Uptime: 00d\n"},
      {"several lines", "free\r\na: 1\r\nb: 2\r\n\r\n917>: ", "a: 1\nb: 2\n"},
      {"colours kept", "x\r\n\033[31mcould not find command `x`\033[0m\r\n917>: ",
       "\033[31mcould not find command `x`\033[0m\n"},
  };
  // Shown by these cases: escape sequences pass through unchanged, and a line right before the
  // prompt is kept even without a blank line after it.
  for (const OutputCase& c : cases) {
    CliCommandCapture capture("whatever");
    capture.feed(kGreeting);
    capture.feed(c.after_typing);
    EXPECT_TRUE(capture.done()) << c.what;
    EXPECT_EQ(capture.output(), c.output) << c.what;
  }
}

TEST(CliCommandCapture, ABlankCommandIsDoneWhenThePromptComesBack) {
  // The device echoes what was typed and, with nothing left after trimming, prompts again.
  for (const std::string command : {"", "   ", "\t"}) {
    CliCommandCapture capture(command);
    // The command is typed exactly as given, spaces included, with "\r" added.
    EXPECT_EQ(capture.feed(kGreeting), command + "\r");
    capture.feed(command + "\r\n917>: ");
    EXPECT_TRUE(capture.done()) << "[" << command << "]";
    EXPECT_EQ(capture.output(), "") << "[" << command << "]";
  }
}

TEST(CliCommandCapture, OutputSoFarWhenThePromptNeverCame) {
  CliCommandCapture capture("exit");
  capture.feed(kGreeting);
  capture.feed("exit\r\npartial");
  EXPECT_FALSE(capture.done());
  // Text still without a line end when the prompt never came is returned as a line, with "\n"
  // added.
  EXPECT_EQ(capture.output(), "partial\n");
}

}  // namespace
}  // namespace talovar::host

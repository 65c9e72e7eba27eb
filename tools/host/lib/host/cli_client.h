// The host's end of channel Cli (wire/cli.h): a shell on the device, as a small protocol core
// with no I/O of its own. The owner hands it a way to send one message and feeds it every
// message received on the channel; it reports the shell's output and the end of the connection.
//
//   CliClient client([&](auto message) { return session.send(IntercomChannelIdCli, message,
//                                                             timeout) == message.size(); });
//   client.set_output_handler([](auto bytes) { write(1, bytes.data(), bytes.size()); });
//   session.open_channel(IntercomChannelIdCli, [&](auto m) { client.receive(m); });
//   client.spawn();
//   client.type(keys);
//
// CliCommandCapture turns a shell's output into "run one command and give me what it printed".
//
// Thread-safety: a CliClient may be used from several threads (a reader typing, a delivery
// thread receiving); its handlers run on the thread that called receive(), without a lock held.
// CliCommandCapture is for one thread.
#pragma once

#include <wire/cli.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talovar::host {

// One message: the status byte for `type` and `payload` (at most 63 bytes; more is a
// programming error and is cut).
std::vector<std::uint8_t> cli_message(CliIntercomMessageType type,
                                      std::span<const std::uint8_t> payload = {});

class CliClient {
 public:
  enum class State {
    Idle,     // no Spawn sent yet
    Open,     // Spawn sent; the shell's output arrives as Data
    Closing,  // Disconnect sent; waiting for the device's
    Ended,    // the device sent Disconnect (or a send failed)
  };

  // Sends one message; true when all of it was handed to the link.
  using SendMessage = std::function<bool(std::span<const std::uint8_t> message)>;
  using OutputHandler = std::function<void(std::span<const std::uint8_t> bytes)>;
  // Called once, when the state becomes Ended.
  using EndHandler = std::function<void()>;

  explicit CliClient(SendMessage send);

  // Set before the first receive().
  void set_output_handler(OutputHandler handler) { on_output_ = std::move(handler); }
  void set_end_handler(EndHandler handler) { on_end_ = std::move(handler); }

  // Asks the device for a shell (Idle only). False when it could not be sent.
  bool spawn();
  // Keys for the shell, in Data messages of at most 63 bytes (Open only; nothing for no bytes).
  // False when not open or a message could not be sent.
  bool type(std::span<const std::uint8_t> keys);
  bool type(std::string_view keys);
  // Ends the connection from this side (Open only); the device answers with its own Disconnect.
  bool disconnect();

  // One message received on the channel. Data goes to the output handler (also while Closing:
  // the device may still be flushing); a Disconnect ends the connection; anything malformed is
  // counted and otherwise ignored.
  void receive(std::span<const std::uint8_t> message);

  State state() const;
  // Received messages that broke the protocol, and what was wrong with the last one.
  std::size_t malformed() const;
  std::string last_problem() const;

 private:
  bool send(std::span<const std::uint8_t> message);
  void end();

  const SendMessage send_;
  OutputHandler on_output_;
  EndHandler on_end_;

  mutable std::mutex mutex_;
  State state_ = State::Idle;
  std::size_t malformed_ = 0;
  std::string last_problem_;
};

// Runs one command line in a freshly spawned shell, from the output's side: waits for the first
// prompt (after the message of the day), says what to type, and collects what the command
// printed until the next prompt.
class CliCommandCapture {
 public:
  // The prompt as the device's shell prints it.
  static constexpr std::string_view kDevicePrompt = "917>: ";

  explicit CliCommandCapture(std::string command, std::string prompt = std::string(kDevicePrompt));

  // Feeds the shell's output. Returns the keys to type now: the command and Enter once the first
  // prompt has appeared, else nothing.
  std::string feed(std::string_view output);
  // feed() has handed out the command.
  bool command_sent() const { return phase_ != Phase::AwaitingPrompt; }
  // The command has finished: the prompt came back.
  bool done() const { return phase_ == Phase::Done; }
  // What the command printed, without the echo of the command line and without the prompt;
  // line ends as "\n", and a last line without one gets one.
  std::string output() const;

 private:
  enum class Phase { AwaitingPrompt, Running, Done };
  bool blank_command() const;

  const std::string command_;
  const std::string prompt_;
  Phase phase_ = Phase::AwaitingPrompt;
  std::string seen_;  // output of the current phase
};

}  // namespace talovar::host

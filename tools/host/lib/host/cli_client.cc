/*
 * Frames the Cli channel's messages and tracks one shell connection through Idle, Open, Closing
 * and Ended under mutex_. spawn, type and disconnect check the state and send through send(),
 * which ends the connection when a message does not go. receive() checks each incoming message,
 * hands Data to on_output_ and ends the connection on Disconnect. end() is the only way into Ended
 * and runs on_end_ at most once. CliCommandCapture stands apart from the client: fed the shell's
 * output, it yields the line to type and later what the command printed.
 */
#include "host/cli_client.h"

#include <algorithm>

namespace talovar::host {

namespace {

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::vector<std::uint8_t> cli_message(CliIntercomMessageType type,
                                      std::span<const std::uint8_t> payload) {
  // The status byte packs type and length; a longer payload is cut, so 100 bytes send only the
  // first 63.
  const std::size_t length = std::min<std::size_t>(payload.size(), CliIntercomMessagePayloadMax);
  std::vector<std::uint8_t> message;
  message.reserve(CliIntercomMessageHeaderSize + length);
  message.push_back(cli_intercom_status_pack(type, length));
  message.insert(message.end(), payload.begin(), payload.begin() + static_cast<long>(length));
  return message;
}

CliClient::CliClient(SendMessage send) : send_(std::move(send)) {}

// The state moves to Open before the send, so a second spawn() racing this one is refused; a
// failed send then ends the connection.
bool CliClient::spawn() {
  {
    const std::lock_guard lock(mutex_);
    if (state_ != State::Idle) return false;
    state_ = State::Open;
  }
  return send(cli_message(CliIntercomMessageTypeSpawn));
}

bool CliClient::type(std::span<const std::uint8_t> keys) {
  while (!keys.empty()) {
    // Checked before each chunk, since receive() on another thread may end the connection midway;
    // 130 keys go as 63, 63 and 4.
    if (state() != State::Open) return false;
    const std::size_t size = std::min<std::size_t>(keys.size(), CliIntercomMessagePayloadMax);
    if (!send(cli_message(CliIntercomMessageTypeData, keys.first(size)))) return false;
    keys = keys.subspan(size);
  }
  // No keys sends nothing and reports only whether the shell is open.
  return state() == State::Open;
}

bool CliClient::type(std::string_view keys) { return type(bytes_of(keys)); }

bool CliClient::disconnect() {
  {
    const std::lock_guard lock(mutex_);
    if (state_ != State::Open) return false;
    state_ = State::Closing;
  }
  return send(cli_message(CliIntercomMessageTypeDisconnect));
}

void CliClient::receive(std::span<const std::uint8_t> message) {
  const CliIntercomMessageCheck check = cli_intercom_message_check(message.data(), message.size());
  const std::uint8_t type =
      check == CliIntercomMessageCheckOk ? cli_intercom_status_type(message[0]) : 0;
  // The device never opens a shell, so a Spawn from it counts as malformed; the status byte is
  // read only after the check passed.
  if (check != CliIntercomMessageCheckOk || type == CliIntercomMessageTypeSpawn) {
    const std::lock_guard lock(mutex_);
    ++malformed_;
    last_problem_ = check != CliIntercomMessageCheckOk ? cli_intercom_message_check_text(check)
                                                        : "spawn from the device";
    return;
  }
  // A Disconnect ends the connection in any state, including as the answer to this side's
  // disconnect().
  if (type == CliIntercomMessageTypeDisconnect) {
    end();
    return;
  }
  const auto payload = message.subspan(CliIntercomMessageHeaderSize);
  // An empty Data message calls no handler; the handler runs without the lock held.
  if (!payload.empty() && on_output_) on_output_(payload);
}

CliClient::State CliClient::state() const {
  const std::lock_guard lock(mutex_);
  return state_;
}

std::size_t CliClient::malformed() const {
  const std::lock_guard lock(mutex_);
  return malformed_;
}

std::string CliClient::last_problem() const {
  const std::lock_guard lock(mutex_);
  return last_problem_;
}

bool CliClient::send(std::span<const std::uint8_t> message) {
  if (send_(message)) return true;
  // A message that did not go leaves the two sides out of step: nothing sensible follows.
  end();
  return false;
}

void CliClient::end() {
  {
    const std::lock_guard lock(mutex_);
    // A second end, such as a Disconnect after a failed send, returns here, so on_end_ runs once
    // and outside the lock.
    if (state_ == State::Ended) return;
    state_ = State::Ended;
  }
  if (on_end_) on_end_();
}

CliCommandCapture::CliCommandCapture(std::string command, std::string prompt)
    : command_(std::move(command)), prompt_(std::move(prompt)) {}

// Output accumulates in seen_, so a prompt or line end split across two feeds is still found.
std::string CliCommandCapture::feed(std::string_view output) {
  if (phase_ == Phase::Done) return {};
  seen_.append(output);
  if (phase_ == Phase::AwaitingPrompt) {
    const std::size_t at = seen_.find(prompt_);
    if (at == std::string::npos) return {};
    // Everything through the first prompt, message of the day included, is dropped, leaving only
    // the echo and what the command prints.
    seen_.erase(0, at + prompt_.size());
    phase_ = Phase::Running;
    // Handed out once; every later call returns nothing.
    return command_ + "\r";
  }
  // The line editor echoes the command and ends the line; the command's output follows, then
  // the prompt on a line of its own. A blank line runs nothing: the prompt comes straight back.
  if (blank_command() && seen_.find("\r\n" + prompt_) != std::string::npos) {
    phase_ = Phase::Done;
    return {};
  }
  const std::size_t echo_end = seen_.find("\r\n");
  // With seen_ "ls\r\nfile\r\n917>: ", the echo ends at 2 and "\r\n" plus the prompt is found at
  // 8, so the command is done.
  if (echo_end != std::string::npos &&
      seen_.find("\r\n" + prompt_, echo_end + 2) != std::string::npos) {
    phase_ = Phase::Done;
  }
  return {};
}

bool CliCommandCapture::blank_command() const {
  // What the device's line editor trims away.
  return command_.find_first_not_of(" \t\r\n") == std::string::npos;
}

std::string CliCommandCapture::output() const {
  if (phase_ == Phase::AwaitingPrompt) return {};
  // A blank line runs nothing, so it printed nothing.
  if (blank_command()) return {};
  const std::size_t echo_end = seen_.find("\r\n");
  // Until the echo's line end arrives, nothing has been printed yet.
  if (echo_end == std::string::npos) return {};
  std::string_view printed(seen_);
  printed.remove_prefix(echo_end + 2);
  const std::size_t prompt_at = printed.find("\r\n" + prompt_);
  if (prompt_at != std::string_view::npos) printed = printed.substr(0, prompt_at);

  std::string text;
  text.reserve(printed.size() + 1);
  for (std::size_t i = 0; i < printed.size(); ++i) {
    // Only a CR directly before LF is dropped; a lone CR stays. "ls\r\na\r\nb\r\n917>: " yields
    // "a\nb\n".
    if (printed[i] == '\r' && i + 1 < printed.size() && printed[i + 1] == '\n') continue;
    text.push_back(printed[i]);
  }
  if (!text.empty() && text.back() != '\n') text.push_back('\n');
  return text;
}

}  // namespace talovar::host

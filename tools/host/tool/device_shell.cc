/*
 * Runs commands one after another in a single device shell. The output handler runs on the
 * session's delivery thread and feeds the current CliCommandCapture, which produces keystrokes to
 * send back. run, on the caller's thread, types those keystrokes and waits on changed_ until the
 * capture is done. mutex_ guards the capture, the pending keys and the end flag shared by both
 * threads. The session must close before the object goes, which the destructor does.
 */
#include "device_shell.h"

#include <chrono>

namespace talovar::host_tool {

namespace {

// How often a wait looks at the link.
constexpr std::chrono::milliseconds kLinkCheck{100};

}  // namespace

std::unique_ptr<DeviceShell> DeviceShell::open(const ConnectOptions& options) {
  // new is used directly because the constructor is private.
  std::unique_ptr<DeviceShell> shell(new DeviceShell());
  // The handlers keep a raw pointer. This holds only because the destructor closes the session
  // before the members are destroyed.
  DeviceShell* self = shell.get();
  self->connection_ = connect_shell(
      options,
      [self](std::span<const std::uint8_t> bytes) {
        const std::lock_guard lock(self->mutex_);
        if (self->capture_) {
          // The capture answers output with keys to type, gathered into keys_ for run() to send.
          self->keys_ += self->capture_->feed(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        }
        self->changed_.notify_all();
      },
      [self] {
        const std::lock_guard lock(self->mutex_);
        self->ended_ = true;
        self->changed_.notify_all();
      });
  // On failure this DeviceShell is destroyed, and its destructor returns at once on the empty
  // connection.
  if (!self->connection_) return nullptr;
  {
    // Output before the first command (the message of the day) goes to its capture.
    const std::lock_guard lock(self->mutex_);
    // The capture is set before spawn(), and the handler drops output while no capture exists.
    self->capture_.emplace(std::string());
  }
  // On failure the destructor still runs, and it closes the session because the client is not
  // Open.
  if (!self->connection_.client->spawn()) {
    std::fprintf(stderr, "talovar-host: the shell could not be opened\n");
    return nullptr;
  }
  return shell;
}

DeviceShell::~DeviceShell() {
  if (!connection_) return;
  // Waits for the device's end only if disconnect() was sent. Even then it waits at most
  // kDisconnectWait, and the session is closed either way.
  if (connection_.client->state() == host::CliClient::State::Open && connection_.client->disconnect()) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kDisconnectWait, [this] { return ended_; });
  }
  connection_.session->close();
}

host::Result<std::string> DeviceShell::run(const std::string& command, double timeout_s) {
  using Failure = host::Result<std::string>;
  // Fractional seconds are allowed: 2.5 gives a deadline 2.5 s from now.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(timeout_s));
  std::unique_lock lock(mutex_);
  if (first_) {
    // The empty command's capture waits for the first prompt; then this command takes over.
    while (!capture_->command_sent() && !ended_) {
      if (std::chrono::steady_clock::now() >= deadline) return Failure::failure("no prompt from the device's shell");
      // Wakes at least every kLinkCheck to notice a failed link even without output.
      changed_.wait_for(lock, kLinkCheck);
      if (connection_.session->status().failed()) return Failure::failure("link failed: " + connection_.session->status().describe());
    }
    first_ = false;
    // Keys the empty command's capture produced are discarded.
    keys_.clear();
  }
  // The prompt is on the screen: a fresh capture sees it again and types the command.
  capture_.emplace(command);
  // Feeding the prompt text to the new capture is what makes it produce the command's keystrokes.
  keys_ = capture_->feed(host::CliCommandCapture::kDevicePrompt);
  while (!capture_->done()) {
    if (ended_) return Failure::failure("the device closed the shell");
    if (connection_.session->status().failed()) return Failure::failure("link failed: " + connection_.session->status().describe());
    if (std::chrono::steady_clock::now() >= deadline) return Failure::failure("no prompt within the time after `" + command + "`");
    if (!keys_.empty()) {
      const std::string keys = std::move(keys_);
      keys_.clear();
      // The lock is released while typing, because type() sends on the link and the delivery
      // thread's handlers need the mutex meanwhile.
      lock.unlock();
      connection_.client->type(keys);
      lock.lock();
      // Loops back to recheck the end, the link and the deadline before waiting.
      continue;
    }
    changed_.wait_for(lock, kLinkCheck);
  }
  return capture_->output();
}

}  // namespace talovar::host_tool

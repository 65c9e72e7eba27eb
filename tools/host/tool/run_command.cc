// talovar-host run "COMMAND": one command in a fresh shell, its output on standard output.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "commands.h"

namespace talovar::host_tool {

namespace {

// How often the wait looks at the link.
constexpr std::chrono::milliseconds kLinkCheck{100};

// The shell's output as it arrives (delivery thread) and what the main thread waits for.
struct Progress {
  // Guards every field below. The delivery thread writes to them and the main thread reads them.
  std::mutex mutex;
  std::condition_variable changed;
  host::CliCommandCapture capture;
  // Keys that capture.feed asks to type. Feeds add to it, and the main thread empties it and types
  // them.
  std::string keys;  // to type, from the main thread
  // Set by the callback that connect_shell calls when the device ends the shell.
  bool device_ended = false;

  explicit Progress(std::string command) : capture(std::move(command)) {}
};

}  // namespace

int run_one_command(const ConnectOptions& options, const std::string& command, double timeout_s) {
  Progress progress(command);
  ShellConnection connection = connect_shell(
      options,
      [&progress](std::span<const std::uint8_t> bytes) {
        const std::lock_guard lock(progress.mutex);
        // Each piece of output may produce keys to type, such as the command once a prompt
        // appears. They are appended, so none are lost between the main thread's turns.
        progress.keys += progress.capture.feed(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        progress.changed.notify_all();
      },
      [&progress] {
        const std::lock_guard lock(progress.mutex);
        progress.device_ended = true;
        progress.changed.notify_all();
      });
  if (!connection) return kExitFailed;
  host::HostConnection& session = *connection.session;
  host::CliClient* client = connection.client.get();

  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(timeout_s));
  // A failed spawn sets link_failed, so the wait loop is skipped and the function reports a link
  // failure.
  const bool spawned = client->spawn();
  bool done = false;
  bool device_ended = false;
  bool link_failed = !spawned;
  bool typed = false;
  std::string output;
  {
    std::unique_lock lock(progress.mutex);
    // The loop ends when the capture is done, the device ends the shell, the deadline passes or
    // the link fails.
    while (!link_failed) {
      done = progress.capture.done();
      device_ended = progress.device_ended;
      if (done || device_ended || std::chrono::steady_clock::now() >= deadline) break;
      // The lock is released while typing, so the delivery thread can keep feeding output. The
      // continue re-checks the state at once instead of waiting.
      if (!progress.keys.empty()) {
        const std::string keys = std::move(progress.keys);
        progress.keys.clear();
        lock.unlock();
        client->type(keys);
        lock.lock();
        continue;
      }
      // Wakes on new output or at least every 100 ms, so that a failed link is noticed without any
      // output arriving.
      progress.changed.wait_for(lock, kLinkCheck);
      link_failed = session.status().failed();
    }
    // Whether the command was typed tells a command that ended the shell apart from a shell that
    // closed early.
    typed = progress.capture.command_sent();
    output = progress.capture.output();
  }
  std::fwrite(output.data(), 1, output.size(), stdout);
  std::fflush(stdout);

  // After a clean disconnect, waits up to kDisconnectWait for the device to end its side before
  // closing the session.
  if (client->state() == host::CliClient::State::Open && client->disconnect()) {
    std::unique_lock lock(progress.mutex);
    progress.changed.wait_for(lock, kDisconnectWait, [&] { return progress.device_ended; });
  }
  const host::LinkStatus status = session.status();
  session.close();

  // A link failure after the command is done, or after the device ended the shell, does not count
  // as a failure.
  if (link_failed || (status.failed() && !done && !device_ended)) {
    std::fprintf(stderr, "talovar-host: link failed: %s\n", status.describe().c_str());
    return kExitFailed;
  }
  if (done) return kExitOk;
  // A command that ends the shell (`exit`) ends the connection too; that is its result.
  if (device_ended && typed) return kExitOk;
  if (device_ended) {
    std::fprintf(stderr, "talovar-host: the device closed the shell before its prompt\n");
  } else {
    std::fprintf(stderr, "talovar-host: no prompt within %g s%s\n", timeout_s,
                 typed ? " after the command" : "");
  }
  return kExitFailed;
}

}  // namespace talovar::host_tool

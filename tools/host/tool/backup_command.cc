// talovar-host backup: save, restore or wipe the device's key storage (channel CryptoBackup).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "host/crypto_backup_client.h"
#include "terminal.h"

namespace talovar::host_tool {

namespace {

// How often a wait looks at the link and at terminating signals.
constexpr std::chrono::milliseconds kLinkCheck{100};

// Chosen from whichever subcommand was parsed.
enum class BackupAction { Save, Restore, Wipe };

// Filled in by CLI11 while it parses, then handed to run_backup.
struct BackupRequest {
  ConnectOptions options;
  BackupAction action = BackupAction::Save;
  std::string file;
};

// A bar on standard error, only when a person watches it there.
class ProgressBar {
 public:
  // The bar is drawn only when standard error is a terminal, so redirected output gets no
  // carriage-return noise.
  ProgressBar() : shown_(::isatty(STDERR_FILENO) == 1) {}
  // Ends the bar's line so that later messages start on a line of their own.
  ~ProgressBar() {
    if (shown_ && drawn_) std::fputc('\n', stderr);
  }
  void operator()(unsigned done) {
    if (!shown_) return;
    drawn_ = true;
    // One '#' per finished block, out of CryptoBackupBlockCount.
    const std::string bar = std::string(done, '#') + std::string(CryptoBackupBlockCount - done, '.');
    std::fprintf(stderr, "\r[%s] %u/%u blocks", bar.c_str(), done, static_cast<unsigned>(CryptoBackupBlockCount));
    std::fflush(stderr);
  }

 private:
  bool shown_;
  bool drawn_ = false;
};

// std::ios::trunc removes any longer old contents. The result comes from flush() so that write
// errors are reported and not lost.
bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

// For a restore, the file is read and its size checked before connecting, so a bad file ends with
// a usage error and the device is never touched.
int run_backup(const BackupRequest& request) {
  std::vector<std::uint8_t> image;
  if (request.action == BackupAction::Restore) {
    std::ifstream in(request.file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "talovar-host: cannot read %s\n", request.file.c_str());
      return kExitUsage;
    }
    image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (image.size() != CryptoBackupAreaSize) {
      std::fprintf(stderr, "talovar-host: %s is %zu bytes, a backup is %u\n", request.file.c_str(), image.size(),
                   static_cast<unsigned>(CryptoBackupAreaSize));
      return kExitUsage;
    }
  }

  const SignalWatch signals;
  std::unique_ptr<host::HostConnection> session;
  // The wait callback needs the client it is given to. The pointer is filled in right after
  // construction (583), before any request can wait.
  host::CryptoBackupClient* client_ptr = nullptr;
  host::CryptoBackupClient client(
      [&session](std::span<const std::uint8_t> message) {
        // `session` is still null here and is set at 584. Sending is only valid once the
        // connection exists.
        return session->send(IntercomChannelIdCryptoBackup, message, kSendTimeout) == message.size();
      },
      [&](std::chrono::milliseconds timeout, const std::function<bool()>& ready) {
        // Each round re-checks the deadline, signals and link state, and sleeps at most kLinkCheck
        // in wait_for_change between checks.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!ready()) {
          if (std::chrono::steady_clock::now() >= deadline || signals.signal() != 0 || session->status().failed()) {
            return false;
          }
          client_ptr->wait_for_change(kLinkCheck);
        }
        return true;
      });
  client_ptr = &client;
  session = connect_channel(request.options, IntercomChannelIdCryptoBackup, "backup",
                            [&client](std::span<const std::uint8_t> m) { client.receive(m); });
  if (!session) return kExitFailed;

  std::string problem;
  std::string done;
  {
    ProgressBar progress;
    switch (request.action) {
      case BackupAction::Save: {
        // std::ref shares this one bar with the client, so its `drawn_` flag is seen by its
        // destructor.
        const auto saved = client.save(std::ref(progress));
        if (!saved) {
          problem = saved.error();
        } else if (!write_file(request.file, *saved)) {
          problem = "cannot write " + request.file;
        } else {
          done = "saved " + std::to_string(saved->size()) + " bytes of key storage to " + request.file;
        }
        break;
      }
      case BackupAction::Restore:
        // An empty problem means success; `done` is only printed in that case.
        problem = client.restore(image, std::ref(progress));
        done = "restored " + std::to_string(image.size()) + " bytes of key storage from " + request.file;
        break;
      case BackupAction::Wipe:
        problem = client.wipe();
        done = "wiped the key storage";
        break;
    }
  }
  // The status is read before close() so that a failed link can still be described in the error.
  const host::LinkStatus status = session->status();
  session->close();
  if (!problem.empty()) {
    if (status.failed()) problem += " (link failed: " + status.describe() + ")";
    // A run stopped by a signal exits quietly with kExitFailed.
    if (signals.signal() == 0) std::fprintf(stderr, "talovar-host: backup: %s\n", problem.c_str());
    return kExitFailed;
  }
  std::printf("%s\n", done.c_str());
  return kExitOk;
}

}  // namespace

Subcommand add_backup_command(CLI::App& app) {
  // Shared by the option bindings and the run closure, so it lives on after this function returns.
  auto request = std::make_shared<BackupRequest>();
  CLI::App* backup = app.add_subcommand(
      "backup", "The device's key storage (20 KiB of the network processor's flash): save it to a file, "
                "restore it from one, or wipe it.");
  // Exactly one of save, restore and wipe must be given.
  backup->require_subcommand(1);
  add_connect_options(*backup, request->options);
  CLI::App* save = backup->add_subcommand("save", "Reads the whole key storage into FILE.");
  save->add_option("FILE", request->file, "Where the backup goes")->required();
  CLI::App* restore = backup->add_subcommand(
      "restore", "Wipes the key storage and writes the backup in FILE back into it.");
  restore->add_option("FILE", request->file, "A backup made by `backup save`")->required();
  CLI::App* wipe = backup->add_subcommand("wipe", "Erases the key storage (both partitions).");
  // The connection's options may follow the subcommand.
  for (CLI::App* command : {save, restore, wipe}) command->fallthrough();
  return {backup, [request, save, restore] {
            // Wipe is the fallback, since require_subcommand(1) guarantees that one of the three
            // was parsed.
            request->action = save->parsed()      ? BackupAction::Save
                              : restore->parsed() ? BackupAction::Restore
                                                  : BackupAction::Wipe;
            return run_backup(*request);
          }};
}

}  // namespace talovar::host_tool

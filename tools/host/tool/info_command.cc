// talovar-host info: the report the device sends on channel SlInfo when the link starts.
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

#include "commands.h"
#include "host/sl_info_client.h"
#include "terminal.h"

namespace talovar::host_tool {

namespace {

// How often the wait looks at the link and the report.
constexpr int kCheckMs = 50;

}  // namespace

int run_info(const ConnectOptions& options, bool json, double timeout_s) {
  const SignalWatch signals;
  host::SlInfoClient info;
  // The callback refers to the local info. The session is closed below, before info goes out of
  // scope.
  std::unique_ptr<host::HostConnection> session = connect_channel(
      options, IntercomChannelIdSlInfo, "info",
      [&info](std::span<const std::uint8_t> payload) { info.receive(payload); });
  if (!session) return kExitFailed;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  // poll on the signal descriptor serves as a sleep of up to kCheckMs that a signal cuts short.
  while (!info.complete() && std::chrono::steady_clock::now() < deadline) {
    pollfd fd = {signals.fd(), POLLIN, 0};
    const int ready = ::poll(&fd, 1, kCheckMs);
    // Errors other than an interrupt end the wait.
    if (ready < 0 && errno != EINTR) break;
    if (signals.signal() != 0 || session->status().failed()) break;
  }
  // The status is read before close().
  const host::LinkStatus status = session->status();
  session->close();
  // Skipped frames are reported even when a full report arrived.
  if (info.refused() != 0) {
    std::fprintf(stderr, "talovar-host: %zu malformed information frames skipped (last: %s)\n",
                 info.refused(), info.last_problem().c_str());
  }
  const auto report = info.report();
  if (!report) {
    // A link failure is named. A plain timeout is reported. If a signal ended the wait, no message
    // is printed, but the exit status is still failure.
    if (status.failed()) {
      std::fprintf(stderr, "talovar-host: link failed: %s\n", status.describe().c_str());
    } else if (signals.signal() == 0) {
      std::fprintf(stderr, "talovar-host: no whole information report within %g s\n", timeout_s);
    }
    return kExitFailed;
  }
  const std::string text = json ? host::info_json(*report) : host::info_table(*report);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return kExitOk;
}

}  // namespace talovar::host_tool

// talovar-host input: the device's input events as they arrive, one line each.
#include <poll.h>

#include <cerrno>
#include <cstdio>

#include "commands.h"
#include "host/input_client.h"
#include "terminal.h"

namespace talovar::host_tool {

namespace {

// How often the wait looks at the link.
constexpr int kLinkCheckMs = 100;

}  // namespace

int run_input(const ConnectOptions& options, bool json) {
  const SignalWatch signals;
  host::InputClient input([json](const host::InputEvent& event) {
    const std::string line = json ? event.json() : event.text();
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  });
  std::unique_ptr<host::HostConnection> session = connect_channel(
      options, IntercomChannelIdInput, "input",
      [&input](std::span<const std::uint8_t> bytes) { input.receive(bytes); });
  if (!session) return kExitFailed;

  // Until Ctrl-C (or another terminating signal) or the end of the link.
  for (;;) {
    pollfd fd = {signals.fd(), POLLIN, 0};
    const int ready = ::poll(&fd, 1, kLinkCheckMs);
    if (ready < 0 && errno != EINTR) break;
    if (signals.signal() != 0) break;
    if (session->status().failed()) break;
  }
  const host::LinkStatus status = session->status();
  session->close();
  if (input.malformed() != 0) {
    std::fprintf(stderr, "talovar-host: %zu malformed input events skipped (last: %s)\n",
                 input.malformed(), input.last_problem().c_str());
  }
  if (signals.signal() == 0 && status.failed()) {
    std::fprintf(stderr, "talovar-host: link failed: %s\n", status.describe().c_str());
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace talovar::host_tool

// talovar-host lights: a preset or the brightness of the status light.
#include <cstdio>
#include <thread>

#include "commands.h"
#include "host/status_lights_client.h"

namespace talovar::host_tool {

namespace {

// Nothing on this channel acknowledges a command, and the simulator switches its device off
// when the connection ends: the link stays a moment so the frame is across before that.
constexpr std::chrono::milliseconds kLinger{200};

}  // namespace

int run_lights(const ConnectOptions& options, const LightsRequest& request) {
  std::unique_ptr<host::HostConnection> session =
      connect_channel(options, IntercomChannelIdStatusLights, "status-light");
  if (!session) return kExitFailed;
  host::StatusLightsClient lights([&session](std::span<const std::uint8_t> m) {
    return session->send(IntercomChannelIdStatusLights, m, kSendTimeout) == m.size();
  });
  const bool sent = request.brightness ? lights.set_brightness(*request.brightness)
                                       : lights.run_preset(request.preset, request.color);
  if (sent) std::this_thread::sleep_for(kLinger);
  const host::LinkStatus status = session->status();
  session->close();
  if (!sent) {
    std::fprintf(stderr, "talovar-host: the command was not sent%s%s\n",
                 status.ok() ? "" : ": ", status.ok() ? "" : status.describe().c_str());
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace talovar::host_tool

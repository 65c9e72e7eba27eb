// talovar-host matter: the Matter node as the host MCU sees it. Every run is the host's side of
// channel Matter from the start: it sends Initialization (the node waits 5000 ms for it after
// opening the channel), waits for BackendReady, then does its one thing.
#include <poll.h>
#include <qrencode.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "commands.h"
#include "host/matter_client.h"
#include "terminal.h"

namespace talovar::host_tool {

namespace {

constexpr int kCheckMs = 50;
// Nothing acknowledges a switch, start-up mode or reset frame, and the simulator switches its
// device off when the connection ends: the link stays a moment so the frame is across.
constexpr std::chrono::milliseconds kLinger{300};
constexpr std::uint8_t kHardwareVersion = 1;
constexpr const char* kHardwareText = "talovar-host";

// Waits until `done` or the deadline, a signal or a failed link.
template <typename Done>
bool wait_for(const SignalWatch& signals, host::HostConnection& session, double timeout_s, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    pollfd fd = {signals.fd(), POLLIN, 0};
    const int ready = ::poll(&fd, 1, kCheckMs);
    if (ready < 0 && errno != EINTR) return false;
    if (signals.signal() != 0 || session.status().failed()) return false;
  }
  return true;
}

// The QR code in the terminal: two modules per character cell (upper and lower half blocks),
// dark on light, with the quiet zone the standard asks for.
void draw_qr(const std::string& text) {
  QRcode* code = QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
  if (code == nullptr) {
    std::fprintf(stderr, "talovar-host: the QR code could not be drawn\n");
    return;
  }
  constexpr int kQuiet = 2;
  const int size = code->width;
  auto dark = [&](int x, int y) {
    if (x < 0 || y < 0 || x >= size || y >= size) return false;
    return (code->data[y * size + x] & 1) != 0;
  };
  for (int y = -kQuiet; y < size + kQuiet; y += 2) {
    std::string line;
    for (int x = -kQuiet; x < size + kQuiet; ++x) {
      const bool top = dark(x, y);
      const bool bottom = dark(x, y + 1);
      // Light cells are drawn, dark ones left as the terminal's background: reads on dark themes.
      if (!top && !bottom) line += "\u2588";
      else if (!top) line += "\u2580";
      else if (!bottom) line += "\u2584";
      else line += " ";
    }
    std::printf("%s\n", line.c_str());
  }
  QRcode_free(code);
}

bool send(host::HostConnection& session, const host::MatterFrameBytes& frame) {
  return session.send(IntercomChannelIdMatter, frame, kSendTimeout) == frame.size();
}

}  // namespace

int run_matter(const ConnectOptions& options, const MatterCommand& request) {
  const SignalWatch signals;
  host::MatterClient matter;
  std::unique_ptr<host::HostConnection> session = connect_channel(
      options, IntercomChannelIdMatter, "matter",
      [&matter](std::span<const std::uint8_t> payload) { matter.receive(payload); });
  if (!session) return kExitFailed;

  const auto init = host::matter_initialization_frame(kHardwareVersion, kHardwareText, {});
  bool ok = send(*session, *init) &&
            wait_for(signals, *session, request.timeout_s, [&] { return matter.state().backend_ready; });
  if (!ok) {
    std::fprintf(stderr, "talovar-host: the Matter node did not report ready within %g s\n", request.timeout_s);
  }

  if (ok) {
    switch (request.action) {
      case MatterAction::Status:
        break;
      case MatterAction::On:
      case MatterAction::Off:
        ok = send(*session, host::matter_switch_state_frame(request.action == MatterAction::On));
        break;
      case MatterAction::Toggle: {
        const auto on = matter.state().switch_on;
        if (!on) {
          std::fprintf(stderr, "talovar-host: the node has not reported its switch state\n");
          ok = false;
        } else {
          ok = send(*session, host::matter_switch_state_frame(!*on));
        }
        break;
      }
      case MatterAction::Startup:
        ok = send(*session, host::matter_startup_mode_frame(request.startup_mode));
        break;
      case MatterAction::Reset:
        ok = send(*session, host::matter_reset_frame());
        break;
      case MatterAction::Commission:
        ok = send(*session, host::matter_commission_frame()) &&
             wait_for(signals, *session, request.timeout_s, [&] { return matter.state().pairing_codes.has_value(); });
        if (!ok) std::fprintf(stderr, "talovar-host: no pairing codes within %g s\n", request.timeout_s);
        break;
    }
    if (ok && request.action != MatterAction::Status && request.action != MatterAction::Commission) {
      std::this_thread::sleep_for(kLinger);
    }
  }

  const host::LinkStatus status = session->status();
  session->close();
  if (status.failed()) std::fprintf(stderr, "talovar-host: link failed: %s\n", status.describe().c_str());
  if (matter.refused() != 0) {
    std::fprintf(stderr, "talovar-host: %zu malformed Matter frames skipped (last: %s)\n", matter.refused(),
                 matter.last_problem().c_str());
  }
  if (!ok) return kExitFailed;

  const host::MatterNodeState state = matter.state();
  if (request.action == MatterAction::Status) {
    std::printf("switch         %s\n", std::string(host::matter_switch_text(state.switch_on)).c_str());
    std::printf("fabrics        %s\n", state.fabric_count ? std::to_string(*state.fabric_count).c_str() : "unknown");
    std::printf("commissioning  %s\n", std::string(host::matter_commissioning_text(state.commissioning)).c_str());
  } else if (request.action == MatterAction::Commission) {
    std::printf("Manual pairing code: %s\n", state.pairing_codes->manual_code.c_str());
    std::printf("QR code: %s\n", state.pairing_codes->qr_code.c_str());
    if (!state.pairing_codes->qr_code.empty()) draw_qr(state.pairing_codes->qr_code);
  }
  return kExitOk;
}

}  // namespace talovar::host_tool

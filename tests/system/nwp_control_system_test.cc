// The radio world changed through talovar-sim's control socket, as a script would: the
// simulator as a separate process with a world file, commands and replies as JSON lines.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "child_process.h"

namespace {

using nlohmann::json;

class ControlConnection {
 public:
  // Connects once the simulator has set up its socket (it does so before the device boots).
  explicit ControlConnection(const std::string& path) {
    // Zero-initialised so `sun_path` stays NUL-terminated; `strncpy` copies at most one byte less
    // than the field, so a longer path is cut short.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // Up to 1000 tries, 10 ms apart (about 10 s in all), until the simulator's socket takes the
    // connection; if none does, `fd_` stays -1 and `connected()` is false.
    for (int attempt = 0; attempt < 1000 && fd_ < 0; ++attempt) {
      // A new socket for each try; a socket whose connect failed is closed below, not tried again.
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        fd_ = fd;
      } else {
        ::close(fd);
        ::usleep(10000);
      }
    }
  }
  // Closes only a socket that did connect.
  ~ControlConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return fd_ >= 0; }

  // One command, one reply: the command goes out as a single JSON line, and the reply is read up
  // to its newline. If the send is short or fails, the result is a null JSON value. A reply that
  // does not parse gives nlohmann's discarded value instead of an exception.
  json ask(const json& command) {
    const std::string line = command.dump() + "\n";
    // `MSG_NOSIGNAL`: if the simulator has gone, the send fails with an error instead of SIGPIPE
    // ending the test process.
    if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return json();
    std::string reply;
    // Read one byte at a time, so nothing past the reply's newline is taken from the socket. The
    // reply also ends if the peer closes or `recv` fails.
    char c;
    while (::recv(fd_, &c, 1, 0) == 1 && c != '\n') reply += c;
    return json::parse(reply, nullptr, false);
  }

 private:
  // -1 until a connect succeeds; both `connected()` and the destructor test it.
  int fd_ = -1;
};

TEST(NwpControlSystemTest, AScriptChangesTheWorldAndReadsTheCounters) {
  // `mkdtemp` rewrites the XXXXXX in place, so afterwards the array holds the directory it made.
  char dir_template[] = "/tmp/talovar-nwp-control-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::filesystem::path dir(dir_template);
  // The world starts with one WPA2 access point, Barn, at -55 dBm; the network processor's Wi-Fi
  // MAC is given here as well.
  std::ofstream(dir / "world.json") << R"({"nwp": {"wifi_mac": "02:17:00:00:00:09"},
    "access_points": [{"ssid": "Barn", "bssid": "a0:b1:c2:00:00:07", "channel": 3, "security": "wpa2",
                       "passphrase": "hay bales", "rssi": -55}]})";
  const std::string socket = (dir / "control").string();
  // Real time, for at most 60 s: the whole control exchange must finish within that run. The
  // simulator's log is discarded and its standard error is captured.
  system_test::ChildProcess sim = system_test::start_child(
      TALOVAR_SIM_PATH,
      {"--realtime", "--run-for", "60s", "--log", "/dev/null", "--world", (dir / "world.json").string(), "--control",
       "unix:" + socket},
      STDERR_FILENO);

  {
    // Scoped so the connection is closed before the simulator is stopped.
    ControlConnection control(socket);
    ASSERT_TRUE(control.connected());
    const json world = control.ask({{"cmd", "aps"}});
    ASSERT_EQ(world["access_points"].size(), 1u) << world;
    EXPECT_EQ(world["access_points"][0]["ssid"], "Barn");
    EXPECT_EQ(world["access_points"][0]["security"], "wpa2");

    const json appeared = control.ask(json{{"cmd", "ap_appear"}, {"ssid", "Loft"}, {"bssid", "a0:b1:c2:00:00:08"},
                                           {"security", "open"}, {"rssi", -70}});
    EXPECT_EQ(appeared["ok"], true) << appeared;
    // Barn's signal drops from -55 to -80; Loft, added just above, vanishes again.
    EXPECT_EQ(control.ask({{"cmd", "ap_set"}, {"bssid", "a0:b1:c2:00:00:07"}, {"rssi", -80}})["ok"], true);
    EXPECT_EQ(control.ask({{"cmd", "ap_vanish"}, {"bssid", "a0:b1:c2:00:00:08"}})["ok"], true);
    // An unknown security mode is refused, and the error names the field.
    const json refused = control.ask({{"cmd", "ap_appear"}, {"ssid", "Loft"}, {"bssid", "a0:b1:c2:00:00:08"},
                                      {"security", "wpa9"}});
    EXPECT_EQ(refused["ok"], false);
    EXPECT_NE(refused["error"].get<std::string>().find("security"), std::string::npos) << refused;
    // An unknown command's error lists the known ones, `ap_appear` among them.
    const json unknown = control.ask({{"cmd", "fly"}});
    EXPECT_NE(unknown["error"].get<std::string>().find("ap_appear"), std::string::npos) << unknown;

    // A vanished access point stays listed with `present` false, so two entries remain: Barn
    // first, at its new -80, then Loft.
    const json after = control.ask({{"cmd", "aps"}});
    ASSERT_EQ(after["access_points"].size(), 2u) << after;
    EXPECT_EQ(after["access_points"][0]["rssi"], -80);
    EXPECT_EQ(after["access_points"][1]["present"], false);

    // No device has joined, so the link is idle and the join counter is still 0.
    const json nwp = control.ask({{"cmd", "nwp"}});
    EXPECT_EQ(nwp["link"], "idle") << nwp;
    EXPECT_EQ(nwp["counters"]["joins"], 0) << nwp;
  }
  sim.stop();
  // Removed only after the simulator has stopped.
  std::filesystem::remove_all(dir);
}

}  // namespace

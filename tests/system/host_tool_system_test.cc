// talovar-host against talovar-sim, each a process of its own, over the simulator's intercom
// port on a Unix socket: what a person or a script sees.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

namespace {

using namespace std::chrono_literals;

using Process = system_test::ChildProcess;

Process start(const char* program, const std::vector<std::string>& args, int capture) {
  return system_test::start_child(program, args, capture);
}

class HostToolTest : public testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/talovar-host-tool-XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
  }
  void TearDown() override {
    sim_.stop();
    std::filesystem::remove_all(dir_);
  }

  // A simulator serving one connection on a Unix socket (and the board's controls on another,
  // once its device runs); returns the connect string.
  std::string start_simulator(const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"--intercom", "unix:" + (dir_ / "sock").string(), "--once", "--log",
                                     (dir_ / "log").string(), "--control", "unix:" + control_path()};
    args.insert(args.end(), more.begin(), more.end());
    sim_ = start(TALOVAR_SIM_PATH, args, STDERR_FILENO);
    const std::string prefix = "talovar-sim: intercom on ";
    const std::string listening = sim_.line_starting(prefix);
    EXPECT_FALSE(listening.empty()) << "talovar-sim ended without listening";
    return listening.substr(prefix.size());
  }

  std::string control_path() const { return (dir_ / "control").string(); }

  std::filesystem::path dir_;
  Process sim_;
};

// One command on the simulator's control socket, once it is there; returns the reply line.
std::string control(const std::string& path, const std::string& command) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  // The socket appears when the device powers on, moments after the connection.
  for (int attempt = 0; attempt < 500; ++attempt) {
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) break;
    std::this_thread::sleep_for(10ms);
  }
  const std::string line = command + "\n";
  std::string reply;
  if (::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size())) {
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') reply += c;
  }
  ::close(fd);
  return reply;
}

TEST_F(HostToolTest, RunPrintsTheCommandsOutput) {
  const std::string endpoint = start_simulator();
  ASSERT_FALSE(endpoint.empty());
  Process host = start(TALOVAR_HOST_PATH, {"run", "--connect", endpoint, "echo hello"},
                       STDOUT_FILENO);
  const std::string printed = host.read_all();
  EXPECT_EQ(host.wait_for_exit(), 0);
  EXPECT_EQ(printed, "hello\n");
  // The tool disconnected, so the simulator (--once) ends with its device.
  EXPECT_EQ(sim_.wait_for_exit(), 0);
}

// The world file's chip and network processor, through the device's report, its frames on
// channel SlInfo and the host library, as a script reads them.
TEST_F(HostToolTest, InfoPrintsTheWorldsChipAsJsonInTheReportsOrder) {
  const std::filesystem::path world = dir_ / "world.json";
  std::ofstream(world) << R"({"chip": {"mbr": {"disable_m4_jtag": true, "m4_fw_encryption_mode": 2,
                                                "ta_anti_roll_back": true, "mbr_variant": 254}},
                              "nwp": {"ble_address": "02:17:aa:bb:cc:dd"}})";
  const std::string endpoint = start_simulator({"--world", world.string()});
  ASSERT_FALSE(endpoint.empty());
  Process host = start(TALOVAR_HOST_PATH, {"info", "--json", "--connect", endpoint}, STDOUT_FILENO);
  const std::string printed = host.read_all();
  EXPECT_EQ(host.wait_for_exit(), 0);
  const auto report = nlohmann::ordered_json::parse(printed, nullptr, false);
  ASSERT_TRUE(report.is_object()) << printed;
  ASSERT_EQ(report.size(), 26u) << printed;
  EXPECT_EQ(report.begin().key(), "sl_firmware_commit");
  EXPECT_EQ(report["sl_ble_mac"], "02:17:aa:bb:cc:dd");
  EXPECT_EQ(report["sl_m4_debug"], "false");
  EXPECT_EQ(report["sl_nwp_debug"], "true");
  EXPECT_EQ(report["sl_m4_encryptionmode"], "xts");
  EXPECT_EQ(report["sl_nwp_antirollback"], "true");
  EXPECT_EQ(report["sl_mbr_variant"], "fe");
  EXPECT_EQ(std::prev(report.end()).key(), "sl_mbr_variant");
  EXPECT_EQ(sim_.wait_for_exit(), 0);
}

// The host's part of the BLE peripheral: the services declared, advertising started, standard
// input handed to the UART service value by value until its end.
TEST_F(HostToolTest, BleServeDeclaresTheServicesAdvertisesAndSendsItsInput) {
  const std::string endpoint = start_simulator();
  ASSERT_FALSE(endpoint.empty());
  const std::string input(600, 'x');  // three values of at most 237 bytes
  Process host = system_test::start_child(TALOVAR_HOST_PATH,
                                          {"ble", "serve", "--connect", endpoint, "--name", "Workbench"},
                                          STDERR_FILENO, &input);
  const std::string said = host.read_all();
  EXPECT_EQ(host.wait_for_exit(), 0) << said;
  EXPECT_EQ(said, "ble: advertising\n");
  EXPECT_EQ(sim_.wait_for_exit(), 0);
  std::ifstream log_file(dir_ / "log");
  const std::string log((std::istreambuf_iterator<char>(log_file)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("New device name: Workbench, size: 9"), std::string::npos) << log;
  EXPECT_EQ(log.find("Refused"), std::string::npos) << log;
}

// The phone's state once its procedure ended (at most 20 s of polling).
nlohmann::json phone_settled(const std::string& control_path) {
  nlohmann::json state;
  for (int i = 0; i < 400; ++i) {
    state = nlohmann::json::parse(control(control_path, R"({"cmd":"phone","action":"state"})"), nullptr, false);
    if (state.is_object() && !state.value("busy", false) && !state.value("pairing", false) &&
        !state.value("connecting", false)) {
      break;
    }
    std::this_thread::sleep_for(50ms);
  }
  return state;
}

// The bond lives in the state directory, the device's in its flash and the phone's beside it:
// after a restart the device starts Connectable, advertises from a resolvable private address,
// and the phone encrypts with the stored key at once, without pairing again. The key is in no log.
TEST_F(HostToolTest, BleBondSurvivesARestartInTheStateDirectory) {
  const std::string state_dir = (dir_ / "state").string();
  std::string first_address;
  for (int run = 0; run < 2; ++run) {
    const std::string endpoint = start_simulator({"--state", state_dir});
    ASSERT_FALSE(endpoint.empty());
    Process serve = system_test::start_child_with_input(TALOVAR_HOST_PATH, {"ble", "serve", "--connect", endpoint},
                                                        STDERR_FILENO);
    // Without a bond the device advertises to anyone; with one it is only connectable.
    EXPECT_EQ(serve.line_starting("ble: "), run == 0 ? "ble: advertising" : "ble: connectable");
    control(control_path(), R"({"cmd":"phone","action":"connect"})");
    nlohmann::json state = phone_settled(control_path());
    ASSERT_TRUE(state.value("connected", false)) << state.dump();
    if (run == 0) {
      control(control_path(), R"({"cmd":"phone","action":"pair"})");
      state = phone_settled(control_path());
      first_address = state.value("address", "");
    } else {
      EXPECT_EQ(state.value("address_type", ""), "random") << state.dump();
      EXPECT_NE(state.value("address", ""), first_address) << state.dump();
      EXPECT_TRUE(state.value("resolved", false)) << state.dump();
      // The bonded phone starts encryption as it connects; the device answers with its stored key.
      for (int i = 0; i < 100 && !state.value("bonded", false); ++i) {
        std::this_thread::sleep_for(50ms);
        state = phone_settled(control_path());
      }
    }
    EXPECT_TRUE(state.value("bonded", false)) << state.dump();
    EXPECT_TRUE(state.value("encrypted", false)) << state.dump();
    EXPECT_EQ(serve.line_starting("ble: connected ").substr(0, 15), "ble: connected ");
    serve.end_input();
    EXPECT_EQ(serve.wait_for_exit(), 0);
    EXPECT_EQ(sim_.wait_for_exit(), 0);
  }
  std::ifstream stored(std::filesystem::path(state_dir) / "ble-phone-bond.json");
  const nlohmann::json bond = nlohmann::json::parse(stored, nullptr, false);
  ASSERT_TRUE(bond.contains("bond")) << bond.dump();
  std::string ltk = bond["bond"].value("ltk", "");
  ASSERT_EQ(ltk.size(), 32u);
  std::ifstream log_file(dir_ / "log");
  std::string log((std::istreambuf_iterator<char>(log_file)), std::istreambuf_iterator<char>());
  for (char& c : log) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string reversed;
  for (size_t i = ltk.size(); i >= 2; i -= 2) reversed += ltk.substr(i - 2, 2);
  EXPECT_EQ(log.find(ltk), std::string::npos);
  EXPECT_EQ(log.find(reversed), std::string::npos);
}

// One `talovar-host phone` command: its exit status and what it printed.
struct PhoneRun {
  int status;
  std::string printed;
};

PhoneRun run_phone(const std::string& control_path, std::vector<std::string> action) {
  std::vector<std::string> args = {"phone", "--control", "unix:" + control_path};
  args.insert(args.end(), action.begin(), action.end());
  Process phone = start(TALOVAR_HOST_PATH, args, STDOUT_FILENO);
  std::string printed = phone.read_all();
  const int status = phone.wait_for_exit();
  if (!printed.empty() && printed.back() == '\n') printed.pop_back();
  return {status, printed};
}

nlohmann::json json_of(const PhoneRun& run) { return nlohmann::json::parse(run.printed, nullptr, false); }

// The phone as a person drives it against `ble serve`: it finds the device advertising, connects,
// pairs, subscribes to the Nordic UART's transmit characteristic and gets what the host types,
// writes to its receive characteristic and the host prints it, reports its link, disconnects.
// Each step is a command of its own that waits for the air procedure it starts.
TEST_F(HostToolTest, PhoneCommandsCarryTextBothWaysThroughBleServe) {
  const std::string nus_tx = "6E400003-B5A3-F393-E0A9-E50E24DCCA9E";
  const std::string nus_rx = "6E400002-B5A3-F393-E0A9-E50E24DCCA9E";
  const std::string endpoint = start_simulator();
  ASSERT_FALSE(endpoint.empty());
  Process serve = system_test::start_child_with_input(
      TALOVAR_HOST_PATH, {"ble", "serve", "--connect", endpoint, "--name", "PhoneBench"}, STDOUT_FILENO);
  // The control socket is there once the device runs; before a connection the phone refuses
  // what needs a link.
  control(control_path(), R"({"cmd":"phone","action":"state"})");
  const PhoneRun early = run_phone(control_path(), {"write", nus_rx, "00"});
  EXPECT_EQ(early.status, 1);
  EXPECT_EQ(early.printed, "");
  nlohmann::json devices;
  for (int i = 0; i < 200 && (devices.empty() || !devices.is_array()); ++i) {
    const PhoneRun scan = run_phone(control_path(), {"scan"});
    ASSERT_EQ(scan.status, 0) << scan.printed;
    devices = json_of(scan).value("devices", nlohmann::json::array());
    if (devices.empty()) std::this_thread::sleep_for(50ms);
  }
  ASSERT_EQ(devices.size(), 1u) << devices.dump();
  EXPECT_EQ(devices[0].value("name", ""), "PhoneBench") << devices.dump();

  const PhoneRun connect = run_phone(control_path(), {"connect"});
  ASSERT_EQ(connect.status, 0) << connect.printed;
  EXPECT_TRUE(json_of(connect).value("connected", false)) << connect.printed;
  const PhoneRun pair = run_phone(control_path(), {"pair"});
  ASSERT_EQ(pair.status, 0) << pair.printed;
  EXPECT_TRUE(json_of(pair).value("bonded", false)) << pair.printed;
  ASSERT_EQ(run_phone(control_path(), {"subscribe", nus_tx}).status, 0);

  serve.type("hello\n");
  PhoneRun received;
  for (int i = 0; i < 200 && received.printed != "68656c6c6f0a"; ++i) {
    if (i > 0) std::this_thread::sleep_for(50ms);
    received = run_phone(control_path(), {"received", nus_tx});
    ASSERT_EQ(received.status, 0);
  }
  EXPECT_EQ(received.printed, "68656c6c6f0a");

  ASSERT_EQ(run_phone(control_path(), {"write", nus_rx, "6869210a"}).status, 0);
  EXPECT_EQ(serve.line_starting("hi!"), "hi!");

  const nlohmann::json state = json_of(run_phone(control_path(), {"state"}));
  EXPECT_TRUE(state.value("connected", false)) << state.dump();
  EXPECT_TRUE(state.value("bonded", false)) << state.dump();
  EXPECT_TRUE(state.value("encrypted", false)) << state.dump();
  EXPECT_GT(state.value("mtu", 0), 23) << state.dump();
  EXPECT_FALSE(state.value("address", "").empty()) << state.dump();

  const PhoneRun disconnect = run_phone(control_path(), {"disconnect"});
  EXPECT_EQ(disconnect.status, 0) << disconnect.printed;
  EXPECT_FALSE(json_of(disconnect).value("connected", true)) << disconnect.printed;
  // What arrived stays readable after the link is gone.
  EXPECT_EQ(run_phone(control_path(), {"received", nus_tx}).printed, "68656c6c6f0a");
  serve.end_input();
  EXPECT_EQ(serve.wait_for_exit(), 0);
  EXPECT_EQ(sim_.wait_for_exit(), 0);
}

TEST_F(HostToolTest, RunOfABlankCommandPrintsNothingAndSucceeds) {
  const std::string endpoint = start_simulator();
  ASSERT_FALSE(endpoint.empty());
  Process host = start(TALOVAR_HOST_PATH, {"run", "--connect", endpoint, "--timeout", "10", ""},
                       STDOUT_FILENO);
  const std::string printed = host.read_all();
  EXPECT_EQ(host.wait_for_exit(), 0);
  EXPECT_EQ(printed, "");
  EXPECT_EQ(sim_.wait_for_exit(), 0);
}

TEST_F(HostToolTest, ShellWithPipedInputPrintsTheOutputBeforeDisconnecting) {
  const std::string endpoint = start_simulator();
  ASSERT_FALSE(endpoint.empty());
  const std::string input = "echo piped\r";
  Process host = system_test::start_child(TALOVAR_HOST_PATH, {"shell", "--connect", endpoint},
                                          STDOUT_FILENO, &input);
  const std::string printed = host.read_all();
  EXPECT_EQ(host.wait_for_exit(), 0);
  EXPECT_NE(printed.find("echo piped\r\npiped\r\n\r\n917>: "), std::string::npos) << printed;
  EXPECT_EQ(sim_.wait_for_exit(), 0);
}

TEST_F(HostToolTest, RunFailsWhenTheLinkFails) {
  const std::string endpoint = start_simulator();
  ASSERT_FALSE(endpoint.empty());
  // Another build's hash: the handshake cannot succeed, however long it is given.
  Process host = start(TALOVAR_HOST_PATH,
                       {"run", "--connect", endpoint, "--control-string", "notours!",
                        "--link-timeout", "2", "echo hello"},
                       STDERR_FILENO);
  const std::string said = host.read_all();
  EXPECT_EQ(host.wait_for_exit(), 1);
  EXPECT_NE(said.find("talovar-host: link failed: "), std::string::npos) << said;
  EXPECT_EQ(sim_.wait_for_exit(), 0);
}

TEST_F(HostToolTest, RunFailsWhenNothingListens) {
  Process host = start(TALOVAR_HOST_PATH,
                       {"run", "--connect", "unix:" + (dir_ / "nothing").string(), "echo hello"},
                       STDERR_FILENO);
  const std::string said = host.read_all();
  EXPECT_EQ(host.wait_for_exit(), 1);
  EXPECT_NE(said.find("talovar-host: "), std::string::npos) << said;
}

TEST_F(HostToolTest, InputPrintsEachEventAsItArrives) {
  const std::string endpoint = start_simulator();
  ASSERT_FALSE(endpoint.empty());
  Process host = start(TALOVAR_HOST_PATH, {"input", "--json", "--connect", endpoint},
                       STDOUT_FILENO);
  // The device tells where the switch stands at start, twice (before and after the channel).
  const std::string zemo = R"({"device":"switch","position":"zemo"})";
  EXPECT_EQ(host.line_starting("{"), zemo);
  EXPECT_EQ(host.line_starting("{"), zemo);
  EXPECT_NE(control(control_path(), R"({"cmd":"press","button":"ok"})").find(R"("ok":true)"),
            std::string::npos);
  EXPECT_EQ(host.line_starting("{"), R"({"device":"button","button":"ok","action":"press"})");
  control(control_path(), R"({"cmd":"encoder","steps":-1})");
  EXPECT_EQ(host.line_starting("{"), R"({"device":"encoder","delta":-1})");
  // Ctrl-C (or a TERM) ends it normally.
  ::kill(host.pid, SIGTERM);
  EXPECT_EQ(host.wait_for_exit(), 0);
  EXPECT_EQ(sim_.wait_for_exit(), 0);
}

TEST_F(HostToolTest, LightsCommandReachesTheLed) {
  const std::string endpoint = start_simulator();
  ASSERT_FALSE(endpoint.empty());
  Process host = start(TALOVAR_HOST_PATH,
                       {"lights", "preset", "static", "--color", "#FF8000", "--connect", endpoint},
                       STDERR_FILENO);
  EXPECT_EQ(host.wait_for_exit(), 0) << host.read_all();
  // The simulator in real time names every colour the LED takes.
  EXPECT_EQ(sim_.line_starting("LED "), "LED #FF8000");
  EXPECT_EQ(sim_.wait_for_exit(), 0);
}

TEST_F(HostToolTest, WifiScanListsTheDefaultWorldForScripts) {
  const std::string endpoint = start_simulator();
  ASSERT_FALSE(endpoint.empty());
  Process host = start(TALOVAR_HOST_PATH, {"wifi", "scan", "--json", "--connect", endpoint},
                       STDOUT_FILENO);
  const std::string printed = host.read_all();
  EXPECT_EQ(host.wait_for_exit(), 0);
  EXPECT_EQ(printed,
            R"({"access_points":[{"rssi":-48,"security":"wpa2","ssid":"Workshop"},)"
            R"({"rssi":-61,"security":"open","ssid":"Talovar Guest"},)"
            R"({"rssi":-74,"security":"wpa3","ssid":"Attic"}],"status":"ok"})"
            "\n");
  EXPECT_EQ(sim_.wait_for_exit(), 0);
}

TEST_F(HostToolTest, WifiConnectWithAWrongPassphraseFailsWithTheDevicesReason) {
  const std::string endpoint = start_simulator();
  ASSERT_FALSE(endpoint.empty());
  Process host = start(TALOVAR_HOST_PATH,
                       {"wifi", "connect", "Workshop", "--passphrase", "wrong horse", "--connect",
                        endpoint},
                       STDERR_FILENO);
  const std::string said = host.read_all();
  EXPECT_EQ(host.wait_for_exit(), 1);
  EXPECT_NE(said.find("wifi connect failed: authentication failed"), std::string::npos) << said;
  EXPECT_EQ(sim_.wait_for_exit(), 0);
}

struct UsageCase {
  std::vector<std::string> args;
  const char* said;
};

TEST_F(HostToolTest, LightsRefusesWhatTheDeviceWouldNotTake) {
  const UsageCase cases[] = {
      {{"lights", "brightness", "101"}, "not in range"},
      {{"lights", "preset", "purple"}, "purple"},
      {{"lights", "preset", "static", "--color", "#12345"}, "not a colour"},
      {{"wifi", "connect", std::string(33, 'x')}, "1 to 32 bytes"},
      {{"wifi", "connect", "Attic", "--security", "enterprise"}, "enterprise"},
      {{"wifi", "connect", "Attic", "--passphrase", std::string(64, 'p')}, "at most 63"},
      {{"wifi", "roam"}, "subcommand is required"},
  };
  for (const UsageCase& c : cases) {
    Process host = start(TALOVAR_HOST_PATH, c.args, STDERR_FILENO);
    const std::string said = host.read_all();
    EXPECT_EQ(host.wait_for_exit(), 2) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
  }
}

// The key storage kept in the state directory, saved to a file, wiped and restored through
// three devices (one per connection), judged by the state file the simulator writes.
TEST_F(HostToolTest, BackupSaveWipeRestoreBringsTheKeyStorageBackByteForByte) {
  const std::filesystem::path state = dir_ / "state";
  std::filesystem::create_directories(state);
  std::vector<char> common(0x10000, static_cast<char>(0xFF));
  for (size_t i = 0; i < 0x5000; ++i) common[i] = static_cast<char>((i * 131 + i / 512) & 0xFF);
  const std::vector<char> area(common.begin(), common.begin() + 0x5000);
  std::ofstream(state / "flash-nwp-common.bin", std::ios::binary).write(common.data(), static_cast<std::streamsize>(common.size()));
  const auto state_area = [&] {
    std::ifstream in(state / "flash-nwp-common.bin", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bytes.resize(0x5000);
    return bytes;
  };
  const auto read_file = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  // Not --once: every command powers a fresh device over the same state.
  std::vector<std::string> args = {"--intercom", "unix:" + (dir_ / "sock").string(), "--log", (dir_ / "log").string(),
                                   "--state", state.string()};
  sim_ = start(TALOVAR_SIM_PATH, args, STDERR_FILENO);
  const std::string prefix = "talovar-sim: intercom on ";
  const std::string listening = sim_.line_starting(prefix);
  ASSERT_FALSE(listening.empty());
  const std::string endpoint = listening.substr(prefix.size());
  const auto backup = [&](std::vector<std::string> more) {
    std::vector<std::string> command = {"backup"};
    command.insert(command.end(), more.begin(), more.end());
    command.insert(command.end(), {"--connect", endpoint});
    Process host = start(TALOVAR_HOST_PATH, command, STDOUT_FILENO);
    const std::string printed = host.read_all();
    EXPECT_EQ(host.wait_for_exit(), 0) << printed;
    return printed;
  };
  const std::string saved = (dir_ / "keys.bin").string();
  EXPECT_EQ(backup({"save", saved}), "saved 20480 bytes of key storage to " + saved + "\n");
  EXPECT_EQ(read_file(saved), area);
  EXPECT_EQ(backup({"wipe"}), "wiped the key storage\n");
  EXPECT_EQ(state_area(), std::vector<char>(0x5000, static_cast<char>(0xFF)));
  EXPECT_EQ(backup({"restore", saved}), "restored 20480 bytes of key storage from " + saved + "\n");
  EXPECT_EQ(state_area(), area);
}

TEST_F(HostToolTest, BackupRestoreRefusesAFileOfTheWrongSize) {
  const std::filesystem::path file = dir_ / "short.bin";
  std::ofstream(file, std::ios::binary) << "not a backup";
  Process host = start(TALOVAR_HOST_PATH, {"backup", "restore", file.string(), "--connect", "unix:/nonexistent"},
                       STDERR_FILENO);
  const std::string said = host.read_all();
  EXPECT_EQ(host.wait_for_exit(), 2);
  EXPECT_NE(said.find("a backup is 20480"), std::string::npos) << said;
}

}  // namespace

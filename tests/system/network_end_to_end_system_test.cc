// The co-processor between two real Linux network stacks, each in a network namespace the test
// makes:
//   mcu  the host MCU: `talovar-host daemon` holds the intercom link, `talovar-host wifi connect`
//        has the device join "Workshop" through it, and `talovar-host net --tap wl0` bridges
//        channel WifiData to a TAP device, so the host's network stack is Linux's
//        (192.168.17.10/24);
//   lan  a computer on the LAN behind the access point: `talovar-sim --tap lan0 --pcap` bridges
//        the joined access point's segment to a TAP device (192.168.17.20/24) and writes every
//        frame of the air to a capture file.
// Linux's ping then crosses the co-processor from the host to the LAN (IPv4, the host's own
// traffic) and reaches the device's own IPv6 stack from the LAN (its link-local address); tshark
// finds every echo request and reply on the air.
//
// The namespaces have no names: the test holds each through a file descriptor, and every process
// it starts is killed on every way out of the test and dies with the test (PR_SET_PDEATHSIG), so
// the kernel removes both namespaces however the test ends. Real time throughout, as the kernels
// run; every wait is bounded.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The default world's device and access point.
constexpr const char* kDeviceMac = "02:17:00:00:00:01";
constexpr const char* kDeviceLinkLocal = "fe80::17:ff:fe00:1";
constexpr const char* kSsid = "Workshop";
constexpr const char* kPassphrase = "correct horse";
constexpr const char* kHostAddress = "192.168.17.10";
constexpr const char* kLanAddress = "192.168.17.20";
constexpr int kPings = 3;

bool have(const char* command) { return std::system((std::string("command -v ") + command + " >/dev/null 2>&1").c_str()) == 0; }

// Why this machine cannot run the test, or empty when it can.
std::string missing_facility() {
  if (::geteuid() != 0) return "needs root (CAP_NET_ADMIN, CAP_SYS_ADMIN) for TAP devices and network namespaces";
  if (::access("/dev/net/tun", R_OK | W_OK) != 0) return "no /dev/net/tun";
  if (!have("ip")) return "ip is not installed (Debian package iproute2)";
  if (!have("ping")) return "ping is not installed (Debian package iputils-ping)";
  if (!have("tshark")) return "tshark is not installed (Debian package tshark)";
  return {};
}

// A fresh network namespace, held by the returned descriptor; the calling thread stays where it
// was. -1 with `error` set when the kernel refuses.
int make_namespace(std::string& error) {
  const int home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (home < 0) {
    error = std::string("cannot open this thread's network namespace: ") + std::strerror(errno);
    return -1;
  }
  int made = -1;
  if (::unshare(CLONE_NEWNET) != 0) {
    error = std::string("cannot make a network namespace: ") + std::strerror(errno);
  } else {
    made = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (made < 0) error = std::string("cannot hold the new namespace: ") + std::strerror(errno);
    if (::setns(home, CLONE_NEWNET) != 0) std::abort();  // the test's own network would be lost
  }
  ::close(home);
  return made;
}

// The programs the test starts, each in one of its namespaces with its output in a file. Every
// one still running is killed when this goes away.
class Processes {
 public:
  explicit Processes(std::filesystem::path dir) : dir_(std::move(dir)) {}
  ~Processes() {
    for (auto& [pid, name] : running_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  Processes(const Processes&) = delete;
  Processes& operator=(const Processes&) = delete;

  // Starts `argv` in the namespace `ns`; its standard output and error go to the file `name`.
  pid_t start(int ns, const std::string& name, const std::vector<std::string>& argv) {
    const std::string output = (dir_ / name).string();
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Only async-signal-safe calls from here on: the test may have threads.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(126);
      const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0 || ::dup2(fd, STDERR_FILENO) < 0) ::_exit(126);
      const int null = ::open("/dev/null", O_RDONLY);
      if (null >= 0) ::dup2(null, STDIN_FILENO);
      if (::setns(ns, CLONE_NEWNET) != 0) ::_exit(126);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    if (pid > 0) running_[pid] = name;
    return pid;
  }

  // Runs `argv` in `ns` to its end within `limit`; its exit status, -1 when it died by a signal
  // or had to be killed. Its output is in the file `name`.
  int run(int ns, const std::string& name, const std::vector<std::string>& argv, Clock::duration limit = 10s) {
    const pid_t pid = start(ns, name, argv);
    if (pid < 0) return -1;
    return wait(pid, limit);
  }

  // Ends `pid` as Ctrl-C would, then for good if it does not end within a second; its exit
  // status, or -1.
  int stop(pid_t pid) {
    if (running_.count(pid) == 0) return -1;
    ::kill(pid, SIGINT);
    return wait(pid, 1s);
  }

  bool running(pid_t pid) {
    if (running_.count(pid) == 0) return false;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) != pid) return true;
    running_.erase(pid);
    return false;
  }

  std::string output(const std::string& name) const {
    std::ifstream in(dir_ / name);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Every output, for the message of a failed expectation.
  std::string outputs() const {
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      if (!entry.is_regular_file() || entry.path().extension() == ".pcap") continue;
      all += "--- " + entry.path().filename().string() + "\n" + output(entry.path().filename().string());
    }
    return all;
  }

 private:
  int wait(pid_t pid, Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (Clock::now() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        running_.erase(pid);
        return -1;
      }
      std::this_thread::sleep_for(10ms);
    }
    running_.erase(pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::filesystem::path dir_;
  std::map<pid_t, std::string> running_;
};

// Waits until `done` holds or `limit` passed; whether it held.
template <typename Condition>
bool wait_until(Condition done, Clock::duration limit) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

std::string run_tshark(const std::string& arguments) {
  system_test::ChildProcess tshark =
      system_test::start_child("/bin/sh", {"-c", "exec tshark " + arguments + " 2>/dev/null"}, STDOUT_FILENO);
  if (tshark.out == nullptr) return {};
  const std::string out = tshark.read_all();
  tshark.wait_for_exit();
  tshark.stop();
  return out;
}

// The echo requests and replies on the air, one line each:
// "<type> <source> <destination> <sequence> <checksum status>".
std::vector<std::string> echoes_on_the_air(const std::string& pcap) {
  const std::string out = run_tshark(
      "-r " + pcap + " -Y 'icmp.type == 0 || icmp.type == 8 || icmpv6.type == 128 || icmpv6.type == 129' "
      "-T fields -E separator=' ' -E occurrence=f "
      "-e icmp.type -e icmpv6.type -e ip.src -e ipv6.src -e ip.dst -e ipv6.dst -e icmp.seq -e icmpv6.echo.sequence_number "
      "-e icmp.checksum.status -e icmpv6.checksum.status");
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    // Empty fields of the other family leave runs of blanks: one blank between fields.
    std::istringstream words(line);
    std::string word, joined;
    while (words >> word) joined += (joined.empty() ? "" : " ") + word;
    if (!joined.empty()) lines.push_back(joined);
  }
  return lines;
}

size_t count_of(const std::vector<std::string>& lines, const std::string& line) {
  size_t n = 0;
  for (const std::string& l : lines) n += l == line;
  return n;
}

class NetworkEndToEndTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string why = missing_facility();
    if (!why.empty()) GTEST_SKIP() << why;
    char dir[] = "/tmp/talovar-e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    dir_ = dir;
    processes_ = std::make_unique<Processes>(dir_);
    std::string error;
    mcu_ = make_namespace(error);
    if (mcu_ >= 0) lan_ = make_namespace(error);
    if (lan_ < 0) GTEST_SKIP() << error;
  }

  void TearDown() override {
    processes_.reset();  // kills whatever still runs in the namespaces
    if (mcu_ >= 0) ::close(mcu_);
    if (lan_ >= 0) ::close(lan_);
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  std::string socket() const { return (dir_ / "intercom.sock").string(); }
  std::string daemon_socket() const { return (dir_ / "daemon.sock").string(); }
  std::string pcap() const { return (dir_ / "air.pcap").string(); }

  std::filesystem::path dir_;
  std::unique_ptr<Processes> processes_;
  int mcu_ = -1;
  int lan_ = -1;
};

TEST_F(NetworkEndToEndTest, PingsCrossTheCoProcessorAndReachItsOwnStack) {
  Processes& p = *processes_;
  // A fresh interface's IPv6 address usable at once: no duplicate detection in the LAN.
  ASSERT_EQ(p.run(lan_, "lan-setup.txt", {"sh", "-c", "echo 0 > /proc/sys/net/ipv6/conf/default/accept_dad"}), 0)
      << p.outputs();

  const pid_t sim = p.start(lan_, "talovar-sim.txt",
                            {TALOVAR_SIM_PATH, "--tap", "lan0", "--intercom", "unix:" + socket(), "--once",
                             "--pcap", pcap(), "--log", (dir_ / "device-log.txt").string()});
  // The TAP device is there before the simulator listens.
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(socket()) || !p.running(sim); }, 20s)) << p.outputs();
  ASSERT_TRUE(p.running(sim)) << p.outputs();
  ASSERT_EQ(p.run(lan_, "lan-address.txt", {"ip", "addr", "add", std::string(kLanAddress) + "/24", "dev", "lan0"}), 0)
      << p.outputs();

  // The host's side: the daemon holds the link, the join and the bridge go through it.
  const pid_t daemon = p.start(mcu_, "talovar-host-daemon.txt",
                               {TALOVAR_HOST_PATH, "daemon", "--connect", "unix:" + socket(), "--socket", daemon_socket()});
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(daemon_socket()) || !p.running(daemon); }, 20s))
      << p.outputs();
  ASSERT_EQ(p.run(mcu_, "talovar-host-wifi.txt",
                  {TALOVAR_HOST_PATH, "wifi", "connect", kSsid, "--passphrase", kPassphrase, "--daemon", daemon_socket()},
                  30s),
            0)
      << p.outputs();
  const pid_t net = p.start(mcu_, "talovar-host-net.txt",
                            {TALOVAR_HOST_PATH, "net", "--tap", "wl0", "--daemon", daemon_socket()});
  const std::string bridging = "talovar-host: wl0 bridges";
  ASSERT_TRUE(wait_until([&] { return p.output("talovar-host-net.txt").find(bridging) != std::string::npos || !p.running(net); },
                         20s))
      << p.outputs();
  ASSERT_TRUE(p.running(net)) << p.outputs();
  ASSERT_EQ(p.run(mcu_, "mcu-address.txt", {"ip", "addr", "add", std::string(kHostAddress) + "/24", "dev", "wl0"}), 0)
      << p.outputs();

  const std::string count = std::to_string(kPings);
  const int ping4 = p.run(mcu_, "ping.txt", {"ping", "-n", "-c", count, "-i", "0.2", "-W", "2", kLanAddress}, 20s);
  const int ping6 = p.run(lan_, "ping6.txt",
                          {"ping", "-6", "-n", "-c", count, "-i", "0.2", "-W", "2", std::string(kDeviceLinkLocal) + "%lan0"},
                          20s);
  EXPECT_EQ(p.stop(net), 0) << p.outputs();
  EXPECT_EQ(p.stop(daemon), 0) << p.outputs();
  p.stop(sim);

  EXPECT_EQ(ping4, 0) << p.outputs();
  EXPECT_NE(p.output("ping.txt").find(count + " received"), std::string::npos) << p.outputs();
  EXPECT_EQ(ping6, 0) << p.outputs();
  EXPECT_NE(p.output("ping6.txt").find(count + " received"), std::string::npos) << p.outputs();

  // On the air, each with a good checksum: the host's requests to the LAN and the LAN's replies
  // (they crossed the device as the host's own Ethernet traffic), and the LAN's requests to the
  // device's link-local address with the replies of the device's own stack.
  const std::vector<std::string> air = echoes_on_the_air(pcap());
  std::string seen;
  for (const std::string& line : air) seen += line + "\n";
  const std::string lan_link_local = [&] {
    for (const std::string& line : air) {
      if (line.rfind("128 ", 0) == 0) return line.substr(4, line.find(' ', 4) - 4);
    }
    return std::string("(none)");
  }();
  for (int sequence = 1; sequence <= kPings; ++sequence) {
    const std::string n = " " + std::to_string(sequence) + " 1";  // sequence, checksum good
    EXPECT_EQ(count_of(air, std::string("8 ") + kHostAddress + " " + kLanAddress + n), 1u) << "request " << sequence << "\n" << seen;
    EXPECT_EQ(count_of(air, std::string("0 ") + kLanAddress + " " + kHostAddress + n), 1u) << "reply " << sequence << "\n" << seen;
    EXPECT_EQ(count_of(air, "128 " + lan_link_local + " " + kDeviceLinkLocal + n), 1u) << "request " << sequence << "\n" << seen;
    EXPECT_EQ(count_of(air, std::string("129 ") + kDeviceLinkLocal + " " + lan_link_local + n), 1u) << "reply " << sequence << "\n" << seen;
  }
  EXPECT_EQ(air.size(), 4u * kPings) << seen;
}

}  // namespace

// Provisioning judged by a tool we did not write: a CA made by openssl, `talovar-host provision`
// against a fresh simulated device, then openssl checks the certificate request the device made,
// the chain of the certificate it keeps, and a signature made with the device's key through the
// TLS service. talovar-sim, talovar-host and openssl each run as processes of their own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"

namespace {

using Bytes = std::vector<char>;

// A program run to its end: its exit status and what it printed on the captured stream.
struct Outcome {
  int status;
  std::string printed;
};

Outcome run(const char* program, const std::vector<std::string>& args, int capture = STDOUT_FILENO) {
  system_test::ChildProcess process = system_test::start_child(program, args, capture);
  std::string printed = process.read_all();
  return {process.wait_for_exit(), printed};
}

std::string openssl_path() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    const std::string path = std::string(dir) + "/openssl";
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The bytes after "key_data:" in what `crypto read` printed.
Bytes key_data(const std::string& printed) {
  Bytes bytes;
  const size_t at = printed.find("key_data:");
  if (at == std::string::npos) return bytes;
  std::istringstream lines(printed.substr(at));
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line) && line.find(": ") == 8) {
    std::istringstream words(line.substr(10));
    std::string word;
    while (words >> word) bytes.push_back(static_cast<char>(std::stoul(word, nullptr, 16)));
  }
  return bytes;
}

class ProvisionTest : public testing::Test {
 protected:
  void SetUp() override {
    openssl_ = openssl_path();
    if (openssl_.empty()) GTEST_SKIP() << "openssl is not installed: nothing independent to judge provisioning";
    char dir_template[] = "/tmp/talovar-provision-XXXXXX";
    ASSERT_NE(::mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
  }
  void TearDown() override {
    sim_.stop();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  Outcome openssl(const std::vector<std::string>& args, int capture = STDERR_FILENO) {
    return run(openssl_.c_str(), args, capture);
  }
  std::string file(const char* name) const { return (dir_ / name).string(); }

  // A simulator that powers on a device per connection, over one state directory.
  void start_simulator() {
    sim_ = system_test::start_child(
        TALOVAR_SIM_PATH, {"--intercom", "unix:" + file("sock"), "--log", file("log"), "--state", file("state")},
        STDERR_FILENO);
    const std::string prefix = "talovar-sim: intercom on ";
    const std::string listening = sim_.line_starting(prefix);
    if (!listening.empty()) endpoint_ = listening.substr(prefix.size());
  }

  Outcome host(std::vector<std::string> args) {
    args.insert(args.begin() + 1, {"--connect", endpoint_});
    return run(TALOVAR_HOST_PATH, args);
  }

  // A record of the device's key storage (main partition), as `crypto read` shows it.
  Bytes stored(const std::string& type, const std::string& id) {
    const Outcome read = host({"run", "crypto read 0 " + type + " " + id});
    EXPECT_EQ(read.status, 0) << read.printed;
    EXPECT_NE(read.printed.find("read SUCCESS"), std::string::npos) << read.printed;
    return key_data(read.printed);
  }

  std::string openssl_;
  std::filesystem::path dir_;
  system_test::ChildProcess sim_;
  std::string endpoint_;
};

TEST_F(ProvisionTest, OpensslVerifiesTheRequestTheChainAndADeviceSignature) {
  const Outcome ca = openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                          file("ca.key"), "-out", file("ca.pem"), "-subj", "/CN=Talovar Test CA/O=Talovar", "-days", "30"});
  ASSERT_EQ(ca.status, 0) << ca.printed;
  ASSERT_EQ(openssl({"x509", "-in", file("ca.pem"), "-outform", "DER", "-out", file("ca.der")}).status, 0);
  start_simulator();
  ASSERT_FALSE(endpoint_.empty());

  const Outcome provision = run(TALOVAR_HOST_PATH, {"provision", "--connect", endpoint_, "--ca-cert", file("ca.pem"),
                                                "--ca-key", file("ca.key"), "--subject", "CN=device-0001,O=Talovar"});
  ASSERT_EQ(provision.status, 0) << provision.printed;
  EXPECT_NE(provision.printed.find("CN=device-0001, O=Talovar"), std::string::npos) << provision.printed;
  EXPECT_NE(provision.printed.find("wrapped by the network processor"), std::string::npos) << provision.printed;

  // The request as the device keeps it.
  const Bytes csr = stored("11", "11");
  write_file(file("csr.der"), std::string(csr.begin(), csr.end()));
  const Outcome csr_check = openssl({"req", "-inform", "DER", "-in", file("csr.der"), "-verify", "-noout"});
  EXPECT_EQ(csr_check.status, 0) << csr_check.printed;

  // The device's certificate chains to the CA; the intermediate is the CA's own.
  const Bytes certificate = stored("12", "11");
  write_file(file("device.der"), std::string(certificate.begin(), certificate.end()));
  ASSERT_EQ(openssl({"x509", "-inform", "DER", "-in", file("device.der"), "-out", file("device.pem")}).status, 0);
  const Outcome chain = openssl({"verify", "-CAfile", file("ca.pem"), file("device.pem")}, STDOUT_FILENO);
  EXPECT_EQ(chain.status, 0) << chain.printed;
  EXPECT_EQ(chain.printed, file("device.pem") + ": OK\n");
  EXPECT_EQ(stored("12", "10"), read_file(file("ca.der")));

  if (run(TALOVAR_HOST_PATH, {"--help"}).printed.find("\n  tls ") == std::string::npos) {
    GTEST_SKIP() << "talovar-host has no tls command in this build: the TLS service's half is left out";
  }
  // The certificate the TLS service hands out, and a signature by the device's (wrapped) key
  // checked with the certificate's public key.
  const Outcome tls_cert = host({"tls", "cert", "--key", "device", "-o", file("tls.pem")});
  ASSERT_EQ(tls_cert.status, 0) << tls_cert.printed;
  EXPECT_EQ(openssl({"verify", "-CAfile", file("ca.pem"), file("tls.pem")}).status, 0);
  write_file(file("message.bin"), "The host's TLS handshake transcript, for example.");
  const Outcome sign = host({"tls", "sign", "--key", "device", file("message.bin"), "-o", file("signature.der")});
  ASSERT_EQ(sign.status, 0) << sign.printed;
  const Outcome pub = openssl({"x509", "-in", file("device.pem"), "-pubkey", "-noout"}, STDOUT_FILENO);
  ASSERT_EQ(pub.status, 0);
  write_file(file("device.pub"), pub.printed);
  const Outcome verified = openssl({"dgst", "-sha256", "-verify", file("device.pub"), "-signature", file("signature.der"),
                                file("message.bin")},
                               STDOUT_FILENO);
  EXPECT_EQ(verified.status, 0) << verified.printed;
  EXPECT_EQ(verified.printed, "Verified OK\n");
}

}  // namespace

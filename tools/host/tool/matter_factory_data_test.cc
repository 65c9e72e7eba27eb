// The factory data's SPAKE2+ verifier judged by an independent computation: Python's PBKDF2 and
// its own P-256 arithmetic (the test skips, saying why, where python3 is missing).
#include "matter_factory_data.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

namespace {

using talovar::host_tool::matter_spake2p_verifier;

// Prints w0 || L in hexadecimal for passcode, salt (text) and iterations.
constexpr const char* kPython = R"PY(
import hashlib, sys
p = 0xffffffff00000001000000000000000000000000ffffffffffffffffffffffff
n = 0xffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551
a = p - 3
G = (0x6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296,
     0x4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5)
def add(P, Q):
    if P is None: return Q
    if Q is None: return P
    if P[0] == Q[0] and (P[1] + Q[1]) % p == 0: return None
    if P == Q: l = (3 * P[0] * P[0] + a) * pow(2 * P[1], -1, p) % p
    else: l = (Q[1] - P[1]) * pow(Q[0] - P[0], -1, p) % p
    x = (l * l - P[0] - Q[0]) % p
    return (x, (l * (P[0] - x) - P[1]) % p)
def mul(k, P):
    R = None
    while k:
        if k & 1: R = add(R, P)
        P = add(P, P); k >>= 1
    return R
pin, salt, it = int(sys.argv[1]), sys.argv[2].encode(), int(sys.argv[3])
ws = hashlib.pbkdf2_hmac('sha256', pin.to_bytes(4, 'little'), salt, it, 80)
w0 = int.from_bytes(ws[:40], 'big') % n
w1 = int.from_bytes(ws[40:], 'big') % n
L = mul(w1, G)
print((w0.to_bytes(32, 'big') + b'\x04' + L[0].to_bytes(32, 'big') + L[1].to_bytes(32, 'big')).hex())
)PY";

// Runs the Python script with passcode, salt and iterations as arguments and returns its one line
// of hex. The script reaches the shell through an environment variable, so its own quotes need no
// escaping inside the double-quoted command. Its standard error is discarded; if popen fails or
// Python errors, the result is an empty string, which fails the comparison rather than crashing.
std::string python_verifier(std::uint32_t passcode, const std::string& salt, std::uint32_t iterations) {
  const std::string command = "python3 -c \"$TALOVAR_SPAKE_PY\" " + std::to_string(passcode) + " '" + salt + "' " +
                              std::to_string(iterations) + " 2>/dev/null";
  // The variable must be set before popen, because the spawned shell takes its environment at that
  // moment.
  setenv("TALOVAR_SPAKE_PY", kPython, 1);
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return {};
  // The expected line is 194 hex digits (32 bytes of w0, the 0x04 byte and two 32-byte
  // coordinates) plus a newline. The loop joins however many pieces fgets returns.
  std::array<char, 512> line{};
  std::string out;
  while (fgets(line.data(), line.size(), pipe.get()) != nullptr) out += line.data();
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Two lowercase digits per byte, matching Python's bytes.hex(); digits holds the two digits and
// snprintf's terminating NUL.
std::string hex(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  char digits[3];
  for (auto b : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", b);
    out += digits;
  }
  return out;
}

TEST(MatterFactoryDataTest, TheVerifierIsWhatAnIndependentComputationGives) {
  // The script's point addition uses pow(x, -1, p) for modular inverses, so this probe fails
  // unless the python3 found can do that.
  if (std::system("python3 -c 'pow(3, -1, 7)' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 (3.8 or later) is not here to judge the verifier";
  }
  const struct {
    std::uint32_t passcode;
    const char* salt;
    std::uint32_t iterations;
  } cases[] = {{20202021, "SPAKE2P Key Salt", 1000}, {34567890, "a salt of 32 bytes, just exactly", 4321}};
  for (const auto& c : cases) {
    const std::string salt_text = c.salt;
    const auto verifier =
        matter_spake2p_verifier(c.passcode, std::vector<std::uint8_t>(salt_text.begin(), salt_text.end()), c.iterations);
    // ASSERT ends the test here, so *verifier below is never read from a failed result.
    ASSERT_TRUE(verifier) << verifier.error();
    EXPECT_EQ(hex(*verifier), python_verifier(c.passcode, c.salt, c.iterations)) << c.passcode;
  }
}

// The test expects the two patterned passcodes, passcode 0, a 15-byte salt and 999 iterations to
// be refused, while 16 bytes and 1000 iterations with passcode 20202021 are accepted.
TEST(MatterFactoryDataTest, ParametersTheMatterRulesRefuseAreRefused) {
  const std::vector<std::uint8_t> salt(16, 1);
  EXPECT_FALSE(matter_spake2p_verifier(11111111, salt, 1000));
  EXPECT_FALSE(matter_spake2p_verifier(12345678, salt, 1000));
  EXPECT_FALSE(matter_spake2p_verifier(0, salt, 1000));
  EXPECT_FALSE(matter_spake2p_verifier(20202021, std::vector<std::uint8_t>(15, 1), 1000));
  EXPECT_FALSE(matter_spake2p_verifier(20202021, salt, 999));
  EXPECT_TRUE(matter_spake2p_verifier(20202021, salt, 1000));
}

}  // namespace

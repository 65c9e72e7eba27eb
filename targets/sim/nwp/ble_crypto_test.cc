// The radio's security functions against published sample data (AES-CMAC's RFC 4493 examples,
// the sample data of the Bluetooth Core for f4, f5, f6 and ah) and against each other (P-256).
#include "ble_crypto.h"

#include <gtest/gtest.h>

#include <string>

namespace sim::nwp::ble {
namespace {

// Turns hex digits into bytes two at a time. A space steps i back one, so the += 2 lands just past
// it and the space is skipped. A lone trailing digit is dropped, because a pair needs i + 1 inside
// the string. Example: "00561237 37bfce" gives 7 bytes.
std::vector<uint8_t> bytes(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    if (hex[i] == ' ') {
      --i;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}
// A wrong digit count fails the test and shows the string, but does not stop it: at most N bytes
// are copied and any bytes left over stay zero.
template <size_t N>
std::array<uint8_t, N> fixed(const std::string& hex) {
  const auto v = bytes(hex);
  std::array<uint8_t, N> out{};
  EXPECT_EQ(v.size(), N) << hex;
  std::copy(v.begin(), v.begin() + std::min(N, v.size()), out.begin());
  return out;
}

// The empty and the 40-byte message end in a partial block and the 16-byte one in a whole block,
// so both last-block cases of CMAC are checked.
TEST(BleCryptoTest, AesCmacMatchesRfc4493) {
  const Key key = fixed<16>("2b7e151628aed2a6abf7158809cf4f3c");
  struct Case {
    const char* message;
    const char* mac;
  } cases[] = {
      {"", "bb1d6929e95937287fa37d129b756746"},
      {"6bc1bee22e409f96e93d7e117393172a", "070a16b46b4d4144f79bdd9dd04a287c"},
      {"6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411",
       "dfa66747de9ae63030ca32611497c827"},
  };
  for (const auto& c : cases) EXPECT_EQ(aes_cmac(key, bytes(c.message)), fixed<16>(c.mac)) << c.message;
}

// Chained as in pairing: f6 takes the MacKey that f5 returned, so an f5 fault also shows in the f6
// check. f4 runs with z 0 and f6 with IO capabilities 01 01 02.
TEST(BleCryptoTest, SecureConnectionsFunctionsMatchTheSampleData) {
  const Bytes32 u = fixed<32>("20b003d2f297be2c5e2c83a7e9f9a5b9eff49111acf4fddbcc0301480e359de6");
  const Bytes32 v = fixed<32>("55188b3d32f6bb9a900afcfbeed4e72a59cb9ac2f19d7cfb6b4fdd49f47fc5fd");
  const Key x = fixed<16>("d5cb8454d177733effffb2ec712baeab");
  EXPECT_EQ(f4(u, v, x, 0), fixed<16>("f2c916f107a9bd1cf1eda1bea974872d"));

  const Bytes32 w = fixed<32>("ec0234a357c8ad05341010a60a397d9b99796b13b4f866f1868d34f373bfa698");
  const Key n1 = fixed<16>("d5cb8454d177733effffb2ec712baeab");
  const Key n2 = fixed<16>("a6e8e7cc25a75f6e216583f7ff3dc4cf");
  const Address7 a1 = fixed<7>("00561237 37bfce");
  const Address7 a2 = fixed<7>("00a713702dcfc1");
  const F5 keys = f5(w, n1, n2, a1, a2);
  EXPECT_EQ(keys.mac_key, fixed<16>("2965f176a1084a02fd3f6a20ce636e20"));
  EXPECT_EQ(keys.ltk, fixed<16>("6986791169d7cd23980522b594750a38"));

  const Key r = fixed<16>("12a3343bb453bb5408da42d20c2d0fc8");
  EXPECT_EQ(f6(keys.mac_key, n1, n2, r, {0x01, 0x01, 0x02}, a1, a2), fixed<16>("e3c473989cd0e8c5d26c0b09da958f61"));
}

TEST(BleCryptoTest, PrivateAddressesResolveOnlyWithTheirIrk) {
  const Key irk = fixed<16>("ec0234a357c8ad05341010a60a397d9b");
  // 0x708194 is 0x308194 with bit 22 set.
  EXPECT_EQ(ah(irk, 0x708194), 0x0dfbaau);
  const auto rpa = make_rpa(irk, 0x308194);
  EXPECT_EQ(rpa[5] & 0xC0, 0x40) << "resolvable: the two top bits are 01";
  EXPECT_TRUE(resolves(irk, rpa));
  Key other = irk;
  // One flipped bit of the IRK changes the hash, so the same address no longer resolves.
  other[0] ^= 1;
  EXPECT_FALSE(resolves(other, rpa));
  EXPECT_NE(make_rpa(irk, 0x123456), rpa) << "another random part, another address";
}

TEST(BleCryptoTest, BothSidesOfP256AgreeAndABadPointIsRefused) {
  const KeyPair a = p256_key_pair(std::vector<uint8_t>(32, 1));
  const KeyPair b = p256_key_pair(std::vector<uint8_t>(32, 2));
  Bytes32 ab{}, ba{};
  ASSERT_TRUE(p256_dh(a.secret, b.x, b.y, ab));
  ASSERT_TRUE(p256_dh(b.secret, a.x, a.y, ba));
  EXPECT_EQ(ab, ba);
  Bytes32 bad_y = b.y;
  // Flipping the last bit of Y moves the point off the curve, which p256_dh must refuse.
  bad_y[31] ^= 1;
  EXPECT_FALSE(p256_dh(a.secret, b.x, bad_y, ab));
}

}  // namespace
}  // namespace sim::nwp::ble

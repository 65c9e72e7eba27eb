// The server on the running node: PASE against the commissioning window (the right passcode
// gives a PASE session and its event, a wrong one nothing), the fabric table's pending fabric
// committed, kept over a restart and removed with its delegates told, the fail-safe's expiry
// reverting it, the factory reset, and the onboarding codes of the node's identity.
#include <gtest/gtest.h>

#include <app/server/OnboardingCodesUtil.h>
#include <app/server/Server.h>
#include <credentials/CHIPCert.h>
#include <setup_payload/ManualSetupPayloadGenerator.h>
#include <setup_payload/QRCodeSetupPayloadGenerator.h>

#include <string>
#include <vector>

#include "commissioner/Commissioner.h"
#include "commissioner/TestNode.h"

namespace {

using namespace chip;
using namespace chip::Testing;
using History = std::vector<std::string>;
using System::Clock::Seconds16;
using System::Clock::Seconds32;

// Shorthand for the running server's fabric table; callers must hold the stack lock, which every
// use below takes via WithStackLock.
FabricTable& Fabrics() { return Server::GetInstance().GetFabricTable(); }

// Opens the basic window with its default timeout under the stack lock and hands back the result.
CHIP_ERROR OpenWindow() {
  CHIP_ERROR error = CHIP_NO_ERROR;
  WithStackLock([&] { error = Server::GetInstance().GetCommissioningWindowManager().OpenBasicCommissioningWindow(); });
  return error;
}

// A fabric added the way AddTrustedRootCertificate, CSRRequest and AddNOC add it, left pending.
struct PendingFabric {
  CHIP_ERROR error = CHIP_NO_ERROR;
  FabricIndex index = kUndefinedFabricIndex;
};
// Follows the commissioning order: a fresh pending key and its CSR, a NOC issued by `root` for the
// CSR's public key, the root as pending trusted root, then the pending fabric. With `wrongKey` the
// NOC carries a newly generated key instead, so the table must refuse it for not matching the
// pending operational key. Stops at the first error and returns it, with the index left undefined.
PendingFabric AddPendingFabric(TestCA& root, uint64_t nodeId, uint64_t fabricId, bool wrongKey = false) {
  PendingFabric result;
  WithStackLock([&] {
    uint8_t csr[Crypto::kMIN_CSR_Buffer_Size];
    MutableByteSpan csrSpan(csr);
    result.error = Fabrics().AllocatePendingOperationalKey(kUndefinedFabricIndex, csrSpan);
    if (result.error != CHIP_NO_ERROR) return;
    Crypto::P256PublicKey key;
    if (!PublicKeyOfCSR(Bytes(csr, csr + csrSpan.size()), key)) {
      result.error = CHIP_ERROR_INVALID_ARGUMENT;
      return;
    }
    Crypto::P256Keypair other;
    if (wrongKey) other.Initialize(Crypto::ECPKeyTarget::ECDSA);
    const Bytes noc = root.Issue({{MatterId(Credentials::kOidMatterNodeId, nodeId), MatterId(Credentials::kOidMatterFabricId, fabricId)}},
                                 wrongKey ? other.Pubkey() : key);
    result.error = Fabrics().AddNewPendingTrustedRootCert(ByteSpan(root.Certificate().data(), root.Certificate().size()));
    if (result.error != CHIP_NO_ERROR) return;
    result.error = Fabrics().AddNewPendingFabricWithOperationalKeystore(ByteSpan(noc.data(), noc.size()), ByteSpan(),
                                                                        kTestVendorId, &result.index);
  });
  return result;
}

CHIP_ERROR Commit() {
  CHIP_ERROR error = CHIP_NO_ERROR;
  WithStackLock([&] { error = Fabrics().CommitPendingFabricData(); });
  return error;
}

uint8_t Count() {
  uint8_t count = 0;
  WithStackLock([&] { count = Fabrics().FabricCount(); });
  return count;
}

// The test bodies are captureless lambdas, so results leave them through statics. Each static
// starts at a value the assertions reject, such as 99 events, so a body that never ran cannot
// pass. sendPake3Anyway makes the commissioner send Pake3 despite the wrong passcode, so the
// device's own verdict can be read back.
TEST(Server, TheRightPasscodeEstablishesPaseAndAWrongOneNeither) {
  static CHIP_ERROR wrong, device_verdict, right;
  static bool open_after_wrong = false, armed = false;
  static size_t events_after_wrong = 99;
  static Bytes challenge, device_challenge;
  RunOnNode([] {
    ASSERT_EQ(OpenWindow(), CHIP_NO_ERROR);
    PaseCommissioner commissioner;
    wrong = commissioner.Establish(kTestPasscode + 1, /*sendPake3Anyway=*/true);
    device_verdict = commissioner.LastPake3Result();
    // The short sleep lets any event the node posts arrive before the count is taken. None should
    // follow a failed attempt, and the window stays open for the retry.
    Sleep(10);
    events_after_wrong = NodeEvents().size();
    WithStackLock([&] { open_after_wrong = Server::GetInstance().GetCommissioningWindowManager().IsCommissioningWindowOpen(); });
    right = commissioner.Establish(kTestPasscode);
    challenge = commissioner.AttestationChallenge();
    WithStackLock([&] {
      const ByteSpan c = Server::GetInstance().GetCommissioningWindowManager().GetPASEAttestationChallenge();
      device_challenge.assign(c.data(), c.data() + c.size());
      armed = Server::GetInstance().GetFailSafeContext().IsFailSafeArmed();
    });
    Sleep(10);
  });
  EXPECT_EQ(wrong, CHIP_ERROR_INTEGRITY_CHECK_FAILED);
  EXPECT_EQ(device_verdict, CHIP_ERROR_INTEGRITY_CHECK_FAILED);
  EXPECT_EQ(events_after_wrong, 0u);
  EXPECT_TRUE(open_after_wrong);
  EXPECT_EQ(right, CHIP_NO_ERROR);
  EXPECT_EQ(NodeHistory(), (History{"event 0x8018 type 1"}));
  EXPECT_EQ(challenge.size(), 16u);
  // Both sides derive the challenge from the same SPAKE2+ secret, so equality shows the device
  // reached the established state.
  EXPECT_EQ(challenge, device_challenge);
  EXPECT_TRUE(armed);  // PASE arms a fail-safe for the commissioner
}

// A PASE attempt before any window opens is refused and a 901-second window is rejected. A
// 180-second window is then checked just before (179 s) and just after (181 s) its end, after
// which PASE is refused again.
TEST(Server, TheWindowRefusesPaseBeforeItOpensAndClosesAfterItsTime) {
  static CHIP_ERROR closed, too_long, after_timeout;
  static bool open_before = false, open_after = true;
  RunOnNode([] {
    PaseCommissioner commissioner;
    closed = commissioner.Establish(kTestPasscode);
    WithStackLock([&] {
      too_long = Server::GetInstance().GetCommissioningWindowManager().OpenBasicCommissioningWindow(Seconds32(901));
      // The second open's result is not checked; the readings at 179 s and 181 s show whether it
      // took effect.
      Server::GetInstance().GetCommissioningWindowManager().OpenBasicCommissioningWindow(Seconds32(180));
    });
    Sleep(179 * 1000);
    WithStackLock([&] { open_before = Server::GetInstance().GetCommissioningWindowManager().IsCommissioningWindowOpen(); });
    Sleep(2000);
    WithStackLock([&] { open_after = Server::GetInstance().GetCommissioningWindowManager().IsCommissioningWindowOpen(); });
    after_timeout = commissioner.Establish(kTestPasscode);
  }, 300000);
  EXPECT_EQ(closed, CHIP_ERROR_INCORRECT_STATE);
  EXPECT_EQ(too_long, CHIP_ERROR_INVALID_ARGUMENT);
  EXPECT_TRUE(open_before);
  EXPECT_FALSE(open_after);
  EXPECT_EQ(after_timeout, CHIP_ERROR_INCORRECT_STATE);
  EXPECT_TRUE(NodeEvents().empty());
}

// Counts start at 9 so a body that never ran fails. The second restart shows that Delete removed
// the fabric from storage, not only from memory. Index 1 is the first index a fresh table hands
// out.
TEST(Server, ACommittedFabricSurvivesARestartAndItsRemovalTellsTheDelegates) {
  static PendingFabric added;
  static CHIP_ERROR committed, restarted, deleted, restarted_again;
  static uint8_t count_after_restart = 0, count_after_delete = 9, count_after_second_restart = 9;
  static uint64_t node_after_restart = 0, fabric_after_restart = 0;
  RunOnNode([] {
    TestCA root({MatterId(Credentials::kOidMatterRcacId, 7)});
    added = AddPendingFabric(root, 0xABCD, 0x55);
    committed = Commit();
    restarted = RestartServer();
    WithStackLock([&] {
      count_after_restart = Fabrics().FabricCount();
      if (const FabricInfo* fabric = Fabrics().FindFabricWithIndex(added.index)) {
        node_after_restart = fabric->GetNodeId();
        fabric_after_restart = fabric->GetFabricId();
      }
      deleted = Fabrics().Delete(added.index);
      count_after_delete = Fabrics().FabricCount();
    });
    restarted_again = RestartServer();
    count_after_second_restart = Count();
  });
  ASSERT_EQ(added.error, CHIP_NO_ERROR);
  EXPECT_EQ(added.index, 1);
  EXPECT_EQ(committed, CHIP_NO_ERROR);
  EXPECT_EQ(restarted, CHIP_NO_ERROR);
  EXPECT_EQ(count_after_restart, 1);
  EXPECT_EQ(node_after_restart, 0xABCDu);
  EXPECT_EQ(fabric_after_restart, 0x55u);
  EXPECT_EQ(deleted, CHIP_NO_ERROR);
  EXPECT_EQ(count_after_delete, 0);
  EXPECT_EQ(restarted_again, CHIP_NO_ERROR);
  EXPECT_EQ(count_after_second_restart, 0);
  // The delegate added at start-up is the first server's: the history shows what it heard.
  EXPECT_EQ(NodeHistory(), (History{"committed 1", "will remove 1", "removed 1"}));
}

TEST(Server, CredentialsThatDoNotChainOrCarryAnotherKeyAreRefused) {
  static PendingFabric foreign, wrong_key, duplicate;
  static uint8_t count = 9;
  RunOnNode([] {
    TestCA root({MatterId(Credentials::kOidMatterRcacId, 1)});
    TestCA other({MatterId(Credentials::kOidMatterRcacId, 2)});
    // Each refused attempt is followed by RevertPendingFabricData, so the next one starts with no
    // pending key, root or fabric.
    wrong_key = AddPendingFabric(root, 1, 1, /*wrongKey=*/true);
    WithStackLock([] { Fabrics().RevertPendingFabricData(); });
    // A NOC from another root than the trusted one given.
    WithStackLock([&] {
      // The set-up calls' results are ignored; only the final add's error is checked. It fails on
      // the NOC's signature, because `other` issued the NOC while `root` is the trusted root.
      uint8_t csr[Crypto::kMIN_CSR_Buffer_Size];
      MutableByteSpan csrSpan(csr);
      Fabrics().AllocatePendingOperationalKey(kUndefinedFabricIndex, csrSpan);
      Crypto::P256PublicKey key;
      PublicKeyOfCSR(Bytes(csr, csr + csrSpan.size()), key);
      const Bytes noc = other.Issue({{MatterId(Credentials::kOidMatterNodeId, 1), MatterId(Credentials::kOidMatterFabricId, 1)}}, key);
      Fabrics().AddNewPendingTrustedRootCert(ByteSpan(root.Certificate().data(), root.Certificate().size()));
      foreign.error = Fabrics().AddNewPendingFabricWithOperationalKeystore(ByteSpan(noc.data(), noc.size()), ByteSpan(), 1,
                                                                           &foreign.index);
      Fabrics().RevertPendingFabricData();
    });
    ASSERT_EQ(AddPendingFabric(root, 1, 1).error, CHIP_NO_ERROR);
    ASSERT_EQ(Commit(), CHIP_NO_ERROR);
    // A NOC under an already committed root and fabric id is refused, and the refused attempt does
    // not count, so the table still holds one fabric.
    duplicate = AddPendingFabric(root, 2, 1);  // same root, same fabric id
    count = Count();
  });
  EXPECT_EQ(wrong_key.error, CHIP_ERROR_INVALID_PUBLIC_KEY);
  EXPECT_EQ(foreign.error, CHIP_ERROR_INVALID_SIGNATURE);
  EXPECT_EQ(duplicate.error, CHIP_ERROR_FABRIC_EXISTS);
  EXPECT_EQ(count, 1);
}

TEST(Server, AnExpiredFailSafeRevertsThePendingFabricAndPostsItsEvent) {
  static PendingFabric added;
  static uint8_t count_pending = 0, count_after = 9;
  RunOnNode([] {
    TestCA root({MatterId(Credentials::kOidMatterRcacId, 3)});
    // The fail-safe is armed for 5 seconds before the fabric is added, and AddNOC is recorded for
    // index 1, the pending fabric's. The expiry 5.1 s later must therefore revert that fabric, and
    // the history shows the removal notifications before the posted event.
    WithStackLock([] { Server::GetInstance().GetFailSafeContext().ArmFailSafe(kUndefinedFabricIndex, Seconds16(5)); });
    added = AddPendingFabric(root, 9, 9);
    WithStackLock([] { Server::GetInstance().GetFailSafeContext().SetAddNocCommandInvoked(1); });
    count_pending = Count();
    Sleep(5100);
    count_after = Count();
  });
  ASSERT_EQ(added.error, CHIP_NO_ERROR);
  EXPECT_EQ(count_pending, 1);
  EXPECT_EQ(count_after, 0);
  EXPECT_EQ(NodeHistory(), (History{"will remove 1", "removed 1", "event 0x8010"}));
}

TEST(Server, AFactoryResetRemovesEveryFabricThenErasesTheConfiguration) {
  static int resets = 0;
  static uint8_t count = 9;
  RunOnNode([] {
    // Two different roots may each hold fabric id 1, so both fabrics commit, with indices 1 and 2.
    TestCA a({MatterId(Credentials::kOidMatterRcacId, 1)}), b({MatterId(Credentials::kOidMatterRcacId, 2)});
    AddPendingFabric(a, 1, 1);
    Commit();
    AddPendingFabric(b, 1, 1);
    Commit();
    // The history is cleared so it shows only the reset's notifications. They come fabric by
    // fabric in index order, each removal announced before it happens.
    NodeHistory().clear();
    // Called without the stack lock: it only queues the work, and the 100 ms sleep lets the node
    // run it.
    Server::GetInstance().ScheduleFactoryReset();
    Sleep(100);
    resets = FactoryResets();
    count = Count();
  });
  EXPECT_EQ(NodeHistory(), (History{"will remove 1", "removed 1", "will remove 2", "removed 2"}));
  EXPECT_EQ(resets, 1);
  EXPECT_EQ(count, 0);
}

TEST(Server, TheOnboardingCodesCarryTheNodesIdentity) {
  static CHIP_ERROR qr_error, manual_error;
  static std::string qr, manual;
  RunOnNode([] {
    // The codes are read under the stack lock. The QR text is parsed back so its fields can be
    // compared with the node's test identity rather than with a fixed string.
    WithStackLock([] {
      char buffer[256];
      MutableCharSpan qrSpan(buffer);
      qr_error = GetQRCode(qrSpan, RendezvousInformationFlag::kOnNetwork);
      qr.assign(qrSpan.data(), qrSpan.size());
      char digits[27];
      MutableCharSpan manualSpan(digits);
      manual_error = GetManualPairingCode(manualSpan, RendezvousInformationFlag::kOnNetwork);
      manual.assign(manualSpan.data(), manualSpan.size());
    });
  });
  ASSERT_EQ(qr_error, CHIP_NO_ERROR);
  ASSERT_EQ(manual_error, CHIP_NO_ERROR);
  EXPECT_EQ(manual, "34970112332");  // Matter's published code for 3840 and 20202021
  SetupPayload decoded;
  ASSERT_EQ(QRCodeSetupPayloadParser(CharSpan(qr.data(), qr.size())).populatePayload(decoded), CHIP_NO_ERROR);
  EXPECT_EQ(decoded.vendorID, kTestVendorId);
  EXPECT_EQ(decoded.productID, kTestProductId);
  EXPECT_EQ(decoded.setUpPINCode, kTestPasscode);
  EXPECT_EQ(decoded.discriminator.GetLongValue(), kTestDiscriminator);
  ASSERT_TRUE(decoded.rendezvousInformation.has_value());
  EXPECT_EQ(decoded.rendezvousInformation->Raw(), static_cast<uint8_t>(RendezvousInformationFlag::kOnNetwork));
}

}  // namespace

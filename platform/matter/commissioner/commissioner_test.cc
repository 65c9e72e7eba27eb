// The scripted commissioner against the running node: a whole commissioning raises PASE's
// event, then CommissioningComplete's, and leaves one fabric that a restart keeps and
// RemoveFabric takes away; an expired fail-safe takes the pending fabric back; the
// commissioning commands keep their order (fail-safe first, one root, one NOC). openssl judges
// the certificate chains both sides used.
#include <gtest/gtest.h>

#include <app-common/zap-generated/ids/Attributes.h>
#include <app-common/zap-generated/ids/Clusters.h>
#include <app-common/zap-generated/ids/Commands.h>
#include <app/server/Server.h>
#include <credentials/CHIPCert.h>
#include <lib/core/TLV.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "commissioner/ScriptedCommissioner.h"
#include "commissioner/TestNode.h"

namespace {

using namespace chip;
using namespace chip::Testing;
using namespace chip::app::Clusters;
using History = std::vector<std::string>;

TestCA& Root() {
  static TestCA* root = nullptr;
  // Allocated once and never deleted, so every test in the process issues and checks NOCs against
  // the same root certificate with the same RCAC id.
  if (root == nullptr) root = new TestCA({MatterId(Credentials::kOidMatterRcacId, 0xCAFE)});
  return *root;
}

CHIP_ERROR OpenWindow() {
  CHIP_ERROR error = CHIP_NO_ERROR;
  // Server state is touched only under the stack lock. The result is copied out through the
  // captured reference.
  WithStackLock([&] { error = Server::GetInstance().GetCommissioningWindowManager().OpenBasicCommissioningWindow(); });
  return error;
}

uint8_t FabricCount() {
  uint8_t count = 0;
  WithStackLock([&] { count = Server::GetInstance().GetFabricTable().FabricCount(); });
  return count;
}

// A uint8 attribute's value.
uint8_t ReadU8(ScriptedCommissioner& commissioner, ClusterId cluster, AttributeId attribute) {
  Bytes value;
  // 0xEE stands for a failed read or decode; it differs from every count the tests expect, so a
  // failure shows up as a mismatch.
  if (commissioner.ReadAttribute(0, cluster, attribute, value) != Status::Success) return 0xEE;
  TLV::TLVReader reader;
  reader.Init(value.data(), value.size());
  uint8_t number = 0xEE;
  if (reader.Next() != CHIP_NO_ERROR || reader.Get(number) != CHIP_NO_ERROR) return 0xEE;
  return number;
}

TEST(Commissioner, ACommissioningRaisesPaseThenCompleteAndLeavesAFabricThatARestartKeeps) {
  // The results are statics because the lambda given to RunOnNode captures nothing; they are
  // checked after it returns. Values that must become 0 start at 9, so a step that never ran
  // cannot pass.
  static CHIP_ERROR commissioned, restarted, removed;
  static uint8_t count = 0, commissioned_attribute = 0, current = 0, after_restart = 0, after_remove = 9, window_after = 9;
  static History history_before_restart;
  RunOnNode([] {
    ASSERT_EQ(OpenWindow(), CHIP_NO_ERROR);
    // Node id 0x8877 and fabric id 0xFAB replace the constructor's defaults.
    ScriptedCommissioner commissioner(Root(), 0x8877, 0xFAB);
    commissioned = commissioner.Commission(kTestPasscode, NodeAttestation().paa);
    Sleep(10);
    history_before_restart = NodeHistory();
    count = FabricCount();
    commissioned_attribute = ReadU8(commissioner, OperationalCredentials::Id, OperationalCredentials::Attributes::CommissionedFabrics::Id);
    current = ReadU8(commissioner, OperationalCredentials::Id, OperationalCredentials::Attributes::CurrentFabricIndex::Id);
    window_after = ReadU8(commissioner, AdministratorCommissioning::Id, AdministratorCommissioning::Attributes::WindowStatus::Id);
    // The restart sits between the two fabric counts, so a count of 1 afterwards shows the fabric
    // came back from storage.
    restarted = RestartServer();
    after_restart = FabricCount();
    removed = commissioner.RemoveFabric(commissioner.GetFabricIndex());
    after_remove = FabricCount();
  });
  ASSERT_EQ(commissioned, CHIP_NO_ERROR);
  // History entries are in the order the node recorded them.
  EXPECT_EQ(history_before_restart, (History{"event 0x8018 type 1", "committed 1", "event 0x800f"}));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(commissioned_attribute, 1);
  EXPECT_EQ(current, 1);
  EXPECT_EQ(window_after, 0);  // completion closed the window
  EXPECT_EQ(restarted, CHIP_NO_ERROR);
  EXPECT_EQ(after_restart, 1);
  EXPECT_EQ(removed, CHIP_NO_ERROR);
  EXPECT_EQ(after_remove, 0);
  EXPECT_EQ(NodeHistory().back(), "removed 1");
}

TEST(Commissioner, AnExpiredFailSafeTakesThePendingFabricBack) {
  static CHIP_ERROR pase, armed, added;
  static uint8_t pending = 0, after = 9;
  RunOnNode([] {
    ASSERT_EQ(OpenWindow(), CHIP_NO_ERROR);
    ScriptedCommissioner commissioner(Root());
    pase = commissioner.EstablishPASE(kTestPasscode);
    // The fail-safe is armed for 10 seconds; sleeping 10500 ms passes its expiry by half a second.
    armed = commissioner.ArmFailSafe(10);
    // Credentials are added only after attestation checks out against the node's PAA.
    if (commissioner.CheckAttestation(NodeAttestation().paa) == CHIP_NO_ERROR) added = commissioner.AddOperationalCredentials();
    // The pending fabric is already counted before CommissioningComplete.
    pending = FabricCount();
    Sleep(10500);
    after = FabricCount();
  });
  EXPECT_EQ(pase, CHIP_NO_ERROR);
  EXPECT_EQ(armed, CHIP_NO_ERROR);
  EXPECT_EQ(added, CHIP_NO_ERROR);
  EXPECT_EQ(pending, 1);
  EXPECT_EQ(after, 0);
  EXPECT_EQ(NodeHistory(), (History{"event 0x8018 type 1", "will remove 1", "removed 1", "event 0x8010"}));
}

TEST(Commissioner, CommissioningCommandsOutOfOrderAreRefused) {
  static std::vector<Status> statuses;
  static CHIP_ERROR early_complete;
  RunOnNode([] {
    ASSERT_EQ(OpenWindow(), CHIP_NO_ERROR);
    ScriptedCommissioner commissioner(Root());
    ASSERT_EQ(commissioner.EstablishPASE(kTestPasscode), CHIP_NO_ERROR);
    // PASE armed a fail-safe; end it, so the credential commands find none.
    ASSERT_EQ(commissioner.ArmFailSafe(0), CHIP_NO_ERROR);
    const Bytes& rcac = Root().Certificate();
    // Sends the test root's certificate as field 0 of AddTrustedRootCertificate and yields only
    // the status.
    auto addRoot = [&] {
      return commissioner
          .Invoke(0, OperationalCredentials::Id, OperationalCredentials::Commands::AddTrustedRootCertificate::Id,
                  [&](TLV::TLVWriter& w) { return w.Put(TLV::ContextTag(0), ByteSpan(rcac.data(), rcac.size())); })
          .status;
    };
    // A 32-byte all-zero nonce is the valid length; the malformed request below sends only its
    // first 5 bytes.
    uint8_t nonce[32] = {};
    auto csr = [&] {
      return commissioner
          .Invoke(0, OperationalCredentials::Id, OperationalCredentials::Commands::CSRRequest::Id,
                  [&](TLV::TLVWriter& w) { return w.Put(TLV::ContextTag(0), ByteSpan(nonce)); })
          .status;
    };
    statuses.push_back(addRoot());  // no fail-safe
    statuses.push_back(csr());      // no fail-safe
    ASSERT_EQ(commissioner.ArmFailSafe(60), CHIP_NO_ERROR);
    // This fails because no NOC has been added yet, even though a fail-safe is armed.
    early_complete = commissioner.CommissioningComplete();  // no NOC yet
    statuses.push_back(addRoot());
    statuses.push_back(addRoot());  // a second root
    // A command the cluster does not have, and a malformed one.
    statuses.push_back(commissioner.Invoke(0, OperationalCredentials::Id, 0x55).status);
    statuses.push_back(commissioner
                           .Invoke(0, OperationalCredentials::Id, OperationalCredentials::Commands::CSRRequest::Id,
                                   [&](TLV::TLVWriter& w) { return w.Put(TLV::ContextTag(0), ByteSpan(nonce, 5)); })
                           .status);
  });
  // The statuses map in order: two FailsafeRequired while no fail-safe was armed; Success for the
  // first root under the new fail-safe; ConstraintError for a second root; UnsupportedCommand for
  // 0x55; and InvalidCommand for the short nonce.
  EXPECT_EQ(statuses, (std::vector<Status>{Status::FailsafeRequired, Status::FailsafeRequired, Status::Success,
                                           Status::ConstraintError, Status::UnsupportedCommand, Status::InvalidCommand}));
  EXPECT_NE(early_complete, CHIP_NO_ERROR);
}

// std::system returns 0 only when the shell ran `openssl version` and it exited with 0.
bool HaveOpenssl() { return std::system("openssl version > /dev/null 2>&1") == 0; }

std::string WritePem(const std::string& name, const Bytes& der) {
  // The file names carry the process id and `name`, so processes running at the same time do not
  // share files. Within one process each call with the same name overwrites the last files.
  const std::string base = ::testing::TempDir() + "mcomm_" + std::to_string(getpid()) + "_" + name;
  std::ofstream(base + ".der", std::ios::binary).write(reinterpret_cast<const char*>(der.data()), static_cast<long>(der.size()));
  // The conversion's result is not checked; the .pem path is returned either way.
  std::system(("openssl x509 -inform DER -in " + base + ".der -out " + base + ".pem 2>/dev/null").c_str());
  return base + ".pem";
}

bool OpensslVerifies(const Bytes& root, const Bytes& intermediate, const Bytes& leaf) {
  // `-x509_strict` applies openssl's stricter certificate checks. The root is the only trusted
  // anchor.
  std::string command = "openssl verify -x509_strict -CAfile " + WritePem("root", root);
  // An intermediate is offered as untrusted, and only when one is given; the NOC checks pass none.
  if (!intermediate.empty()) command += " -untrusted " + WritePem("intermediate", intermediate);
  command += " " + WritePem("leaf", leaf) + " > /dev/null 2>&1";
  // Exit status 0 from `openssl verify` means the leaf chained to the root.
  return std::system(command.c_str()) == 0;
}

TEST(Commissioner, OpensslAcceptsTheNodesAttestationChainAndTheIssuedNoc) {
  if (!HaveOpenssl()) GTEST_SKIP() << "openssl is not installed: nothing independent to judge the chains";
  static Bytes paa, pai, dac, noc;
  static CHIP_ERROR commissioned;
  RunOnNode([] {
    // The window's result is not checked here; a failure shows up in `commissioned`.
    OpenWindow();
    ScriptedCommissioner commissioner(Root());
    commissioned = commissioner.Commission(kTestPasscode, NodeAttestation().paa);
    paa = NodeAttestation().paa;
    pai = NodeAttestation().pai;
    dac = commissioner.Dac();
    noc = commissioner.Noc();
  });
  ASSERT_EQ(commissioned, CHIP_NO_ERROR);
  // The DAC must chain through the PAI to the PAA, and the NOC must chain straight to the test
  // root.
  EXPECT_TRUE(OpensslVerifies(paa, pai, dac));
  EXPECT_TRUE(OpensslVerifies(Root().Certificate(), {}, noc));
  // The DAC must not verify against the test root, which shows the check tells the two chains
  // apart.
  EXPECT_FALSE(OpensslVerifies(Root().Certificate(), {}, dac));
}

}  // namespace

namespace {

bool ReadBool(ScriptedCommissioner& commissioner, EndpointId endpoint, ClusterId cluster, AttributeId attribute) {
  Bytes value;
  if (commissioner.ReadAttribute(endpoint, cluster, attribute, value) != Status::Success) return false;
  TLV::TLVReader reader;
  reader.Init(value.data(), value.size());
  bool on = false;
  // Any read or decode failure gives false, the same as "off"; the test expects true, so a failure
  // cannot pass.
  return reader.Next() == CHIP_NO_ERROR && reader.Get(on) == CHIP_NO_ERROR && on;
}

TEST(Commissioner, TheCommissionedAdministratorSwitchesTheLightAndSetsItsStartUp) {
  static CHIP_ERROR commissioned;
  // Each status starts at the opposite of what the test expects, so a step that never ran fails.
  static Status toggled = Status::Failure, startup = Status::Failure, out_of_range = Status::Success, identify = Status::Failure;
  static bool on_after_toggle = false;
  RunOnNode([] {
    OpenWindow();
    ScriptedCommissioner commissioner(Root());
    commissioned = commissioner.Commission(kTestPasscode, NodeAttestation().paa);
    toggled = commissioner.Invoke(1, OnOff::Id, OnOff::Commands::Toggle::Id).status;
    on_after_toggle = ReadBool(commissioner, 1, OnOff::Id, OnOff::Attributes::OnOff::Id);
    // StartUpOnOff accepts 1; the next write uses 3, which is outside the accepted values and
    // expects ConstraintError.
    startup = commissioner.WriteAttribute(1, OnOff::Id, OnOff::Attributes::StartUpOnOff::Id,
                                          [](TLV::TLVWriter& w) { return w.Put(TLV::AnonymousTag(), static_cast<uint8_t>(1)); });
    out_of_range = commissioner.WriteAttribute(1, OnOff::Id, OnOff::Attributes::StartUpOnOff::Id,
                                               [](TLV::TLVWriter& w) { return w.Put(TLV::AnonymousTag(), static_cast<uint8_t>(3)); });
    // Identify takes its identify time as field 0, a uint16, here 5.
    identify = commissioner
                   .Invoke(1, Identify::Id, Identify::Commands::Identify::Id,
                           [](TLV::TLVWriter& w) { return w.Put(TLV::ContextTag(0), static_cast<uint16_t>(5)); })
                   .status;
  });
  ASSERT_EQ(commissioned, CHIP_NO_ERROR);
  EXPECT_EQ(toggled, Status::Success);
  EXPECT_TRUE(on_after_toggle);
  EXPECT_EQ(startup, Status::Success);
  EXPECT_EQ(out_of_range, Status::ConstraintError);
  EXPECT_EQ(identify, Status::Success);
}

}  // namespace

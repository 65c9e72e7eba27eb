/*
 * Runs a Matter server on a simulated firmware node so that tests can drive it and then inspect
 * what happened. RunOnNode boots the firmware and starts a Matter thread. That thread installs
 * fixed providers for commissionable data, instance info, configuration and attestation, starts
 * the stack and server, and then runs the event loop. Meanwhile the boot body waits for startup,
 * runs the test body and freezes the history. Note appends device events and fabric-table
 * callbacks to NodeHistory, and NodeEvents parses the event type codes back out of it.
 * NodeAttestation and RestartServer depend on RunOnNode's Matter thread having run first.
 */
#include "commissioner/TestNode.h"

#include <cstdio>
#include <cstring>

#include "commissioner/Commissioner.h"
#include "credentials/CHIPCert.h"
#include "credentials/DeviceAttestationCredsProvider.h"
#include "crypto/CHIPCryptoPAL.h"
#include "lib/support/CodeUtils.h"
#include "firmware_fixture.h"
#include "nvm/nvm.h"
#include "platform/CHIPDeviceLayer.h"
#include "platform/PlatformManager.h"
#include "platform/qel/KeyValueStoreManagerImpl.h"
#include "platform/qel/KeyValueStoreStartup.h"
#include "quor/core/quor_kernel.h"
#include "quor/core/quor_record.h"
#include "quor/core/quor_thread.h"
#include "sim/host_peer.h"

namespace chip {
namespace Testing {

namespace {

// Both GetSpake2pSalt and GetSpake2pVerifier use these bytes without the terminating NUL. That
// leaves 16 bytes, exactly the minimum salt length that Spake2pVerifier::Generate accepts.
constexpr char kSalt[] = "SPAKE2P Key Salt";
// Equals the lowest iteration count Spake2pVerifier::Generate allows; anything below it makes
// GetSpake2pVerifier fail with CHIP_ERROR_INVALID_ARGUMENT.
constexpr uint32_t kIterations = 1000;

// Serves the fixed test discriminator, passcode, salt and iteration count; both setters are
// refused.
class CommissionableData : public DeviceLayer::CommissionableDataProvider {
 public:
  CHIP_ERROR GetSetupDiscriminator(uint16_t& value) override {
    value = kTestDiscriminator;
    return CHIP_NO_ERROR;
  }
  CHIP_ERROR SetSetupDiscriminator(uint16_t) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
  CHIP_ERROR GetSpake2pIterationCount(uint32_t& value) override {
    value = kIterations;
    return CHIP_NO_ERROR;
  }
  CHIP_ERROR GetSpake2pSalt(MutableByteSpan& salt) override {
    // sizeof kSalt - 1 leaves out the NUL, so 16 bytes are copied and the span is shrunk to 16.
    if (salt.size() < sizeof kSalt - 1) return CHIP_ERROR_BUFFER_TOO_SMALL;
    memcpy(salt.data(), kSalt, sizeof kSalt - 1);
    salt.reduce_size(sizeof kSalt - 1);
    return CHIP_NO_ERROR;
  }
  // Regenerated from kTestPasscode on each call, so the verifier always matches GetSetupPasscode.
  // Serialize shrinks out to the 97-byte verifier, and length reports that size.
  CHIP_ERROR GetSpake2pVerifier(MutableByteSpan& out, size_t& length) override {
    Crypto::Spake2pVerifier verifier;
    ReturnErrorOnFailure(verifier.Generate(kIterations, ByteSpan(reinterpret_cast<const uint8_t*>(kSalt), sizeof kSalt - 1),
                                           kTestPasscode));
    ReturnErrorOnFailure(verifier.Serialize(out));
    length = out.size();
    return CHIP_NO_ERROR;
  }
  CHIP_ERROR GetSetupPasscode(uint32_t& value) override {
    value = kTestPasscode;
    return CHIP_NO_ERROR;
  }
  CHIP_ERROR SetSetupPasscode(uint32_t) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
};

// Only the vendor and product IDs are given; every other query returns CHIP_ERROR_NOT_IMPLEMENTED.
class InstanceInfo : public DeviceLayer::DeviceInstanceInfoProvider {
 public:
  CHIP_ERROR GetVendorName(char*, size_t) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
  CHIP_ERROR GetVendorId(uint16_t& id) override {
    id = kTestVendorId;
    return CHIP_NO_ERROR;
  }
  CHIP_ERROR GetProductName(char*, size_t) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
  CHIP_ERROR GetProductId(uint16_t& id) override {
    id = kTestProductId;
    return CHIP_NO_ERROR;
  }
  CHIP_ERROR GetPartNumber(char*, size_t) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
  CHIP_ERROR GetProductURL(char*, size_t) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
  CHIP_ERROR GetProductLabel(char*, size_t) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
  CHIP_ERROR GetSerialNumber(char*, size_t) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
  CHIP_ERROR GetManufacturingDate(uint16_t&, uint8_t&, uint8_t&) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
  CHIP_ERROR GetHardwareVersion(uint16_t&) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
  CHIP_ERROR GetHardwareVersionString(char*, size_t) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
  CHIP_ERROR GetRotatingDeviceIdUniqueId(MutableByteSpan&) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
  CHIP_ERROR GetProductFinish(app::Clusters::BasicInformation::ProductFinishEnum*) override {
    return CHIP_ERROR_NOT_IMPLEMENTED;
  }
  CHIP_ERROR GetProductPrimaryColor(app::Clusters::BasicInformation::ColorEnum*) override {
    return CHIP_ERROR_NOT_IMPLEMENTED;
  }
};

// Reports 0 operational hours and accepts stores and boot-count increments without keeping them.
class Configuration : public DeviceLayer::ConfigurationManager {
 public:
  CHIP_ERROR Init() override { return CHIP_NO_ERROR; }
  CHIP_ERROR GetTotalOperationalHours(uint32_t& hours) override {
    hours = 0;
    return CHIP_NO_ERROR;
  }
  CHIP_ERROR StoreTotalOperationalHours(uint32_t) override { return CHIP_NO_ERROR; }
  CHIP_ERROR GetRebootCount(uint32_t&) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
  CHIP_ERROR IncreaseBootCount() override { return CHIP_NO_ERROR; }
  CHIP_ERROR GetBootReason(uint32_t&) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
  CHIP_ERROR GetSoftwareVersion(uint32_t&) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
  CHIP_ERROR GetSoftwareVersionString(char*, size_t) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
  CHIP_ERROR GetUniqueId(char*, size_t) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
  CHIP_ERROR GetPrimaryWiFiMACAddress(uint8_t*) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
  CHIP_ERROR GetPrimaryMACAddress(MutableByteSpan) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
  bool CanFactoryReset() override { return true; }
  // Counted only: the store stays, so the test can look at what the reset left.
  void InitiateFactoryReset() override { ++resets; }
  CHIP_ERROR ReadPersistedStorageValue(PersistedStorageKey, uint32_t&) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
  CHIP_ERROR WritePersistedStorageValue(PersistedStorageKey, uint32_t) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
  void RunConfigUnitTest() override {}
  // Read back through FactoryResets.
  int resets = 0;
};

class Attestation : public Credentials::DeviceAttestationCredentialsProvider {
 public:
  // The member order matters here: mPaa is declared before mPai, so it is built first, and mPai's
  // initializer can take it. The PAI carries the test vendor ID, and the DAC carries both the
  // vendor and product IDs. The DAC is issued over mDacKey's public key, so
  // SignWithDeviceAttestationKey signs with the key the certificate names.
  Attestation()
      : mPaa({CommonName("Talovar Test PAA")}),
        mPai(mPaa, {CommonName("Talovar Test PAI"), MatterId(Credentials::kOidMatterVendorId, kTestVendorId, 4)}) {
    // Generated before Issue reads Pubkey below.
    mDacKey.Initialize(Crypto::ECPKeyTarget::ECDSA);
    mCredentials.paa = mPaa.Certificate();
    mCredentials.pai = mPai.Certificate();
    mCredentials.dac = mPai.Issue({{CommonName("Talovar Test DAC"), MatterId(Credentials::kOidMatterVendorId, kTestVendorId, 4),
                                    MatterId(Credentials::kOidMatterProductId, kTestProductId, 4)}},
                                  mDacKey.Pubkey());
    const char cd[] = "test certification declaration";
    // The NUL is left out again, so the declaration holds only the visible characters.
    mCredentials.certificationDeclaration.assign(cd, cd + sizeof cd - 1);
  }
  CHIP_ERROR GetCertificationDeclaration(MutableByteSpan& out) override { return Copy(mCredentials.certificationDeclaration, out); }
  CHIP_ERROR GetFirmwareInformation(MutableByteSpan& out) override {
    // No firmware information: the span is shrunk to zero bytes.
    out.reduce_size(0);
    return CHIP_NO_ERROR;
  }
  CHIP_ERROR GetDeviceAttestationCert(MutableByteSpan& out) override { return Copy(mCredentials.dac, out); }
  CHIP_ERROR GetProductAttestationIntermediateCert(MutableByteSpan& out) override { return Copy(mCredentials.pai, out); }
  // Signs SHA-256 of the message with the DAC key; the raw 64-byte r, s is copied into out.
  CHIP_ERROR SignWithDeviceAttestationKey(const ByteSpan& message, MutableByteSpan& out) override {
    Crypto::P256ECDSASignature signature;
    ReturnErrorOnFailure(mDacKey.ECDSA_sign_msg(message.data(), message.size(), signature));
    return Copy(Bytes(signature.ConstBytes(), signature.ConstBytes() + signature.Length()), out);
  }
  const TestAttestation& Chain() const { return mCredentials; }

 private:
  // When out is too small it is left untouched and the call fails; otherwise out is shrunk to
  // exactly the copied bytes.
  static CHIP_ERROR Copy(const Bytes& bytes, MutableByteSpan& out) {
    if (out.size() < bytes.size()) return CHIP_ERROR_BUFFER_TOO_SMALL;
    memcpy(out.data(), bytes.data(), bytes.size());
    out.reduce_size(bytes.size());
    return CHIP_NO_ERROR;
  }
  TestCA mPaa, mPai;
  Crypto::P256Keypair mDacKey;
  TestAttestation mCredentials;
};

// Both pointers are set on the Matter thread inside RunOnNode. NodeAttestation dereferences
// gAttestation without a check, so it may only be called after startup.
Attestation* gAttestation = nullptr;
Configuration* gConfiguration = nullptr;
// Once the body ends the node keeps running (timers expire); the history stays as it was.
bool gFrozen = false;

// Lines are dropped once gFrozen is set, so timers firing after the body do not change what tests
// read.
void Note(const std::string& line) {
  if (!gFrozen) NodeHistory().push_back(line);
}

// Each callback becomes one line of the form "committed 1". NodeEvents ignores these lines,
// because none of them starts with "event 0x".
class HistoryDelegate : public FabricTable::Delegate {
 public:
  void FabricWillBeRemoved(const FabricTable&, FabricIndex index) override { Note("will remove", index); }
  void OnFabricRemoved(const FabricTable&, FabricIndex index) override { Note("removed", index); }
  void OnFabricCommitted(const FabricTable&, FabricIndex index) override { Note("committed", index); }
  void OnFabricUpdated(const FabricTable&, FabricIndex index) override { Note("updated", index); }

 private:
  static void Note(const char* what, FabricIndex index) { Testing::Note(std::string(what) + " " + std::to_string(index)); }
};

// For example, type 0x1a is written as "event 0x001a". A session establishment additionally
// appends " type N" with its session type. snprintf cuts off anything past 40 bytes.
void RecordEvent(const DeviceLayer::ChipDeviceEvent* event, intptr_t) {
  char text[40];
  if (event->Type == DeviceLayer::DeviceEventType::kSecureSessionEstablished) {
    snprintf(text, sizeof text, "event 0x%04x type %u", event->Type, event->SessionEstablished.SessionType);
  } else {
    snprintf(text, sizeof text, "event 0x%04x", event->Type);
  }
  Note(text);
}

// The params object is static, so the same object outlives this call and is reused when
// RestartServer starts the server again.
CHIP_ERROR StartServer() {
  static CommonCaseDeviceServerInitParams params;
  ReturnErrorOnFailure(params.InitializeStaticResourcesBeforeServerInit());
  return Server::GetInstance().Init(params);
}

}  // namespace

// A function-local static, so it exists before the first Note no matter which thread calls first.
std::vector<std::string>& NodeHistory() {
  static std::vector<std::string> history;
  return history;
}

// Only lines whose sscanf of "event 0x%x" matches produce a value; "event 0x001a type 2", for
// example, yields 0x1a.
std::vector<uint16_t> NodeEvents() {
  std::vector<uint16_t> events;
  for (const auto& line : NodeHistory()) {
    unsigned type = 0;
    if (sscanf(line.c_str(), "event 0x%x", &type) == 1) events.push_back(static_cast<uint16_t>(type));
  }
  return events;
}

void Sleep(uint32_t ms) { quor_delay_ms(ms); }

const TestAttestation& NodeAttestation() { return gAttestation->Chain(); }

// Returns 0 until the Matter thread has created the configuration.
int FactoryResets() { return gConfiguration == nullptr ? 0 : gConfiguration->resets; }

void RunOnNode(std::function<void()> body, uint64_t span_ms) {
  talovar_test::Boot<talovar_test::BootStage::Firmware>([body = std::move(body)] {
    quor_record_open(NVM_RECORD_NAME);
    // The thread lambda captures nothing, so the state it shares with this body has to be static.
    static bool ready = false;
    // Starts as a failure so that, when InitChipStack fails and StartServer never runs, the check
    // after the wait still reports an error.
    static CHIP_ERROR started = CHIP_ERROR_INTERNAL;
    QuorThread* matter = quor_thread_alloc_ex(
        "MatterSrv", 8192,
        [](void*) -> int32_t {
          // Every provider is installed before InitChipStack, which needs them.
          gConfiguration = new Configuration();
          DeviceLayer::SetConfigurationMgr(gConfiguration);
          DeviceLayer::SetKeyValueStoreInit(&DeviceLayer::PersistedStorage::KeyValueStoreStartup());
          DeviceLayer::SetCommissionableDataProvider(new CommissionableData());
          DeviceLayer::SetDeviceInstanceInfoProvider(new InstanceInfo());
          gAttestation = new Attestation();
          Credentials::SetDeviceAttestationCredentialsProvider(gAttestation);
          if (DeviceLayer::PlatformMgr().InitChipStack() == CHIP_NO_ERROR) {
            // The stack lock is held while the handler and delegate are registered and the server
            // is started.
            DeviceLayer::PlatformMgr().LockChipStack();
            DeviceLayer::PlatformMgr().AddEventHandler(RecordEvent, 0);
            started = StartServer();
            Server::GetInstance().GetFabricTable().AddFabricDelegate(new HistoryDelegate());
            DeviceLayer::PlatformMgr().UnlockChipStack();
          }
          // Set whether or not startup worked, so the waiting loop below always ends.
          ready = true;
          // Blocks here and runs the stack for as long as the node runs.
          DeviceLayer::PlatformMgr().RunEventLoop();
          return 0;
        },
        nullptr);
    quor_thread_start(matter);
    while (!ready) quor_delay_ms(1);
    // On failure the body is skipped and the error code is printed.
    if (started != CHIP_NO_ERROR) {
      std::fprintf(stderr, "server did not start: 0x%lx\n", static_cast<unsigned long>(started.AsInteger()));
      return;
    }
    body();
    // Freezes the history as it stood when the body ended.
    gFrozen = true;
  });
  // Created once and kept for later RunOnNode calls; attach is repeated on each call.
  static sim::HostPeer* host = new sim::HostPeer();
  host->attach();
  // Runs the simulation for span_ms milliseconds, converted to simulation units by sim::kMs.
  talovar_test::RunToEnd(span_ms * sim::kMs);
}

CHIP_ERROR RestartServer() {
  // The map is saved 2 s after the last change; a reboot before that would lose it (the
  // store's own tests cover that case).
  quor_delay_ms(DeviceLayer::PersistedStorage::KeyValueStoreManagerImpl::kKeyMapSaveDelayMs + 500);
  // The first failure among Init and StartServer is returned, and the later step is skipped.
  CHIP_ERROR error = CHIP_NO_ERROR;
  WithStackLock([&] {
    Server::GetInstance().Shutdown();
    using DeviceLayer::PersistedStorage::KeyValueStoreManagerImpl;
    // The in-memory key map is cleared before Init, so the restarted server does not start from
    // the map that was left in memory.
    memset(KeyValueStoreManagerImpl::mKvsKeyMap, 0, sizeof KeyValueStoreManagerImpl::mKvsKeyMap);
    error = DeviceLayer::PersistedStorage::KeyValueStoreMgrImpl().Init();
    if (error == CHIP_NO_ERROR) error = StartServer();
  });
  return error;
}

}  // namespace Testing
}  // namespace chip

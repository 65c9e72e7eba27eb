// The identity and attestation providers over the key storage inside the whole firmware:
// records read by type and id, their lengths checked against every buffer, the attestation key
// signing through the network processor's engine (plain and wrapped, judged by our P-256
// verification), the host's certification declaration and hardware version, and the user
// labels, locales and calendar types.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "crypto/CHIPCryptoPAL.h"
#include "nwp/sl_si91x.h"
#include "platform/KvsPersistentStorageDelegate.h"
#include "platform/qel/CryptoStorage.h"
#include "platform/qel/KeyValueStoreManagerImpl.h"
#include "platform/qel/QELCommissionableDataProvider.h"
#include "platform/qel/QELDeviceAttestationCredsProvider.h"
#include "platform/qel/QELDeviceInfoProvider.h"
#include "platform/qel/QELDeviceInstanceInfoProvider.h"
#include "quor/core/quor_record.h"
#include "qel_test_support.h"
#include "quor_hal/quor_hal_crypto_storage.h"

namespace {

using namespace chip::DeviceLayer::QEL;
using chip::ByteSpan;
using chip::MutableByteSpan;
using qel_test::on_device;
using Bytes = std::vector<uint8_t>;

// Writes one record under the given type and id. A wrapped record is first made as a P-256 private
// key, because that is what gets wrapped, and then retyped to the requested type before it is
// stored. The raw key is freed once wrapped, and the stored key is freed after the write.
void store(QuorHalCryptoKeyType type, uint32_t id, const Bytes& data, bool wrap = false) {
  QuorHalCryptoKey* key = nullptr;
  // Records are written as the key storage command writes them: any type, raw bytes.
  ASSERT_EQ(quor_hal_crypto_key_init_raw(&key, wrap ? QuorHalCryptoKeyTypeEcdsaPriv256 : type, data.data(), data.size()),
            QuorHalCryptoStatusOk);
  if (wrap) {
    QuorHalCryptoKey* wrapped = nullptr;
    ASSERT_EQ(quor_hal_crypto_wrap_key(key, &wrapped), QuorHalCryptoStatusOk);
    quor_hal_crypto_key_free(key);
    key = wrapped;
    key->type = type;
  }
  ASSERT_EQ(quor_hal_crypto_storage_write_ex(key, QuorHalCryptoPartitionMain, id, nullptr), QuorHalCryptoStatusOk);
  quor_hal_crypto_key_free(key);
}

// The string's bytes, with an optional trailing NUL for records the providers read as C strings.
Bytes text(const std::string& s, bool with_nul = false) {
  Bytes out(s.begin(), s.end());
  if (with_nul) out.push_back(0);
  return out;
}

constexpr QuorHalCryptoKeyType kAttestation = QuorHalCryptoKeyTypeMatterAttestation;
constexpr QuorHalCryptoKeyType kSetup = QuorHalCryptoKeyTypeMatterSetup;
constexpr QuorHalCryptoKeyType kInfo = QuorHalCryptoKeyTypeMatterDeviceInfo;

// The discriminator bytes 34 0F read little-endian as 0x0F34, and E8 03 00 00 as 1000. The 16-byte
// salt shrinks its 32-byte span to 16. The 97-byte verifier fits in 100 bytes but not in 96. The
// setters are not implemented, so these records can only be read.
TEST(ProvidersTest, CommissionableDataComesFromTheSetupRecordsWithTheirExactSizes) {
  static std::map<std::string, CHIP_ERROR> r;
  static uint16_t discriminator = 0;
  static uint32_t iterations = 0, passcode = 0;
  static Bytes salt, verifier;
  static size_t verifier_length = 0;
  on_device([] {
    store(kSetup, SetupDiscriminator, {0x34, 0x0F});
    store(kSetup, SPAKE2PIterCount, {0xE8, 0x03, 0x00, 0x00});
    store(kSetup, SPAKE2PSalt, text("SPAKE2P Key Salt"));
    store(kSetup, SPAKE2PVerifier, Bytes(97, 0x5A));
    // A one-byte passcode fails with the same error as the other size mismatches in these tests.
    store(kSetup, SetupPasscode, {0x03});  // damaged: one byte of four
    auto* provider = GetCommissionableDataProvider();
    r["discriminator"] = provider->GetSetupDiscriminator(discriminator);
    r["iterations"] = provider->GetSpake2pIterationCount(iterations);
    uint8_t buffer[100];
    MutableByteSpan salt_span(buffer, 32);
    r["salt"] = provider->GetSpake2pSalt(salt_span);
    salt.assign(salt_span.data(), salt_span.data() + salt_span.size());
    MutableByteSpan verifier_span(buffer);
    r["verifier"] = provider->GetSpake2pVerifier(verifier_span, verifier_length);
    verifier.assign(verifier_span.data(), verifier_span.data() + verifier_span.size());
    MutableByteSpan small(buffer, 96);
    size_t ignored = 0;
    r["verifier in 96 bytes"] = provider->GetSpake2pVerifier(small, ignored);
    r["passcode of one byte"] = provider->GetSetupPasscode(passcode);
    r["set discriminator"] = provider->SetSetupDiscriminator(1);
    r["set passcode"] = provider->SetSetupPasscode(1);
  });
  EXPECT_EQ(r["discriminator"], CHIP_NO_ERROR);
  EXPECT_EQ(discriminator, 0x0F34);
  EXPECT_EQ(r["iterations"], CHIP_NO_ERROR);
  EXPECT_EQ(iterations, 1000u);
  EXPECT_EQ(r["salt"], CHIP_NO_ERROR);
  EXPECT_EQ(salt, text("SPAKE2P Key Salt"));
  EXPECT_EQ(r["verifier"], CHIP_NO_ERROR);
  EXPECT_EQ(verifier, Bytes(97, 0x5A));
  EXPECT_EQ(verifier_length, 97u);
  EXPECT_EQ(r["verifier in 96 bytes"], CHIP_ERROR_BUFFER_TOO_SMALL);
  EXPECT_EQ(r["passcode of one byte"], CHIP_CORE_ERROR(0x13));
  EXPECT_EQ(r["set discriminator"], CHIP_ERROR_NOT_IMPLEMENTED);
  EXPECT_EQ(r["set passcode"], CHIP_ERROR_NOT_IMPLEMENTED);
}

// A missing record fails with CHIP_CORE_ERROR(0xA0). A damaged record and a short date both fail
// with CHIP_CORE_ERROR(0x13). On failure the outputs are left as they were.
TEST(ProvidersTest, MissingAndDamagedRecordsFailAsTheKeyStorageSays) {
  static CHIP_ERROR missing = CHIP_NO_ERROR, damaged = CHIP_NO_ERROR, short_date = CHIP_NO_ERROR;
  static uint8_t month = 0x77;
  on_device([] {
    // Three bytes, while the date that succeeds in the next test has four.
    store(kInfo, ManufacturingDate, {0xEA, 0x07, 12});  // a date of three bytes
    uint16_t year = 0;
    uint8_t day = 0;
    short_date = GetDeviceInstanceInfoProvider().GetManufacturingDate(year, month, day);
    uint16_t vendor = 0;
    missing = GetDeviceInstanceInfoProvider().GetVendorId(vendor);
    store(kInfo, VendorId, {0xF1, 0xFF});
    // One data byte of the slot changed in flash: its CRC fails.
    QuorHalCryptoKeySlot slot = {};
    // Reading the record back yields its slot, whose offset locates the record in flash.
    QuorHalCryptoKey* key = nullptr;
    ASSERT_EQ(quor_hal_crypto_storage_read_ex(&key, &slot, QuorHalCryptoPartitionMain, kInfo, VendorId),
              QuorHalCryptoStatusOk);
    quor_hal_crypto_key_free(key);
    // Partition start, plus the slot's offset, plus the slot header size, gives the first data
    // byte: the 0xF1 of the vendor id.
    const uint32_t address = quor_hal_crypto_storage_partition_start(QuorHalCryptoPartitionMain) + slot.address.offset +
                             QUOR_HAL_CRYPTO_STORAGE_HEADER_SIZE;
    // Flash bits only go from 1 to 0: clear the low bit of 0xF1.
    const uint8_t byte = 0xF0;
    // The flash write goes through the network processor's common-flash command.
    ASSERT_EQ(sl_si91x_command_to_write_common_flash(address, &byte, 1, 0), 0);
    damaged = GetDeviceInstanceInfoProvider().GetVendorId(vendor);
  });
  EXPECT_EQ(missing, CHIP_CORE_ERROR(0xA0));
  EXPECT_EQ(damaged, CHIP_CORE_ERROR(0x13));
  EXPECT_EQ(short_date, CHIP_CORE_ERROR(0x13));
  EXPECT_EQ(month, 0x77);  // outputs written only on success
}

// ProductId bytes 01 80 give 0x8001, and the date bytes EA 07, 12, 15 give 2026-12-15. The
// 14-character serial needs 15 bytes with its NUL, so a 14-byte buffer is too small.
TEST(ProvidersTest, InstanceInformationCopiesTextsWhole) {
  static std::map<std::string, CHIP_ERROR> r;
  static std::string serial, vendor_name;
  static uint16_t product = 0, year = 0;
  static uint8_t month = 0, day = 0;
  on_device([] {
    store(kInfo, ProductId, {0x01, 0x80});
    store(kInfo, VendorName, text("Talovar", true));
    store(kInfo, SerialNumber, text("TLV-917-000042", true));
    store(kInfo, ManufacturingDate, {0xEA, 0x07, 12, 15});
    auto& provider = GetDeviceInstanceInfoProvider();
    r["product"] = provider.GetProductId(product);
    char buffer[32] = {};
    r["vendor name"] = provider.GetVendorName(buffer, sizeof buffer);
    vendor_name = buffer;
    r["serial"] = provider.GetSerialNumber(buffer, sizeof buffer);
    serial = buffer;
    r["serial in 14 bytes"] = provider.GetSerialNumber(buffer, 14);  // 15 with its NUL
    r["date"] = provider.GetManufacturingDate(year, month, day);
    r["missing label"] = provider.GetProductLabel(buffer, sizeof buffer);
    // GetProductFinish is not implemented, so even a null pointer gets CHIP_ERROR_NOT_IMPLEMENTED.
    r["finish"] = provider.GetProductFinish(nullptr);
    uint8_t id[4];
    MutableByteSpan unique(id);
    // The rotating id call succeeds but leaves the span empty.
    r["rotating id"] = provider.GetRotatingDeviceIdUniqueId(unique);
    r["rotating id empty"] = unique.empty() ? CHIP_NO_ERROR : CHIP_ERROR_INTERNAL;
  });
  EXPECT_EQ(r["product"], CHIP_NO_ERROR);
  EXPECT_EQ(product, 0x8001);
  EXPECT_EQ(vendor_name, "Talovar");
  EXPECT_EQ(r["serial"], CHIP_NO_ERROR);
  EXPECT_EQ(serial, "TLV-917-000042");
  EXPECT_EQ(r["serial in 14 bytes"], CHIP_ERROR_BUFFER_TOO_SMALL);
  EXPECT_EQ(r["date"], CHIP_NO_ERROR);
  EXPECT_EQ(year, 2026);
  EXPECT_EQ(month, 12);
  EXPECT_EQ(day, 15);
  EXPECT_EQ(r["missing label"], CHIP_CORE_ERROR(0xA0));
  EXPECT_EQ(r["finish"], CHIP_ERROR_NOT_IMPLEMENTED);
  EXPECT_EQ(r["rotating id"], CHIP_NO_ERROR);
  EXPECT_EQ(r["rotating id empty"], CHIP_NO_ERROR);
}

// Until the host sets a hardware version, both getters fail with CHIP_ERROR_INCORRECT_STATE.
// Setting keeps the first 19 characters, "rev-C board, second". Reading into a 6-byte buffer gives
// "rev-C": five characters and the NUL.
TEST(ProvidersTest, TheHardwareVersionIsTheHostsAndMissingUntilItCame) {
  static CHIP_ERROR before = CHIP_NO_ERROR, before_text = CHIP_NO_ERROR, after = CHIP_NO_ERROR;
  static uint16_t version = 0;
  static std::string whole, cut;
  on_device([] {
    auto& provider = GetDeviceInstanceInfoProvider();
    char buffer[32] = {};
    before = provider.GetHardwareVersion(version);
    before_text = provider.GetHardwareVersionString(buffer, sizeof buffer);
    provider.SetHardwareVersion(3, "rev-C board, second batch");  // 25 characters: 19 kept
    after = provider.GetHardwareVersion(version);
    provider.GetHardwareVersionString(buffer, sizeof buffer);
    whole = buffer;
    provider.GetHardwareVersionString(buffer, 6);
    cut = buffer;
  });
  EXPECT_EQ(before, CHIP_ERROR_INCORRECT_STATE);
  EXPECT_EQ(before_text, CHIP_ERROR_INCORRECT_STATE);
  EXPECT_EQ(after, CHIP_NO_ERROR);
  EXPECT_EQ(version, 3);
  EXPECT_EQ(whole, "rev-C board, second");
  EXPECT_EQ(cut, "rev-C");
}

// The attestation key signs through the engine: plain (with the warning) and wrapped; the
// signature verifies with the key's public half.
struct SignCase {
  // Used as the instance name.
  const char* name;
  bool wrapped;
  // How many bytes of the 32-byte scalar are stored; anything but 32 is refused.
  size_t key_length;
  CHIP_ERROR expected;
};

class AttestationSignTest : public testing::TestWithParam<SignCase> {};

// The scalar is 0x11 through 0x30. The public key is derived from that same scalar as a 65-byte
// uncompressed point, and the 64-byte r‖s signature is checked with CHIP's P-256 verification, so
// only the stored key can pass.
TEST_P(AttestationSignTest, SignsWithTheStoredKey) {
  static SignCase c;
  c = GetParam();
  static CHIP_ERROR result = CHIP_NO_ERROR, verified = CHIP_ERROR_INTERNAL;
  static size_t signature_length = 0;
  on_device([] {
    Bytes scalar(32);
    for (size_t i = 0; i < scalar.size(); ++i) scalar[i] = static_cast<uint8_t>(0x11 + i);
    // The 31-byte case stores the first 31 bytes of the scalar.
    store(kAttestation, PK, Bytes(scalar.begin(), scalar.begin() + c.key_length), c.wrapped);
    const std::string message = "attestation elements and challenge";
    uint8_t signature[64];
    MutableByteSpan out(signature);
    result = chip::Credentials::QEL::GetDeviceAttestationCredentialsProvider().SignWithDeviceAttestationKey(
        ByteSpan(reinterpret_cast<const uint8_t*>(message.data()), message.size()), out);
    signature_length = out.size();
    if (result != CHIP_NO_ERROR) return;
    QuorHalCryptoKey* priv = nullptr;
    QuorHalCryptoKey* pub = nullptr;
    ASSERT_EQ(quor_hal_crypto_key_init_raw(&priv, QuorHalCryptoKeyTypeEcdsaPriv256, scalar.data(), 32),
              QuorHalCryptoStatusOk);
    ASSERT_EQ(quor_hal_crypto_gen_asymmetric_pub_key(priv, &pub), QuorHalCryptoStatusOk);
    uint8_t point[65];
    std::memcpy(point, pub->data, 65);
    chip::Crypto::P256ECDSASignature raw;
    std::memcpy(raw.Bytes(), signature, 64);
    raw.SetLength(64);
    verified = chip::Crypto::P256PublicKey(point).ECDSA_validate_msg_signature(
        reinterpret_cast<const uint8_t*>(message.data()), message.size(), raw);
    quor_hal_crypto_key_free(priv);
    quor_hal_crypto_key_free(pub);
  });
  EXPECT_EQ(result, c.expected);
  const std::string log = talovar_test::Log();
  if (c.expected == CHIP_NO_ERROR) {
    EXPECT_EQ(signature_length, 64u);
    EXPECT_EQ(verified, CHIP_NO_ERROR);
  }
  // The unwrapped-key warning is logged only for a plain 32-byte key. The wrong-length message is
  // logged for any other length, and then the signing fails with kErrorWrongKeyLength.
  EXPECT_EQ(log.find("WARNING: Using unwrapped private key") != std::string::npos, !c.wrapped && c.key_length == 32);
  EXPECT_EQ(log.find("Wrong ECDSA-256 private key length") != std::string::npos, c.key_length != 32);
}

INSTANTIATE_TEST_SUITE_P(Keys, AttestationSignTest,
                         testing::Values(SignCase{"Plain", false, 32, CHIP_NO_ERROR},
                                         SignCase{"Wrapped", true, 32, CHIP_NO_ERROR},
                                         SignCase{"ThirtyOneBytes", false, 31, kErrorWrongKeyLength}),
                         [](const testing::TestParamInfo<SignCase>& info) { return std::string(info.param.name); });

// The 600-byte certificate holds i mod 256, so byte 599 is 87. With no PAI record, the PAI read
// fails as a missing record. The declaration fails with CHIP_CORE_ERROR(0x53) both before any is
// set and after an empty one is set. A 5-byte declaration shrinks its 700-byte span to exactly 5.
// The firmware information succeeds with an empty span.
TEST(ProvidersTest, CertificatesAndTheCertificationDeclaration) {
  static std::map<std::string, CHIP_ERROR> r;
  static Bytes dac, cd;
  static size_t firmware_info = 1;
  on_device([] {
    Bytes certificate(600);
    for (size_t i = 0; i < certificate.size(); ++i) certificate[i] = static_cast<uint8_t>(i);
    store(kAttestation, DAC, certificate);
    auto& provider = chip::Credentials::QEL::GetDeviceAttestationCredentialsProvider();
    uint8_t buffer[700];
    MutableByteSpan dac_span(buffer);
    r["dac"] = provider.GetDeviceAttestationCert(dac_span);
    dac.assign(dac_span.data(), dac_span.data() + dac_span.size());
    MutableByteSpan pai_span(buffer);
    r["pai"] = provider.GetProductAttestationIntermediateCert(pai_span);
    MutableByteSpan cd_span(buffer);
    r["cd before"] = provider.GetCertificationDeclaration(cd_span);
    provider.SetCertificationDeclaration(nullptr, 0);
    MutableByteSpan cd_empty(buffer);
    r["cd after nothing"] = provider.GetCertificationDeclaration(cd_empty);
    const uint8_t declaration[5] = {0x30, 0x03, 0x02, 0x01, 0x07};
    // This is the first SetCertificationDeclaration call with bytes; after it the declaration
    // reads back exactly.
    provider.SetCertificationDeclaration(declaration, sizeof declaration);
    MutableByteSpan cd_room(buffer);
    r["cd"] = provider.GetCertificationDeclaration(cd_room);
    cd.assign(cd_room.data(), cd_room.data() + cd_room.size());
    MutableByteSpan info(buffer);
    r["firmware"] = provider.GetFirmwareInformation(info);
    firmware_info = info.size();
  });
  EXPECT_EQ(r["dac"], CHIP_NO_ERROR);
  EXPECT_EQ(dac.size(), 600u);
  EXPECT_EQ(dac[599], static_cast<uint8_t>(599));
  EXPECT_EQ(r["pai"], CHIP_CORE_ERROR(0xA0));
  EXPECT_EQ(r["cd before"], CHIP_CORE_ERROR(0x53));
  EXPECT_EQ(r["cd after nothing"], CHIP_CORE_ERROR(0x53));
  EXPECT_EQ(r["cd"], CHIP_NO_ERROR);
  EXPECT_EQ(cd, Bytes({0x30, 0x03, 0x02, 0x01, 0x07}));  // exactly its length in a larger span
  EXPECT_EQ(r["firmware"], CHIP_NO_ERROR);
  EXPECT_EQ(firmware_info, 0u);
}

TEST(ProvidersTest, UserLabelsLocalesAndCalendarTypes) {
  static std::vector<std::string> labels, locales;
  static size_t label_count = 0, calendar_count = 0;
  static bool gregorian = false, locales_end = false;
  static CHIP_ERROR too_long = CHIP_NO_ERROR;
  on_device([] {
    auto* nvm = quor_record_open("nvm");
    (void)nvm;
    // The store is started without stack hooks before the delegate reads or writes labels through
    // it.
    chip::DeviceLayer::PersistedStorage::KeyValueStoreManagerImpl::SetStackHooks(nullptr);
    ASSERT_EQ(chip::DeviceLayer::PersistedStorage::KeyValueStoreMgrImpl().Init(), CHIP_NO_ERROR);
    // Static, so the delegate still exists for as long as the provider keeps its pointer.
    static chip::KvsPersistentStorageDelegate storage;
    auto& provider = GetDeviceInfoProvider();
    provider.SetStorageDelegate(&storage);
    using Label = chip::DeviceLayer::DeviceInfoProvider::UserLabelType;
    const Label list[] = {{chip::CharSpan("room", 4), chip::CharSpan("kitchen", 7)},
                          {chip::CharSpan("floor", 5), chip::CharSpan("1", 1)}};
    ASSERT_EQ(provider.SetUserLabelList(1, list, 2), CHIP_NO_ERROR);
    // Too long for the 42-byte record: refused.
    const Label huge = {chip::CharSpan("a-label-of-thirty-characters-x", 30), chip::CharSpan("a-value-of-twenty-ch", 20)};
    too_long = provider.AppendUserLabel(1, huge);
    // Fits the record but not the 16 characters a label has: the iteration ends there.
    const Label long_label = {chip::CharSpan("a-label-of-17-chr", 17), chip::CharSpan("v", 1)};
    ASSERT_EQ(provider.AppendUserLabel(1, long_label), CHIP_NO_ERROR);
    auto* iterator = provider.IterateUserLabel(1);
    label_count = iterator->Count();
    Label label;
    while (iterator->Next(label)) {
      labels.push_back(std::string(label.label.data(), label.label.size()) + "=" +
                       std::string(label.value.data(), label.value.size()));
    }
    iterator->Release();
    auto* locale_iterator = provider.IterateSupportedLocales();
    chip::CharSpan locale;
    while (locale_iterator->Next(locale)) locales.emplace_back(locale.data(), locale.size());
    // Once the three locales are exhausted, a further Next still returns false.
    locales_end = !locale_iterator->Next(locale);
    locale_iterator->Release();
    auto* calendars = provider.IterateSupportedCalendarTypes();
    calendar_count = calendars->Count();
    chip::app::Clusters::TimeFormatLocalization::CalendarTypeEnum type;
    // Gregorian is the only calendar type: the first Next yields it, and the second returns false.
    gregorian = calendars->Next(type) && type == chip::app::Clusters::TimeFormatLocalization::CalendarTypeEnum::kGregorian &&
                !calendars->Next(type);
    calendars->Release();
  });
  EXPECT_NE(too_long, CHIP_NO_ERROR);
  EXPECT_EQ(label_count, 3u);
  EXPECT_EQ(labels, (std::vector<std::string>{"room=kitchen", "floor=1"}));
  EXPECT_EQ(locales, (std::vector<std::string>{"en-US", "zh-CN", "ru-RU"}));
  EXPECT_TRUE(locales_end);
  EXPECT_EQ(calendar_count, 1u);
  EXPECT_TRUE(gregorian);
}

}  // namespace
